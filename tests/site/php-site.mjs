// The PHP skin in a real PHP server. Lays out the bundled example twice with the PHP skin as
// the build puts it together (skins/default with the files of skins/php), once with a title
// and the whole PDF and once without either, checks every generated .php file with
// `php -l`, serves both with `php -S` on a free loopback port and then:
//  - follows every link of every served page (href, src, form action) from each site's entry
//    page: each must answer 200, and a fragment must name an id of its page, or for
//    toc.html#pg_NNNN a page of the site;
//  - checks the parts the server computes: "Page N of M" and the page title, which page links
//    each bar offers, the whole PDF's size, the title page's page count, the heading and
//    page titles of a document without a title, the page labels, the whole PDF at the page,
//    and the go-to-page form (a redirect to the page asked for, a 404 page for a number out of
//    range), with the cases of goto-cases.mjs that the browser test runs against the script
//    (on the example and on the large burst of tests/browser/burst.mjs), and once more under
//    a server with an auto_prepend_file;
//  - runs tidy on every page served: no error and no warning (the bare site may have tidy's
//    notes on its empty whole-PDF links and on the empty title);
//  - opens the site in headless Chromium (Debian's /usr/bin/chromium through playwright-core,
//    from tests/browser): the go-to-page form with JavaScript (refused in place when out of
//    range) and without (through the server, and its 404 page), the title bars' fit from
//    phone width up without JavaScript, and axe-core on the PHP title bars: no serious or
//    critical violation;
//  - and finds no PHP message in the server's log.
// The server is stopped at the end.
// Usage: node php-site.mjs --daverova D --source S --skin K --work W [--php P] [--tidy T] [--chromium C]
import { copyFileSync, mkdirSync, readdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { writeLargeBurst } from "../browser/burst.mjs";
import { browserTools, launch } from "../browser/harness.mjs";
import { EXAMPLE_GOTO, EXAMPLE_GOTO_HINT, LARGE_GOTO, LARGE_GOTO_HINT } from "./goto-cases.mjs";
import { layOutExample, linksOf, parseArgs, runDaverova, servePhp, withoutTitle } from "./site-tools.mjs";
import { installed, missing, run } from "../support/processes.mjs";

const args = parseArgs(process.argv.slice(2), ["daverova", "source", "skin", "work"]);
const php = args.php ?? "php";
const tidy = args.tidy ?? "tidy";
for (const tool of [php, tidy]) {
  if (!installed(tool, "-v")) missing(`${tool} is not installed`, "Debian packages php-cli and tidy");
}
// The browser part uses the browser tests' harness and npm packages.
const tools = await browserTools({ executablePath: args.chromium, axe: true });
const { axeSource } = tools;
const started = Date.now();
const failures = [];
const fail = (text) => failures.push(text);
const check = (condition, text) => condition || fail(text);
// The example's page labels, and what a bar shows for page n of 10.
const LABELS = ["i", "ii", "1", "2", "3", "4", "5", "6", "V-1", "V-2"];
const barLabel = (n) => (LABELS[n - 1] === String(n) ? `Page ${n} of 10` : `${LABELS[n - 1]} · page ${n} of 10`);

const work = path.resolve(args.work);
const root = path.join(work, "root");
const daverova = path.resolve(args.daverova);
const skin = path.resolve(args.skin);
const sites = [
  { name: "with-title", args: ["tide-pools.pdf"], title: "A Small Guide to Tide Pools &amp; R&#237;as" },
  { name: "untitled", args: [], title: null, edit: withoutTitle },
];
for (const s of sites) {
  s.dir = path.join(root, s.name);
  layOutExample({ daverova, source: args.source, siteDir: s.dir, skin, args: s.args, edit: s.edit });
  s.pages = readdirSync(s.dir).filter((f) => /^pg_\d+\.pdf$/.test(f)).length;
  // A page file that came after daverova's run (a later burst, say): the pages the server
  // shows stay the ones daverova counted.
  copyFileSync(path.join(s.dir, "pg_0001.pdf"), path.join(s.dir, `pg_${String(s.pages + 1).padStart(4, "0")}.pdf`));
  for (const f of readdirSync(s.dir).filter((f) => f.endsWith(".php"))) {
    const lint = run(php, ["-l", path.join(s.dir, f)]);
    check(lint.status === 0, `${s.name}/${f}: php -l: ${lint.stdout}${lint.stderr}`);
  }
}

// The large burst of the browser test, for the go-to cases of a labelled manual only (its links
// are not followed: 2,415 pages).
const largeDir = path.join(root, "large");
const large = writeLargeBurst(largeDir, {});
runDaverova({ daverova, siteDir: largeDir, skin, args: ["manual.pdf"] });

const server = await servePhp({ php, root });
const base = server.base.slice(0, -1);
// A second server with an auto_prepend_file, as security and monitoring agents set one: the
// go-to form must not take the prepended file for the one requested.
const prepend = path.join(work, "prepend.php");
writeFileSync(prepend, "<?php\n$monitoring_agent_started = microtime(true);\n");
const prependServer = await servePhp({ php, root, options: ["-d", `auto_prepend_file=${prepend}`] });
const prependBase = prependServer.base.slice(0, -1);

const served = new Map(); // url -> { status, type, body, location }
async function get(url) {
  if (served.has(url)) return served.get(url);
  const r = await fetch(url, { redirect: "manual" });
  const body = Buffer.from(await r.arrayBuffer());
  const entry = { status: r.status, type: r.headers.get("content-type") ?? "", location: r.headers.get("location"), body };
  served.set(url, entry);
  return entry;
}
const text = (entry) => entry.body.toString("utf8");
const isHtml = (entry) => entry.type.startsWith("text/html");

let linksChecked = 0;
const axeFound = [];
try {
  // Every link of every page, from the entry page on.
  for (const s of sites) {
    const queue = [`${base}/${s.name}/index.html`];
    const seen = new Set(queue);
    while (queue.length) {
      const pageUrl = queue.shift();
      const entry = await get(pageUrl);
      check(entry.status === 200, `${pageUrl}: status ${entry.status}`);
      if (!isHtml(entry) || entry.status !== 200) continue;
      const html = text(entry);
      for (const { attr, value, line } of linksOf(html)) {
        if (/^[a-z][a-z0-9+.-]*:/i.test(value) || value.startsWith("//")) continue;
        if (value === "" && !s.args.length) continue; // the bare site's whole-PDF link, hidden by the skin
        linksChecked += 1;
        const target = new URL(value, pageUrl);
        const fragment = target.hash.slice(1);
        target.hash = "";
        const where = `${pageUrl.slice(base.length)}:${line}: ${attr}="${value}"`;
        const answer = await get(target.href);
        check(answer.status === 200, `${where} answers ${answer.status}`);
        if (fragment && /^pg_\d+$/.test(fragment)) {
          check((await get(new URL(`${fragment}.pdf`, target).href)).status === 200, `${where} names no page of the site`);
        } else if (fragment && isHtml(answer) && !/\.pdf$/.test(target.pathname)) {
          check(new RegExp(`\\sid="${fragment}"`).test(text(answer)), `${where} names no id of its page`);
        }
        if (!seen.has(target.href) && target.search === "") {
          seen.add(target.href);
          queue.push(target.href);
        }
      }
    }
    s.crawled = seen.size;
  }

  // What the server computes.
  const kilobytes = (n) => (n < 1000 ? `${n} bytes` : `${(n / 1000).toFixed(n < 10000 ? 1 : 0)} KB`);
  const size = statSync(path.join(sites[0].dir, "tide-pools.pdf")).size;
  for (const s of sites) {
    const at = (name) => `${base}/${s.name}/${name}`;
    const shownTitle = s.title ?? "Untitled document";
    for (let p = 1; p <= s.pages; p++) {
      const name = `pg_${String(p).padStart(4, "0")}`;
      for (const [suffix, view, other] of [[".html", "Reading view", ".toc.html"], [".toc.html", "Contents view", ".html"]]) {
        const barName = `${name}${suffix === ".html" ? "" : ".toc"}.head.php`;
        const entry = await get(at(barName));
        const html = text(entry);
        const where = `${s.name}/${barName}`;
        check(!/<\?|\?>/.test(html), `${where}: PHP code in the page served`);
        check(html.includes(`<span class="label">${barLabel(p)}</span>`), `${where}: no label "${barLabel(p)}"`);
        check(html.includes(`<title>${barLabel(p)} · ${view} · ${shownTitle}</title>`), `${where}: page title`);
        check(html.includes(`<span class="t">${shownTitle}</span>`) || html.includes(`>${shownTitle}</a>`), `${where}: heading`);
        const has = (rel, n) => html.includes(`<a href="pg_${String(n).padStart(4, "0")}${suffix}" rel="${rel}">`);
        check(has("first", 1) === (p > 1) && has("prev", p - 1) === (p > 1), `${where}: First and Previous links`);
        check(has("next", p + 1) === (p < s.pages) && has("last", s.pages) === (p < s.pages), `${where}: Next and Last links`);
        check((html.match(/ rel="(first|prev|next|last)"/g) ?? []).length === (p > 1 ? 2 : 0) + (p < s.pages ? 2 : 0),
          `${where}: page links besides those expected`);
        check(html.includes(`<a href="${name}${other}">`), `${where}: no link to the page in the other view`);
        if (s.args.length) {
          check(html.includes(`Whole PDF <span class="size">(${kilobytes(size)})</span>`), `${where}: whole PDF size`);
          check(html.includes(`<a class="whole" href="tide-pools.pdf#page=${p}">`), `${where}: the whole PDF at page ${p}`);
        } else {
          check(html.includes('<a class="whole" href="">Whole PDF</a>'), `${where}: the whole-PDF link without a first argument`);
        }
      }
    }
    for (const [name, label] of [["index.head.php", "Title page"], ["index.toc.head.php", "Contents"]]) {
      const html = text(await get(at(name)));
      check(html.includes(`<span class="label">${label}, ${s.pages} pages</span>`), `${s.name}/${name}: no page count`);
      check(html.includes(`<title>${label} · ${s.pages} pages · ${shownTitle}</title>`), `${s.name}/${name}: page title`);
    }

    // The go-to-page form, as a browser without JavaScript sends it.
    const go = (query) => get(at(`index.head.php?${query}`));
    for (const [query, location] of [["view=reading&from=pg_0003&page=7", "pg_0007.html"],
      ["view=contents&from=pg_0003&page=7", "pg_0007.toc.html"], ["view=reading&page=0%2C010", "pg_0010.html"],
      ["view=contents&page=1", "pg_0003.toc.html"]]) {
      const r = await go(query);
      check(r.status === 303 && r.location === location, `${s.name}: go to page ${query}: ${r.status} ${r.location}`);
      if (r.location) check((await get(new URL(r.location, at("index.head.php")).href)).status === 200, `${s.name}: ${location} missing`);
    }
    for (const [query, asked, back] of [["view=reading&from=pg_0003&page=11", "11", "pg_0003.html"],
      ["view=contents&from=pg_0004&page=0", "0", "pg_0004.toc.html"], ["view=reading&page=abc", "abc", "index.html"],
      ["view=reading&from=pg_0003&page=%3Cb%3E", "&lt;b&gt;", "pg_0003.html"],
      ["view=reading&from=pg_0003&page=10.8", "10.8", "pg_0003.html"],
      ["view=reading&from=pg_0003&page=x%FFy", "x\ufffdy", "pg_0003.html"],
      ["view[]=reading&from[]=pg_0003&page[]=7", "", "index.html"]]) {
      const r = await go(query);
      const html = text(r);
      check(r.status === 404 && html.includes(`<h1>There is no page ${asked}</h1>`) && html.includes(`has pages 1 to ${s.pages}.`),
        `${s.name}: go to page ${query}: ${r.status} ${html.slice(0, 200)}`);
      check(html.includes(`<a href="${back}">`), `${s.name}: go to page ${query} links back elsewhere than ${back}`);
      check((await get(new URL(back, at("index.head.php")).href)).status === 200, `${s.name}: the way back ${back} is missing`);
    }
  }

  // The cases of the script's go-to, through the server; then, under an auto_prepend_file,
  // a few of them and a bar included by another.
  // A label that is also another page's position: the server's answer sets a note for the
  // bar of the page it opens, which links the other page once.
  const byPosition = async (dir, typed, to, other, suffix, r) => {
    const where = `the server's go to page "${typed}" in ${dir}`;
    const cookie = r.cookie?.split(";")[0] ?? "";
    if (other === undefined) {
      check(!cookie, `${where}: a note ${cookie} for a page without another by position`);
      return;
    }
    check(cookie === `daverova_by_position=${to}-${other}`, `${where}: the note is ${JSON.stringify(cookie)}`);
    const name = `pg_${String(to).padStart(4, "0")}${suffix === ".html" ? ".head.php" : ".toc.head.php"}`;
    const bar = await fetch(`${base}/${dir}/${name}`, { headers: { cookie } });
    const html = await bar.text();
    const link = `<a class="goto-other" href="pg_${String(other).padStart(4, "0")}${suffix}">page ${other.toLocaleString("en")} by position</a>`;
    check(html.includes(link), `${where}: the bar of page ${to} does not link ${link}`);
    check(/daverova_by_position=deleted;/.test(bar.headers.get("set-cookie") ?? ""), `${where}: the note is not cleared by the bar`);
    const again = await (await fetch(`${base}/${dir}/${name}`)).text();
    check(!again.includes('class="goto-other"'), `${where}: the bar without the note links another page`);
  };
  const goto = async (url) => {
    const r = await fetch(url, { redirect: "manual" });
    return { status: r.status, location: r.headers.get("location"), cookie: r.headers.get("set-cookie"), html: await r.text() };
  };
  for (const [typed, to, other] of EXAMPLE_GOTO) {
    const r = await goto(`${base}/with-title/index.head.php?view=reading&from=pg_0004&page=${encodeURIComponent(typed)}`);
    const where = `the server's go to page "${typed}" from page 4`;
    if (to === null) check(r.status === 404 && r.html.includes("<h1>There is no page ") && r.html.includes(`<p>${EXAMPLE_GOTO_HINT}</p>`), `${where}: ${r.status} ${r.location}`);
    else check(r.status === 303 && r.location === `pg_${String(to).padStart(4, "0")}.html`, `${where}: ${r.status} ${r.location}, not page ${to}`);
    if (to !== null) await byPosition("with-title", typed, to, other, ".html", r);
  }
  for (const [typed, to, other] of LARGE_GOTO) {
    const r = await goto(`${base}/large/index.head.php?view=contents&page=${encodeURIComponent(typed)}`);
    const where = `the server's go to page "${typed}" in the large burst`;
    if (to === null) check(r.status === 404 && r.html.includes(`has pages 1 to ${large.pages.toLocaleString("en")}.`) && r.html.includes(`<p>${LARGE_GOTO_HINT}</p>`), `${where}: ${r.status} ${r.location}`);
    else check(r.status === 303 && r.location === `pg_${String(to).padStart(4, "0")}.toc.html`, `${where}: ${r.status} ${r.location}, not page ${to}`);
    if (to !== null) await byPosition("large", typed, to, other, ".toc.html", r);
  }
  const largeBar = text(await get(`${base}/large/pg_1234.head.php`));
  check(largeBar.includes('<span class="label">1203 · page 1,234 of 2,415</span>'), "the large burst's page 1,234 has not its label 1203");
  for (const [query, status, location] of [["view=reading&from=pg_0004&page=7", 303, "pg_0007.html"],
    ["view=contents&page=V-2", 303, "pg_0010.toc.html"], ["view=reading&from=pg_0004&page=10.8", 404, null]]) {
    const r = await get(`${prependBase}/with-title/index.head.php?${query}`);
    check(r.status === status && r.location === location, `under auto_prepend_file, ${query}: ${r.status} ${r.location}`);
  }
  const included = text(await get(`${prependBase}/with-title/pg_0003.head.php?page=7`));
  check(included.includes(`<span class="label">${barLabel(3)}</span>`), "under auto_prepend_file a page's bar is not its own");

  // Markup of every page served.
  const tidyDir = path.join(work, "tidy");
  mkdirSync(tidyDir, { recursive: true });
  let pagesTidied = 0;
  for (const [url, entry] of served) {
    if (!isHtml(entry) || entry.status === 303) continue;
    const file = path.join(tidyDir, "page.html");
    writeFileSync(file, entry.body);
    const t = run(tidy, ["-q", "-e", file]);
    pagesTidied += 1;
    // The bare site has no title (an empty <span class="t"> holds it, and the words
    // "Untitled document" stand beside it) and no whole PDF (links with an empty href).
    const bare = url.includes("/untitled/");
    const report = t.stderr.split("\n").filter((l) => l.trim() !== "" &&
      !(bare && /^line \d+ column \d+ - Warning: (<a> attribute "href" lacks value|trimming empty <span>)$/.test(l)));
    check(report.length === 0 && t.status <= 1, `tidy on ${url.slice(base.length)} (exit ${t.status}):\n  ${report.join("\n  ")}`);
  }
  await inBrowser();
  const phpMessages = (server.log() + prependServer.log()).split("\n").filter((l) => /PHP (Warning|Notice|Fatal|Deprecated|Parse|Error)|Stack trace/.test(l));
  check(phpMessages.length === 0, `PHP messages in the server log:\n  ${phpMessages.join("\n  ")}`);
  const phpServed = [...served.keys()].filter((u) => new URL(u).pathname.endsWith(".php")).length;
  console.log(`php -S on ${base}: ${served.size} addresses served (${phpServed} PHP), ${linksChecked} links checked on ` +
    `${sites.map((s) => `${s.crawled} pages of ${s.name}`).join(" and ")}, ${pagesTidied} pages through tidy, ` +
    `${((Date.now() - started) / 1000).toFixed(1)} s`);
  console.log(`axe-core on the PHP title bars:\n  ${axeFound.join("\n  ")}`);
} catch (e) {
  fail(`${e.stack ?? e}`);
} finally {
  await Promise.all([server.stop(), prependServer.stop()]);
}
// The site in headless Chromium, with and without JavaScript.
async function inBrowser() {
  const browser = await launch(tools);
  const at = (name) => `${base}/with-title/${name}`;
  const LOADED = { waitUntil: "domcontentloaded" };
  const label = (page) => page.frameLocator("iframe.bar").locator(".label").textContent();
  // Fills a go-to field. In a title bar just loaded a fill now and then misses the field (the
  // value stays empty), so the value is checked and the fill repeated until it holds.
  async function fillIn(field, value) {
    for (let i = 0; i < 50; i++) {
      await field.fill(value);
      if ((await field.inputValue()) === value) return;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`the go-to field does not take "${value}"`);
  }
  // The title bar's frame, once loaded.
  async function barOf(page) {
    for (let i = 0; i < 200; i++) {
      const bar = page.frames().find((f) => /\.head\.php$/.test(f.url()));
      if (bar) {
        await bar.waitForLoadState("load");
        return bar;
      }
      await page.waitForTimeout(50);
    }
    throw new Error(`no title bar on ${page.url()}`);
  }
  try {
    // With JavaScript the script checks the number in place; the server's label stands.
    const js = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    const page = await js.newPage();
    page.on("pageerror", (e) => fail(`script error on ${page.url()}: ${e.message}`));
    await page.goto(at("pg_0003.html"), LOADED);
    check((await label(page)) === barLabel(3), `with JavaScript the label of page 3 reads "${await label(page)}"`);
    const field = page.frameLocator("iframe.bar").locator("#goto");
    await fillIn(field, "11");
    await field.press("Enter");
    await page.waitForTimeout(300);
    check(page.url() === at("pg_0003.html") && (await field.getAttribute("aria-invalid")) === "true",
      `with JavaScript going to page 11 was not refused in place (${page.url()})`);
    await fillIn(field, "7");
    await field.press("Enter");
    await page.waitForURL(at("pg_0007.html"), LOADED);
    // A label, in place, with the script of the default skin.
    await page.frameLocator("iframe.bar").locator("form.goto:not([hidden])").waitFor();
    await fillIn(field, "V-1");
    await field.press("Enter");
    await page.waitForURL(at("pg_0009.html"), LOADED);
    for (const name of ["index.html", "pg_0001.html", "pg_0005.toc.html", "pg_0010.html", "index.toc.html"]) {
      await page.goto(at(name), LOADED);
      const bar = await barOf(page);
      const violations = await bar.evaluate(async (source) => {
        if (!window.axe) (0, eval)(source);
        const result = await window.axe.run(document, { iframes: false, resultTypes: ["violations"] });
        return result.violations.map((v) => `${v.id} (${v.impact})`);
      }, axeSource);
      axeFound.push(`${bar.url().slice(base.length)}: ${violations.join(", ") || "no violation"}`);
      check(!violations.some((v) => /\((serious|critical)\)/.test(v)), `axe on ${bar.url()}: ${violations.join(", ")}`);
    }
    await js.close();

    // Without JavaScript the form goes to the server, which answers with the page or a 404 page.
    const plain = await browser.newContext({ viewport: { width: 1100, height: 720 }, javaScriptEnabled: false });
    const nojs = await plain.newPage();
    await nojs.goto(at("pg_0003.toc.html"), LOADED);
    const plainField = nojs.frameLocator("iframe.bar").locator("#goto");
    await fillIn(plainField, "7");
    await plainField.press("Enter");
    await nojs.waitForURL(at("pg_0007.toc.html"), LOADED);
    check((await label(nojs)) === barLabel(7), "without JavaScript going to page 7 shows another label");
    await fillIn(plainField, "ii");
    await plainField.press("Enter");
    await nojs.waitForURL(at("pg_0002.toc.html"), LOADED);
    await nojs.goBack(LOADED);
    await fillIn(plainField, "12");
    await plainField.press("Enter");
    await nojs.waitForURL((u) => u.pathname.endsWith("/index.head.php"), LOADED);
    check((await nojs.locator("h1").textContent()) === "There is no page 12", "without JavaScript page 12 is not refused");
    await nojs.getByRole("link", { name: "Back to page 7" }).click();
    await nojs.waitForURL(at("pg_0007.toc.html"), LOADED);
    for (const width of [320, 390, 700, 800, 900, 1000, 1100, 1300]) {
      await nojs.setViewportSize({ width, height: 700 });
      for (const name of ["pg_0005.html", "pg_0010.toc.html", "index.html"]) {
        await nojs.goto(at(name), LOADED);
        const bar = await barOf(nojs);
        const fits = await bar.locator("body").evaluate((b) => b.scrollHeight <= b.clientHeight && b.scrollWidth <= b.clientWidth);
        check(fits, `without JavaScript the title bar of ${name} overflows at ${width} px`);
      }
    }
    await plain.close();
  } finally {
    await browser.close();
  }
}

if (failures.length) {
  console.error(failures.join("\n"));
  process.exit(1);
}
console.log("PHP site: every link resolves, the PHP parts run, tidy is clean");

// The search of the default skin in headless Chromium (Debian's /usr/bin/chromium through
// playwright-core), on the bundled example with its index, from file:// and from a static
// server on the loopback address:
//  - the field appears in the title bar of the reading view, the contents view and the entry
//    page; "/" reaches it from the page around the bar and from the contents frame;
//  - results as one types: page number, covering bookmark, snippet with marks, link to the
//    reading view; a prefix, a folded accent, a quoted phrase, no result; the count in a
//    live region; arrows move, Escape closes, Enter opens the first;
//  - axe-core on the bar with results open: no serious or critical violation;
//  - without the index, and without JavaScript: no field, and nothing else changes.
// Usage: node search.test.mjs --cmake C --daverova D --index I --source S --work W [--chromium path]
import { cpSync, existsSync, mkdirSync, rmSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { layOutSite, parseArgs } from "../site/site-tools.mjs";
import { runOk } from "../support/processes.mjs";
import { browserTools, check, eventually, launch, serve } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2), ["cmake", "daverova", "index", "skin", "source", "work"]);
const tools = await browserTools({ executablePath: args.chromium, axe: true });
const { axeSource } = tools;

const work = path.resolve(args.work);
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
const site = path.join(work, "site");
const bare = path.join(work, "site-without-index");
layOutSite({ cmake: args.cmake, daverova: path.resolve(args.daverova), source: args.source, skin: path.resolve(args.skin), siteDir: site, fullPdf: "tide-pools.pdf", index: path.resolve(args.index) });
layOutSite({ cmake: args.cmake, daverova: path.resolve(args.daverova), source: args.source, skin: path.resolve(args.skin), siteDir: bare, fullPdf: "tide-pools.pdf" });
check(existsSync(path.join(site, "search", "meta.js")), "the example has no index");
check(!existsSync(path.join(bare, "search")), "the site without an index has one");
// A longer book for the "more" control: the example's ten pages twelve times over (pages 11
// to 120 without their own HTML, which the search does not need).
const big = path.join(work, "big");
const pdf = (k) => `pg_${String(k).padStart(4, "0")}.pdf`;
cpSync(site, big, { recursive: true });
rmSync(path.join(big, "search"), { recursive: true, force: true });
for (let n = 11; n <= 120; n++) cpSync(path.join(big, pdf(((n - 1) % 10) + 1)), path.join(big, pdf(n)));
function indexBig() {
  runOk(path.resolve(args.index), [], { cwd: big });
}
indexBig();

const browser = await launch(tools);
const server = await serve(site);
const http = `http://127.0.0.1:${server.address().port}/`;
let passed = 0;
const errors = [];
const serious = [];

async function searchBar(page) {
  const bar = page.frameLocator("iframe.bar");
  await eventually(async () => (await bar.locator("#search-field").count()) === 1, `the search field on ${page.url()}`);
  return bar;
}
async function results(bar) {
  return bar.locator(".search-panel li a").evaluateAll((links) => links.map((a) => ({
    href: a.getAttribute("href"),
    where: a.querySelector(".where").textContent,
    marks: [...a.querySelectorAll("mark")].map((m) => m.textContent),
    text: a.textContent,
  })));
}
async function typeQuery(page, bar, query) {
  const field = bar.locator("#search-field");
  await field.fill("");
  await field.pressSequentially(query);
  await eventually(async () => (await bar.locator("#search-count").textContent()) !== "" &&
    (await bar.locator(".search-panel").isVisible()), `results of "${query}"`);
  // The last key's results: the count line is drawn with them.
  await page.waitForTimeout(50);
  return { list: await results(bar), count: await bar.locator("#search-count").textContent() };
}

async function runOn(base, where) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  const page = await context.newPage();
  page.on("pageerror", (e) => errors.push(`${where}: script error on ${page.url()}: ${e.message}`));
  const at = (name) => (base.startsWith("http") ? base + name : pathToFileURL(path.join(site, name)).href);

  await page.goto(at("pg_0005.html"), { waitUntil: "domcontentloaded" });
  const bar = await searchBar(page);
  const barHeight = await page.locator("iframe.bar").evaluate((f) => f.getBoundingClientRect().height);

  // "/" from the page around the bar.
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press("/");
  await eventually(() => bar.locator("#search-field").evaluate((f) => document.activeElement === f && document.hasFocus()), `${where}: "/" focuses the field`);
  // Turned to the field, the bar loads the codes of the texts, before any key.
  if (base.startsWith("http")) {
    await eventually(() => bar.locator("#search-field").evaluate(() => performance.getEntriesByType("resource").some((e) => /\/search\/g-\d+\/codes\.js$/.test(e.name))),
      `${where}: codes.js not loaded when the field got the focus`);
  }

  let r = await typeQuery(page, bar, "tide");
  check(r.list.length === 10 && r.count === "10 pages found.", `${where}: "tide": ${r.list.length} results, "${r.count}"`);
  // The book's own labels, as the bars show them, with the positions.
  check(r.list.every((x) => /^pg_\d{4}\.html$/.test(x.href) && /^p\. [0-9ivxV-]+ \(page \d+\)/.test(x.where)), `${where}: result links ${JSON.stringify(r.list.map((x) => x.where))}`);
  check(r.list[0].href === "pg_0004.html" && r.list[0].where === "p. 2 (page 4) \u00b7 1.2 Tides", `${where}: "tide" first ${JSON.stringify(r.list[0])}`);
  check(r.list.some((x) => x.where.startsWith("p. i (page 1)")), `${where}: the roman labels ${r.list.map((x) => x.where)}`);
  check(await bar.locator(".search-more").isHidden(), `${where}: a "more" control for ten results of ten`);
  check(r.list[0].marks.some((m) => /^tides?$/i.test(m)), `${where}: "tide" marks ${r.list[0].marks}`);
  const grown = await page.locator("iframe.bar").evaluate((f) => f.getBoundingClientRect().height);
  check(grown > barHeight + 100, `${where}: the bar did not grow over the page for its results (${barHeight} to ${grown})`);
  passed++;

  // A prefix while typing, a folded accent, a phrase, nothing.
  r = await typeQuery(page, bar, "zon");
  check(r.list.length === 1 && r.list[0].href === "pg_0003.html" && r.list[0].marks.includes("Zones"), `${where}: "zon": ${JSON.stringify(r.list)}`);
  r = await typeQuery(page, bar, "RIAS ");
  check(r.list.length === 10 && r.list[0].marks.includes("R\u00edas"), `${where}: "RIAS": ${JSON.stringify(r.list[0])}`);
  r = await typeQuery(page, bar, '"middle and low"');
  check(r.list.length === 1 && r.list[0].href === "pg_0003.html" && r.list[0].marks.join(" ") === "middle and low",
    `${where}: phrase: ${JSON.stringify(r.list)}`);
  r = await typeQuery(page, bar, '"low and middle"');
  check(r.list.length === 0 && r.count === "No page holds all these words.", `${where}: reversed phrase: ${r.count}`);
  r = await typeQuery(page, bar, "tide anemonezz");
  check(r.list.length === 0, `${where}: unknown word found ${r.list.length}`);
  const live = await bar.locator("#search-count").evaluate((el) => [el.getAttribute("role"), el.getAttribute("aria-live")].join(" "));
  check(live === "status polite", `${where}: the count is not announced (${live})`);
  passed++;

  // Arrows, Escape, Enter.
  r = await typeQuery(page, bar, "spring tides");
  check(r.list.length >= 1 && r.list[0].href === "pg_0004.html", `${where}: "spring tides" first ${JSON.stringify(r.list[0])}`);
  await page.keyboard.press("ArrowDown");
  check(await bar.locator(".search-panel li:first-child a").evaluate((a) => document.activeElement === a), `${where}: ArrowDown to the first result`);
  if (r.list.length > 1) {
    await page.keyboard.press("ArrowDown");
    check(await bar.locator(".search-panel li:nth-child(2) a").evaluate((a) => document.activeElement === a), `${where}: ArrowDown to the second`);
    await page.keyboard.press("ArrowUp");
  }
  await page.keyboard.press("ArrowUp");
  check(await bar.locator("#search-field").evaluate((f) => document.activeElement === f), `${where}: ArrowUp back to the field`);
  check((await page.url()).endsWith("pg_0005.html"), `${where}: the arrows turned the page`);

  // axe-core with the results open.
  await typeQuery(page, bar, "tide");
  const barFrame = page.frames().find((f) => /pg_0005\.head\.html$/.test(f.url()));
  const violations = await barFrame.evaluate(async (source) => {
    if (!window.axe) (0, eval)(source);
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, target: v.nodes[0]?.target }));
  }, axeSource);
  serious.push(...violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => `${where}: ${JSON.stringify(v)}`));
  console.log(`${where}: axe-core with results open: ${violations.length ? JSON.stringify(violations) : "no violation"}`);
  await page.screenshot({ path: path.join(work, `search-${where}.png`) });

  await page.keyboard.press("Escape");
  await eventually(() => bar.locator(".search-panel").isHidden(), `${where}: Escape closes the results`);
  await eventually(async () => (await page.locator("iframe.bar").evaluate((f) => f.getBoundingClientRect().height)) < barHeight + 20,
    `${where}: the bar shrinks back`);
  r = await typeQuery(page, bar, "shore");
  // Its bookmark title holds the word, and the page is its section's first.
  check(r.list[0].href === "pg_0007.html" && r.list[0].where === "p. 5 (page 7) \u00b7 2.2.1 Shore Crabs", `${where}: "shore" first ${JSON.stringify(r.list[0])}`);
  await page.keyboard.press("Enter");
  await page.waitForURL((u) => /pg_0007\.html$/.test(u.href), { timeout: 15000 });
  passed++;

  // The contents view: "/" from its contents frame; the entry page has the field too.
  await page.goto(at("pg_0007.toc.html"), { waitUntil: "domcontentloaded" });
  const tocBar = await searchBar(page);
  const toc = page.frameLocator("iframe.toc");
  await eventually(async () => (await toc.locator("a").count()) > 0, `${where}: the contents frame`);
  await toc.locator("a").first().focus();
  await page.keyboard.press("/");
  await eventually(() => tocBar.locator("#search-field").evaluate((f) => document.activeElement === f && document.hasFocus()), `${where}: "/" from the contents`);
  await page.goto(at("index.html"), { waitUntil: "domcontentloaded" });
  await searchBar(page);
  passed++;
  await context.close();
}

// The results past the first ten, by the keyboard; then a newer index written while the page
// is open: the search answers from it, never from a mix of the two.
async function moreAndNewer() {
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  const page = await context.newPage();
  page.on("pageerror", (e) => errors.push(`big: script error on ${page.url()}: ${e.message}`));
  await page.goto(pathToFileURL(path.join(big, "pg_0005.html")).href, { waitUntil: "domcontentloaded" });
  const bar = await searchBar(page);
  let r = await typeQuery(page, bar, "tide");
  check(r.list.length === 10 && r.count === "120 pages found, the first 10 shown.", `big: "tide": ${r.list.length}, "${r.count}"`);
  const more = bar.locator(".search-more");
  check(await more.isVisible(), "big: no \"more\" control");
  check((await more.textContent()) === "Show 10 more", `big: the control says "${await more.textContent()}"`);
  check((await more.getAttribute("aria-label")) === "Show 10 more results, of 110 not shown", `big: its name "${await more.getAttribute("aria-label")}"`);
  // ArrowDown through the ten results reaches the control; Enter on it shows ten more and
  // puts the focus on the first of them.
  await page.keyboard.press("ArrowDown");
  for (let i = 1; i < 10; i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  check(await more.evaluate((b) => document.activeElement === b), "big: ArrowDown from the last result to the control");
  await page.keyboard.press("Enter");
  await eventually(async () => (await results(bar)).length === 20, "big: ten more results");
  check(await bar.locator(".search-panel li:nth-child(11) a").evaluate((a) => document.activeElement === a), "big: the focus on the first new result");
  check((await bar.locator("#search-count").textContent()) === "120 pages found, the first 20 shown.", "big: the count after more");
  const pages = (await results(bar)).map((x) => x.href);
  check(new Set(pages).size === 20, `big: a result twice ${pages}`);
  for (let i = 0; i < 10; i++) await more.click();
  await eventually(async () => (await results(bar)).length === 120, "big: all the results");
  check(await more.isHidden(), "big: the control stays when every result is shown");
  check((await bar.locator("#search-count").textContent()) === "120 pages found.", "big: the count with all shown");
  // A new run on a shorter document (60 pages) while the page is open: its older index goes.
  for (let n = 61; n <= 120; n++) rmSync(path.join(big, pdf(n)));
  indexBig();
  check(!existsSync(path.join(big, "search", "g-1")), "big: the older generation stays");
  r = await typeQuery(page, bar, "anemones ");
  const ones = r.list.length;
  r = await typeQuery(page, bar, "tide ");
  check(r.count === "60 pages found, the first 10 shown.", `big: after the new run "tide": "${r.count}" (anemones: ${ones})`);
  passed++;
  await context.close();
}

let failed = false;
try {
  await runOn("file", "file");
  await runOn(http, "http");
  await moreAndNewer();

  // Without an index: no field, and no error beyond the missing file.
  const context = await browser.newContext();
  const page = await context.newPage();
  page.on("pageerror", (e) => errors.push(`no index: script error: ${e.message}`));
  // The bar has given up on the index once its request of search/meta.js has failed.
  const given = page.waitForEvent("requestfailed", { predicate: (r) => /\/search\/meta\.js$/.test(r.url()), timeout: 15000 });
  await page.goto(pathToFileURL(path.join(bare, "pg_0005.html")).href, { waitUntil: "load" });
  const bar = page.frameLocator("iframe.bar");
  await eventually(async () => (await bar.locator(".goto").isVisible()), "the bar's script ran");
  await given;
  check((await bar.locator("#search-field, .search-panel").count()) === 0, "a field without an index");
  await context.close();
  // Without JavaScript: no field, on a site with its index.
  const plain = await browser.newContext({ javaScriptEnabled: false });
  const p2 = await plain.newPage();
  await p2.goto(pathToFileURL(path.join(site, "pg_0005.html")).href, { waitUntil: "load" }); // nothing runs after it
  check((await p2.frameLocator("iframe.bar").locator("header").count()) === 1, "no bar without JavaScript");
  check((await p2.frameLocator("iframe.bar").locator("#search-field, .search-panel").count()) === 0, "a field without JavaScript");
  await plain.close();
  passed++;
  check(errors.length === 0, errors.join("\n"));
  check(serious.length === 0, `axe found serious or critical violations:\n${serious.join("\n")}`);
} catch (e) {
  failed = true;
  console.log(`FAILED: ${e.stack ?? e}`);
} finally {
  await browser.close();
  server.close();
}
console.log(`${passed} passed, ${failed ? 1 : 0} failed`);
process.exit(failed ? 1 : 0);

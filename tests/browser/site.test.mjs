// Drives the generated sites in headless Chromium (Debian's /usr/bin/chromium through
// playwright-core; no browser is downloaded), from file:// as a reader opens them:
//  - the bundled example: entry page, start reading, the page label "Page N of M" and the
//    URL at each step, next, previous, first and last, the arrow keys, Home and End, go to
//    page (valid and out of range), the contents view with its marked and folded bookmarks,
//    a bookmark chosen with the mouse and with the keyboard, the C key, the preview pane of
//    the contents twin, the whole-PDF link with and without a first argument, phone width;
//  - the same example without JavaScript: every level open, the plain label, no field;
//  - the example without a title: headings and page titles;
//  - a large burst written at test time (2,415 pages, over 1,600 bookmarks on four levels):
//    the mark and its scroll position after a page turn, a bookmark click, Home and End,
//    folding, go to page, the C key; the time until its index and contents pages are usable
//    is measured and logged (not judged: a busy machine is no fault of the skin);
//  - axe-core, run inside the same browser, on every kind of view: no serious or critical
//    violation.
// Screenshots go to <work>/screenshots.
// Usage: node site.test.mjs --cmake C --daverova D --source S --work W [--chromium path]
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { layOutExample, layOutSite, parseArgs, runDaverova, withoutTitle } from "../site/site-tools.mjs";
import { browserTools, check, eventually, launch, pdfViewerReady } from "./harness.mjs";
import { EXAMPLE_GOTO, EXAMPLE_GOTO_HINT, LARGE_GOTO, LARGE_GOTO_HINT } from "../site/goto-cases.mjs";
import { branches, markOf, pagePdf, readBookmarks, shownWhenMarked, writeLargeBurst } from "./burst.mjs";

const args = parseArgs(process.argv.slice(2), ["cmake", "daverova", "skin", "source", "work"]);
const tools = await browserTools({ executablePath: args.chromium, axe: true });
const { axeSource } = tools;
const started = Date.now();

const work = path.resolve(args.work);
const shots = path.join(work, "screenshots");
mkdirSync(shots, { recursive: true });
const daverova = path.resolve(args.daverova);
const skin = path.resolve(args.skin);

const site = path.join(work, "site");
const bareSite = path.join(work, "site-without-full-pdf");
const untitledSite = path.join(work, "site-without-title");
const largeSite = path.join(work, "large-site");
const tool = { cmake: args.cmake, daverova, source: args.source, skin };
layOutSite({ ...tool, siteDir: site, fullPdf: "tide-pools.pdf" });
layOutSite({ ...tool, siteDir: bareSite, fullPdf: "" });
layOutExample({ daverova, source: args.source, siteDir: untitledSite, skin, args: ["tide-pools.pdf"], edit: withoutTitle });
rmSync(largeSite, { recursive: true, force: true });
const large = writeLargeBurst(largeSite, {});
writeFileSync(path.join(largeSite, "manual.pdf"), pagePdf("The Large Shore Manual", "The whole document"));
runDaverova({ daverova, siteDir: largeSite, skin, args: ["manual.pdf"] });
const example = readBookmarks(readFileSync(path.join(site, "doc_data.txt"), "latin1"));
console.log(`sites laid out in ${Date.now() - started} ms: the example (${example.length} bookmarks) and a burst of ` +
  `${large.pages} pages with ${large.bookmarks.length} bookmarks`);
const TITLE = "A Small Guide to Tide Pools & Rías";
// The example's page labels (examples/make_example.py): roman front matter, the chapters from
// 1, the visiting part with the prefix "V-".
const EXAMPLE_LABELS = ["i", "ii", "1", "2", "3", "4", "5", "6", "V-1", "V-2"];
// What a bar shows for page n: the label beside the position where they differ.
function barLabel(n, own, final) {
  const position = `${n.toLocaleString("en")} of ${final.toLocaleString("en")}`;
  return own === "" || own === String(n) ? `Page ${position}` : `${own} · page ${position}`;
}
const ex = (n) => barLabel(n, EXAMPLE_LABELS[n - 1], 10);

const url = (dir, name) => pathToFileURL(path.join(dir, name)).href;
// The tests wait for the frames they need themselves; the PDF viewer may go on loading.
const LOADED = { waitUntil: "domcontentloaded" };
const pageName = (n) => `pg_${String(n).padStart(4, "0")}`;

const browser = await launch(tools);
const errors = [];
function watch(page) {
  page.on("pageerror", (e) => errors.push(`script error on ${page.url()}: ${e.message}`));
  // Only the site's own files count; the PDF viewer's internal resources are cut off whenever
  // the page is left while it loads.
  // The search looks for its index (search/meta.js), which these sites do not have.
  // A frame replaced while its stylesheet loads reports that load as failed (net::ERR_FAILED
  // from file://); that every frame looked at has its stylesheet is checked by frame().
  page.on("requestfailed", (r) => {
    const cut = r.failure()?.errorText === "net::ERR_ABORTED" || (r.failure()?.errorText === "net::ERR_FAILED" && /\/assets\/daverova\.css$/.test(r.url()));
    if (r.url().startsWith("file:") && !cut && !/\/search\/meta\.js$/.test(r.url())) {
      errors.push(`request failed: ${r.url()} (${r.failure()?.errorText})`);
    }
  });
  return page;
}

// The frame of `page` whose address matches `re`, once its document is parsed (and its
// script, which stands at the end of the body, has run) with the skin's stylesheet (which
// defines --color1).
async function frame(page, re) {
  let found;
  await eventually(async () => {
    found = page.frames().find((f) => re.test(f.url()));
    return found && (await found.evaluate(() => document.readyState !== "loading" &&
      getComputedStyle(document.documentElement).getPropertyValue("--color1").trim() !== ""));
  }, `a frame matching ${re} (with its stylesheet) on ${page.url()}`);
  return found;
}
const tocFrame = (page) => frame(page, /\/toc\.html#pg_\d+$/);

// What a table of contents shows: its marked bookmark, whether that is in view in its scroll
// pane and styled apart, the open branches and the bookmarks shown.
function contentsState(frameOrPage) {
  return frameOrPage.evaluate(() => {
    const root = document.querySelector("div.toc");
    const links = [...root.querySelectorAll("a")];
    const current = root.querySelectorAll("a[aria-current]");
    const mark = current[0] ?? null;
    let inView = false;
    let styled = false;
    let branchOpen = false;
    if (mark) {
      const r = mark.getBoundingClientRect();
      inView = r.top >= 0 && r.bottom <= innerHeight && r.height > 0;
      for (let el = mark.parentElement; el && el !== document.body; el = el.parentElement) {
        const s = getComputedStyle(el);
        if (/(auto|scroll)/.test(s.overflowY) && el.scrollHeight > el.clientHeight) {
          const p = el.getBoundingClientRect();
          inView = inView && r.top >= p.top && r.bottom <= p.bottom;
        }
      }
      const other = links.find((a) => a !== mark && a.parentElement.className.split(" ")[0] === mark.parentElement.className.split(" ")[0]);
      styled = !other || getComputedStyle(mark).backgroundColor !== getComputedStyle(other).backgroundColor;
      // Every list the mark stands in is shown, and its button says so.
      branchOpen = true;
      for (let el = mark.parentElement; el !== root; el = el.parentElement) {
        if (el.tagName !== "UL") continue;
        const button = root.querySelector(`button[aria-controls="${el.id}"]`);
        branchOpen = branchOpen && !el.hidden && (!button || button.getAttribute("aria-expanded") === "true");
      }
    }
    return {
      marks: current.length,
      mark: mark ? mark.textContent : null,
      markValue: mark ? mark.getAttribute("aria-current") : null,
      inView,
      styled,
      branchOpen,
      links: links.length,
      shown: links.filter((a) => a.checkVisibility()).map((a) => a.textContent),
      buttons: root.querySelectorAll("button.fold").length,
      expanded: [...root.querySelectorAll("button.fold")].filter((b) => b.getAttribute("aria-expanded") === "true").length,
      scrollTop: document.scrollingElement.scrollTop,
      markOffset: mark ? mark.getBoundingClientRect().top + document.scrollingElement.scrollTop : null,
      // The element that has the focus within this frame. Whether the frame holds the page's
      // focus is told by the page around it (contentsHasFocus): document.hasFocus() also needs
      // the browser window to be active, which a busy machine's headless browser may not be.
      focused: document.activeElement !== document.body ? document.activeElement?.textContent ?? null : null,
      focusedIsMark: document.activeElement === mark && !!mark,
    };
  });
}

// Whether the page's focus is in its contents frame (page.toc.html's table of contents).
function contentsHasFocus(page) {
  return page.evaluate(() => !!document.activeElement?.matches?.("iframe[data-contents]"));
}

// Waits for the focus to reach the marked bookmark of the page's contents frame; on a
// timeout, says where the focus is in every frame.
async function focusOnMark(page, what) {
  let last;
  await eventually(async () => {
    // Which window has the system's focus is not the skin's doing: on a loaded machine the
    // page can lose it; give it back, and look at where the page puts its own focus.
    if (!(await page.evaluate(() => document.hasFocus()))) await page.bringToFront();
    return (last = await contentsState(await tocFrame(page))).focusedIsMark && await contentsHasFocus(page);
  }, what)
    .catch(async (e) => {
      const where = await Promise.all(page.frames().map(async (f) =>
        `${f.url()}: ${await f.evaluate(() => `${document.hasFocus()} ${document.activeElement?.tagName} ${document.activeElement?.getAttribute?.("src") ?? ""}`).catch(() => "?")}`));
      throw new Error(`${e.message}; contents ${JSON.stringify({ ...last, shown: 0 })}; frames ${where.join(" | ")}`);
    });
}

// Checks that a table of contents marks bookmark `index` of `bookmarks` (or none for -1), in
// view and styled, with its branch open and the other branches folded.
function checkMarked(state, bookmarks, index, where) {
  if (index < 0) {
    check(state.marks === 0, `${where}: ${state.marks} bookmarks marked, expected none`);
  } else {
    check(state.marks === 1, `${where}: ${state.marks} bookmarks marked, expected one`);
    check(state.mark === bookmarks[index].text, `${where}: "${state.mark}" is marked, expected "${bookmarks[index].text}"`);
    check(state.markValue === "page", `${where}: the mark has aria-current="${state.markValue}"`);
    check(state.inView, `${where}: the marked bookmark "${state.mark}" is not scrolled into view`);
    check(state.styled, `${where}: the marked bookmark looks like the others`);
    check(state.branchOpen, `${where}: the branch of the marked bookmark is not open`);
  }
  const expected = shownWhenMarked(bookmarks, index).map((b) => b.text);
  check(JSON.stringify(state.shown) === JSON.stringify(expected),
    `${where}: the contents show ${state.shown.length} bookmarks, expected ${expected.length} ` +
    `(first difference: ${state.shown.find((t, i) => t !== expected[i]) ?? expected[state.shown.length]})`);
}

const axeReport = [];
// Runs axe-core in the top document and in every frame of the site (not the PDF viewer's) of
// `page`, and keeps the violations by kind of view.
async function axeCheck(page, where) {
  // Every frame of the site must have loaded first (the PDF viewer's need not).
  const sitePage = (u) => u.startsWith("file:") && !/\.pdf(#|$)/.test(u);
  await eventually(async () => {
    for (const f of page.frames().filter((x) => sitePage(x.url()))) {
      const state = await f.evaluate(() => ({ ready: document.readyState !== "loading",
        frames: [...document.querySelectorAll("iframe")].filter((i) => !/\.pdf(#|$)/.test(i.getAttribute("src") ?? "")).length }));
      if (!state.ready || f.childFrames().filter((c) => sitePage(c.url())).length < state.frames) return false;
    }
    return true;
  }, `the frames of ${page.url()}`);
  for (const f of page.frames()) {
    const u = f.url();
    if (!u.startsWith("file:") || /\.pdf(#|$)/.test(u)) continue;
    const violations = await f.evaluate(async (source) => {
      if (!window.axe) (0, eval)(source);
      const result = await window.axe.run(document, { iframes: false, resultTypes: ["violations"] });
      return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length, target: v.nodes[0]?.target }));
    }, axeSource);
    const file = decodeURIComponent(new URL(u).pathname.split("/").pop());
    const kind = file.replace(/^pg_\d+/, "pg_NNNN");
    axeReport.push({ where: `${where}: ${file}`, kind, violations });
  }
}

// Waits until the browser's PDF viewer shows in the page's PDF frame, then a little longer
// for it to draw: for the screenshots only.
const pdfShown = (page) => pdfViewerReady(page);

async function step(text) {
  console.log(`- ${text} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
}

let failed = false;
const timings = [];
try {
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  const page = watch(await context.newPage());
  const bar = () => page.frameLocator("iframe.bar");
  // Waits until the top document is `name` of `dir` and its title bar shows `label`.
  async function at(name, label, dir = site) {
    await page.waitForURL((u) => u.href === url(dir, name) || u.href === url(dir, name).replace(/%23/g, "#"), { timeout: 15000, ...LOADED });
    await eventually(async () => (await bar().locator(".label").textContent({ timeout: 1000 })) === label,
      `label "${label}" on ${name}`);
  }
  // Clicks into the top document away from every link, so that keys go to it.
  const focusTop = () => page.evaluate(() => {
    if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
  });

  await step("entry page, folded contents and the key line");
  await page.goto(url(site, "index.html"), LOADED);
  check((await page.title()) === TITLE, `index title is "${await page.title()}"`);
  const body = page.frameLocator("iframe.body");
  await eventually(async () => (await body.locator("h1").innerText({ timeout: 1000 })) === TITLE, "title on the entry page");
  check((await body.locator(".toc a").count()) === example.length, `the entry page lists the ${example.length} bookmarks`);
  const entryToc = await frame(page, /\/index\.body\.html$/);
  const entryState = await contentsState(entryToc);
  checkMarked(entryState, example, -1, "entry page");
  check(entryState.buttons === branches(example) && entryState.expanded === 0,
    `entry page: ${entryState.buttons} fold buttons (${entryState.expanded} open), expected ${branches(example)} closed`);
  check(await body.locator(".keys").isVisible(), "the entry page does not list the keys");
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(shots, "index.png") });
  await axeCheck(page, "entry page");

  await step("start reading, then next and previous");
  await body.getByRole("link", { name: "Start reading" }).click();
  await at("pg_0001.html", ex(1));
  check((await page.title()) === `${ex(1)} · ${TITLE}`, `page 1 title is "${await page.title()}"`);
  check((await bar().locator('a[rel~="prev"]').count()) === 0, "page 1 has a previous link");
  check((await bar().getByRole("link", { name: "Previous" }).count()) === 0, "page 1 has a link named Previous");
  check((await bar().getByRole("link", { name: "First" }).count()) === 0, "page 1 links to the first page");
  check((await page.locator("iframe.pdf").getAttribute("src")).split("#")[0] === "pg_0001.pdf", "page 1 shows pg_0001.pdf");
  await axeCheck(page, "reading view, page 1");
  await bar().getByRole("link", { name: "Next" }).click();
  await at("pg_0002.html", ex(2));
  await axeCheck(page, "reading view, page 2");
  await bar().getByRole("link", { name: "Next" }).click();
  await at("pg_0003.html", ex(3));
  check((await page.locator(".fallback").textContent()) === `Open ${ex(3)} as a PDF file · Print this page · After a click into the page, Tab brings the focus back to the buttons`, "the fallback link's label");
  await bar().getByRole("link", { name: "Previous" }).click();
  await at("pg_0002.html", ex(2));
  await bar().getByRole("link", { name: "First" }).click();
  await at("pg_0001.html", ex(1));

  await step("arrow keys, Home and End");
  // On page 1 the left arrow key and Home must not leave the page: had they opened another
  // page, the right arrow key would not bring us to page 2.
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("Home");
  await page.keyboard.press("ArrowRight");
  await at("pg_0002.html", ex(2));
  await page.keyboard.press("ArrowRight");
  await at("pg_0003.html", ex(3));
  await page.keyboard.press("ArrowLeft");
  await at("pg_0002.html", ex(2));
  await page.keyboard.press("End");
  await at("pg_0010.html", ex(10));
  await page.keyboard.press("Home");
  await at("pg_0001.html", ex(1));

  await step("last page");
  await bar().getByRole("link", { name: "Last" }).click();
  await at("pg_0010.html", ex(10));
  check((await bar().locator('a[rel~="next"]').count()) === 0, "the last page has a next link");
  check((await bar().getByRole("link", { name: "Next" }).count()) === 0, "the last page has a link named Next");
  check((await bar().getByRole("link", { name: "Last" }).count()) === 0, "the last page links to the last page");
  await axeCheck(page, "reading view, last page");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("End");
  await page.keyboard.press("ArrowLeft");
  await at("pg_0009.html", ex(9));

  await step("go to page: labels first, then positions, the rest refused in place");
  const field = () => bar().locator("form.goto input[type=text]");
  // Fills the go-to field. In a title bar just loaded, a fill now and then misses the field
  // (the value stays empty, also with the skin of before), so the value is checked and the
  // fill repeated until it holds.
  async function typeGoTo(text) {
    await eventually(async () => {
      await field().fill(text, { timeout: 2000 });
      return (await field().inputValue()) === text;
    }, `the go-to field to take "${text}"`);
  }
  // Types `text` into the go-to field of page `from` of `dir` and checks that it opens page
  // `to`, or, for null, that it is refused in place and in words.
  async function goTo(dir, from, text, to, final, labelOf, hint, other) {
    if (page.url() !== url(dir, `${pageName(from)}.html`)) {
      await page.goto(url(dir, `${pageName(from)}.html`), LOADED);
      await at(`${pageName(from)}.html`, barLabel(from, labelOf(from), final), dir);
    }
    check(await field().isVisible(), "no go-to-page field in the title bar");
    await typeGoTo(text);
    await field().press("Enter");
    if (to !== null) {
      await at(`${pageName(to)}.html`, barLabel(to, labelOf(to), final), dir).catch((e) => {
        throw new Error(`go to page "${text}" on page ${from} did not open page ${to} but ${page.url()}: ${e.message}`);
      });
      // A label that is also another page's position: the bar links that page.
      const link = bar().locator("form.goto a.goto-other");
      if (other === undefined) {
        check((await link.count()) === 0, `go to page "${text}" opened page ${to} with a link to another`);
        return;
      }
      await eventually(async () => (await link.count()) === 1, `the link to page ${other} by position after "${text}"`);
      const [href, words] = [await link.getAttribute("href"), (await link.textContent()).trim()];
      check(href === `${pageName(other)}.html` && words === `page ${other.toLocaleString("en")} by position`,
        `go to page "${text}": the bar of page ${to} links ${href} as "${words}"`);
      return;
    }
    // The refusal comes from the bar's script, on its own schedule.
    let refusal;
    await eventually(async () => {
      refusal = await field().evaluate((i) => ({ invalid: i.getAttribute("aria-invalid"), message: i.validationMessage,
        status: document.querySelector(".goto-status").textContent }));
      return refusal.invalid === "true";
    }, `the refusal of go to page "${text}"`).catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(refusal)}`); });
    check(page.url() === url(dir, `${pageName(from)}.html`), `go to page "${text}" left page ${from} for ${page.url()}`);
    const words = text.trim() ? `There is no page ${text.trim()}. ` : "";
    check(refusal.message === `${words}${hint}` &&
      refusal.status === refusal.message, `go to page "${text}" was not refused in words: ${JSON.stringify(refusal)}`);
  }
  const exampleLabel = (n) => EXAMPLE_LABELS[n - 1];
  for (const [text, to, other] of EXAMPLE_GOTO) await goTo(site, 4, text, to, 10, exampleLabel, EXAMPLE_GOTO_HINT, other);
  await goTo(site, 4, "11", null, 10, exampleLabel, EXAMPLE_GOTO_HINT);
  // The link to the page by position, in a new state of the bar: it opens that page, and the
  // note is gone from the next page.
  await goTo(site, 4, "3", 5, 10, exampleLabel, EXAMPLE_GOTO_HINT, 3);
  await axeCheck(page, "reading view, page 5 with the link by position");
  await bar().locator("a.goto-other").click();
  await at("pg_0003.html", ex(3));
  check((await bar().locator("a.goto-other").count()) === 0, "the link by position stays on the page it opened");
  await field().fill("1");
  check((await field().getAttribute("aria-invalid")) === null, "the refusal stays once the number is changed");
  await bar().getByRole("button", { name: "Go" }).click();
  await at("pg_0003.html", ex(3));

  await step("keys after a click into the page: Tab brings the focus back to the bar's buttons");
  for (const [width, view] of [[1280, ".html"], [390, ".toc.html"]]) {
    await page.setViewportSize({ width, height: 800 });
    await page.goto(url(site, `pg_0004${view}`), LOADED);
    await at(`pg_0004${view}`, ex(4));
    await pdfShown(page);
    const line = page.locator(".fallback .keys");
    check(await line.isVisible() && /After a click into the page, Tab brings the focus back to the buttons/.test(await line.innerText()),
      `${width} px, pg_0004${view}: the line below the page does not say how to get the keys back`);
    const box = await page.locator("iframe.pdf").boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await eventually(() => page.evaluate(() => document.activeElement?.matches("iframe.pdf")), "the focus in the page after a click");
    await page.keyboard.press("Tab");
    await eventually(() => bar().locator('a[rel~="next"]').evaluate((a) => document.activeElement === a && document.hasFocus()),
      `${width} px, pg_0004${view}: Tab out of the page focuses the bar's Next button`);
    await page.keyboard.press("ArrowRight");
    await at(`pg_0005${view}`, ex(5));
    // The link by position in the bar, at this width.
    await typeGoTo("3");
    await field().press("Enter");
    await at(`pg_0005${view}`, ex(5));
    await eventually(async () => (await bar().locator("a.goto-other").count()) === 1, `${width} px: the link by position on pg_0005${view}`);
    // The bar grows to hold it: nothing of the bar is cut.
    await eventually(async () => {
      const frameHeight = await page.locator("iframe.bar").evaluate((f) => f.getBoundingClientRect().height);
      const needed = await bar().locator("html").evaluate((html) => html.scrollHeight);
      return Math.abs(frameHeight - needed) <= 1;
    }, `${width} px: the bar of pg_0005${view} as high as it needs with the link by position`);
    await page.screenshot({ path: path.join(shots, `goto-by-position-${width}.png`) });
    await axeCheck(page, `${width} px, pg_0005${view} with the link by position`);
  }
  await page.setViewportSize({ width: 1100, height: 720 });
  await page.goto(url(site, "pg_0003.html"), LOADED);
  await at("pg_0003.html", ex(3));

  await step("reading view screenshot");
  await eventually(async () => page.frames().some((f) => f.url().split("#")[0] === url(site, "pg_0003.pdf")),
    "the frame of pg_0003.pdf");
  await page.mouse.move(1, 700); // no hover highlight in the picture
  await pdfShown(page);
  await page.screenshot({ path: path.join(shots, "reading-view.png") });

  await step("contents view: the mark, folding and a bookmark");
  await bar().getByRole("link", { name: "Contents view" }).click();
  await at("pg_0003.toc.html", ex(3));
  const toc = page.frameLocator("iframe.toc");
  check((await page.locator("iframe.toc").getAttribute("src")) === "toc.html#pg_0003", "the contents frame is not told the page");
  check((await toc.locator(".toc a").count()) === example.length, `the contents view lists the ${example.length} bookmarks`);
  checkMarked(await contentsState(await tocFrame(page)), example, markOf(example, 3), "contents of page 3");
  await axeCheck(page, "contents view, page 3");
  // A branch opens and closes with its button, which says which it is.
  const shore = toc.getByRole("button", { name: "Sections of 1 The Shore" });
  const life = toc.getByRole("button", { name: "Sections of 2 Life in the Pool" });
  const crabsBranch = toc.getByRole("button", { name: "Sections of 2.2 Animals That Roam" });
  check((await shore.getAttribute("aria-expanded")) === "true", "the branch of page 3 is not open");
  check((await life.getAttribute("aria-expanded")) === "false", "a branch away from page 3 is open");
  check(!(await toc.getByRole("link", { name: "2.2.1 Shore Crabs" }).isVisible()), "a folded bookmark is shown");
  await life.click();
  check((await crabsBranch.getAttribute("aria-expanded")) === "false", "a folded branch below an opened one is open");
  await crabsBranch.click();
  check((await crabsBranch.getAttribute("aria-expanded")) === "true", "a branch button does not say it is open");
  await toc.getByRole("link", { name: "2.2.1 Shore Crabs" }).click();
  await at("pg_0007.toc.html", ex(7));
  check((await page.locator("iframe.pdf").getAttribute("src")).split("#")[0] === "pg_0007.pdf", "the bookmark shows pg_0007.pdf");
  checkMarked(await contentsState(await tocFrame(page)), example, markOf(example, 7), "contents after a bookmark click");
  // Of the bookmarks that share a page, the one followed is marked; reached another way, the
  // page marks the last of its bookmarks.
  const shoreIndex = example.findIndex((b) => b.text === "1 The Shore");
  await toc.getByRole("link", { name: "1 The Shore", exact: true }).click();
  await at("pg_0003.toc.html", ex(3));
  checkMarked(await contentsState(await tocFrame(page)), example, shoreIndex, "the bookmark followed, of two on page 3");
  check(markOf(example, 3) !== shoreIndex, "page 3 has no later bookmark to tell them apart");
  await focusTop();
  await page.keyboard.press("ArrowRight");
  await at("pg_0004.toc.html", ex(4));
  await page.keyboard.press("ArrowLeft");
  await at("pg_0003.toc.html", ex(3));
  checkMarked(await contentsState(await tocFrame(page)), example, markOf(example, 3), "page 3 reached by a page turn");
  await page.goto(url(site, "pg_0007.toc.html"), LOADED);
  await at("pg_0007.toc.html", ex(7));
  await shore.click();
  check((await shore.getAttribute("aria-expanded")) === "true" && (await toc.getByRole("link", { name: "1.1 Zones" }).isVisible()),
    "a folded branch does not open");
  await shore.click();
  check((await shore.getAttribute("aria-expanded")) === "false" && !(await toc.getByRole("link", { name: "1.1 Zones" }).isVisible()),
    "an open branch does not close");
  await focusTop();
  await page.keyboard.press("ArrowRight");
  await at("pg_0008.toc.html", ex(8));
  checkMarked(await contentsState(await tocFrame(page)), example, markOf(example, 8), "contents after a page turn");
  await bar().getByRole("link", { name: "Previous" }).click();
  await at("pg_0007.toc.html", ex(7));
  await page.mouse.move(1, 700);
  await pdfShown(page);
  await page.screenshot({ path: path.join(shots, "contents-view.png") });
  await focusTop();
  await page.keyboard.press("End");
  await at("pg_0010.toc.html", ex(10));
  checkMarked(await contentsState(await tocFrame(page)), example, markOf(example, 10), "contents after End");
  await axeCheck(page, "contents view, last page");
  await page.keyboard.press("Home");
  await at("pg_0001.toc.html", ex(1));
  checkMarked(await contentsState(await tocFrame(page)), example, markOf(example, 1), "contents after Home");
  await axeCheck(page, "contents view, page 1");

  await step("the C key, and a bookmark chosen with the keyboard");
  await page.goto(url(site, "pg_0005.toc.html"), LOADED);
  await at("pg_0005.toc.html", ex(5));
  // C once the contents frame's script has run (on a loaded machine the frame can still be
  // loading when the view is).
  const contentsFrame = await tocFrame(page);
  await eventually(() => contentsFrame.evaluate(() => performance.getEntriesByName("daverova-contents-ready").length > 0),
    "the contents frame ready for C");
  await focusTop();
  await page.keyboard.press("c");
  await focusOnMark(page, "the focus on the mark after C");
  // C with the focus in the title bar.
  await bar().locator(".label").click();
  await eventually(async () => !(await contentsState(await tocFrame(page))).focused || !(await contentsHasFocus(page)), "the focus to leave the contents");
  await page.keyboard.press("c");
  await focusOnMark(page, "the focus on the mark after C in the title bar");
  // Tab on to the next bookmark and choose it with Enter: the focus stays in the contents.
  await page.keyboard.press("Tab");
  const chosen = (await contentsState(await tocFrame(page))).focused;
  const chosenIndex = example.findIndex((b) => b.text === chosen);
  check(chosenIndex >= 0, `Tab from the mark reached "${chosen}", not a bookmark`);
  await page.keyboard.press("Enter");
  const chosenPage = pageName(example[chosenIndex].page);
  await at(`${chosenPage}.toc.html#contents`, ex(example[chosenIndex].page));
  await focusOnMark(page, "the focus on the mark after a bookmark chosen with the keyboard");
  // C in the reading view opens the contents view with the focus on the mark.
  await page.goto(url(site, "pg_0004.html"), LOADED);
  await at("pg_0004.html", ex(4));
  await focusTop();
  await page.keyboard.press("c");
  await at("pg_0004.toc.html#contents", ex(4));
  await focusOnMark(page, "the focus on the mark after C in the reading view");
  check((await contentsState(await tocFrame(page))).mark === example[markOf(example, 4)].text, "C in the reading view marks another page");
  await bar().getByRole("link", { name: "Reading view" }).click();
  await at("pg_0004.html", ex(4));

  await step("contents twin of the entry page and its preview pane");
  await page.goto(url(site, "index.toc.html"), LOADED);
  const twin = page.frameLocator("iframe.body");
  await frame(page, /\/index\.toc\.body\.html$/);
  await axeCheck(page, "contents twin");
  await twin.getByRole("button", { name: "Sections of 1 The Shore" }).click();
  await twin.getByRole("link", { name: "1.2 Tides" }).click();
  const preview = twin.frameLocator('iframe[name="side"]');
  await eventually(async () => (await preview.locator("h1").textContent({ timeout: 1000 })) === ex(4), "preview of page 4");
  check(page.url() === url(site, "index.toc.html"), "a bookmark of the preview pane left the contents twin");
  const twinToc = await frame(page, /\/index\.toc\.body\.html$/);
  await eventually(async () => (await contentsState(twinToc)).mark === example[markOf(example, 4)].text, "the twin marks the previewed page");
  await pdfShown(page);
  await page.screenshot({ path: path.join(shots, "contents-preview.png") });
  await axeCheck(page, "contents twin with a preview");
  await preview.getByRole("link", { name: "Read from here" }).click();
  await at("pg_0004.html", ex(4));

  await step("contents twin: the bookmark followed is marked, and one Back leaves after three previews");
  await page.goto(url(site, "index.toc.html"), LOADED);
  const twinNow = await frame(page, /\/index\.toc\.body\.html$/);
  for (const [name, n] of [["Introduction", 2], ["2 Life in the Pool", 5], ["3 Visiting", 9]]) {
    await twin.getByRole("link", { name, exact: true }).click();
    await eventually(async () => (await preview.locator("h1").textContent({ timeout: 1000 })) === ex(n), `preview of page ${n}`);
    await eventually(async () => (await contentsState(twinNow)).mark === name, `the twin marks "${name}", the bookmark followed`);
  }
  check(markOf(example, 5) !== example.findIndex((b) => b.text === "2 Life in the Pool"), "page 5 has one bookmark only");
  // A Back that stays in the twin (a preview of before) moves no top document: waiting for one
  // ends in a timeout, and the address says where Back went.
  await page.goBack({ ...LOADED, timeout: 5000 }).catch(() => {});
  check(page.url() === url(site, "pg_0004.html"), `one Back after three previews leads to ${page.url()}, not out of the twin`);
  await at("pg_0004.html", ex(4));

  await step("whole-PDF link with and without a first argument");
  const whole = () => bar().getByRole("link", { name: "Whole PDF" });
  // On a page the whole document opens at that page; on the entry page at its start.
  check((await whole().getAttribute("href")) === "tide-pools.pdf#page=4", `whole-PDF link of page 4: ${await whole().getAttribute("href")}`);
  check(await whole().isVisible(), "whole-PDF link hidden although given");
  await page.goto(url(bareSite, "pg_0004.html"), LOADED);
  await eventually(async () => (await bar().locator(".label").textContent({ timeout: 1000 })) === ex(4), "page 4 without a first argument");
  check((await bar().locator("a", { hasText: "Whole PDF" }).count()) === 1, "the bare site has the whole-PDF link in its markup");
  check(!(await bar().locator("a", { hasText: "Whole PDF" }).isVisible()), "the empty whole-PDF link is shown");

  await step("phone width");
  await page.setViewportSize({ width: 320, height: 640 });
  for (const name of ["pg_0010.html", "pg_0010.toc.html", "index.html"]) {
    await page.goto(url(site, name), LOADED);
    if (name !== "index.html") await at(name, ex(10));
    const head = await frame(page, /\.head\.html$/);
    await eventually(() => head.evaluate(() => document.body.scrollHeight <= document.body.clientHeight &&
      document.body.scrollWidth <= document.body.clientWidth), `the header bar of ${name} to fit at phone width`);
    const box = await bar().locator(".label").boundingBox();
    check(box && box.x >= 0 && box.x + box.width <= 320, `the page label of ${name} is cut off at phone width`);
    if (name !== "index.html") check(await field().isVisible(), `no go-to-page field on ${name} at phone width`);
  }
  await page.goto(url(site, "pg_0005.html"), LOADED);
  await at("pg_0005.html", ex(5));
  await pdfShown(page);
  await page.screenshot({ path: path.join(shots, "phone-reading-view.png") });
  await page.setViewportSize({ width: 1100, height: 720 });

  await step("reading at 1280 and 390 px: labels, go-to, overflow, print, the PDF frame, the whole PDF at the page");
  // The widest text that does not fit its frame or pane, in px; 0 when everything fits.
  const overflowOf = (f) => f.evaluate(() => {
    let worst = document.scrollingElement.scrollWidth - document.scrollingElement.clientWidth;
    for (const el of document.querySelectorAll("nav, .toc, main")) {
      if (getComputedStyle(el).overflowX !== "visible") worst = Math.max(worst, el.scrollWidth - el.clientWidth);
    }
    return worst;
  });
  const siteFrames = (p) => p.frames().filter((f) => f.url().startsWith("file:") && !/\.pdf(#|$)/.test(f.url()));
  // Rows of the title bar: the distinct tops of its heading, its links and its go-to form.
  const barRows = () => bar().locator("header").evaluate((h) => {
    const tops = [];
    for (const el of h.querySelectorAll("h1, nav li, form.goto")) {
      if (!el.getClientRects().length) continue;
      const top = Math.round(el.getBoundingClientRect().top);
      if (!tops.some((t) => Math.abs(t - top) < 6)) tops.push(top);
    }
    return tops.length;
  });
  const figures = [];
  for (const [width, height] of [[1280, 800], [390, 844]]) {
    await page.setViewportSize({ width, height });
    const narrow = width < 700;
    for (const [dir, n, final, labelOf, wholePdf, what] of [
      [site, 5, 10, exampleLabel, "tide-pools.pdf", "example"],
      [largeSite, 1234, large.pages, large.label, "manual.pdf", "large"],
    ]) {
      const where = `${what} at ${width} px`;
      for (const view of [".html", ".toc.html"]) {
        const name = `${pageName(n)}${view}`;
        await page.goto(url(dir, name), LOADED);
        await at(name, barLabel(n, labelOf(n), final), dir);
        await eventually(async () => (await page.title()).startsWith(barLabel(n, labelOf(n), final)), `the label in the title of ${name}`);
        const rows = await barRows();
        check(rows <= (narrow ? 3 : 1), `${where}: the bar of ${name} takes ${rows} rows`);
        check((await bar().locator("a.whole").getAttribute("href")) === `${wholePdf}#page=${n}`,
          `${where}: the whole-PDF link of ${name} reads ${await bar().locator("a.whole").getAttribute("href")}`);
        // The page's PDF: fitted whole without the toolbar on a wide window; fitted whole,
        // toolbar and zoom at hand, on a narrow one, in a frame as high as the page fitted to
        // its width under the toolbar (56 px).
        const pdf = await page.locator("iframe.pdf").evaluate((f) => {
          const r = f.getBoundingClientRect();
          return { src: f.getAttribute("src"), width: r.width, height: r.height };
        });
        check(narrow ? pdf.src === `${pageName(n)}.pdf#navpanes=0&view=Fit` : pdf.src === `${pageName(n)}.pdf#toolbar=0&navpanes=0&view=Fit`,
          `${where}: the PDF frame of ${name} opens ${pdf.src}`);
        // The example's body text is 16 pt on a page 595 pt wide (842 pt high).
        const fit = Math.min(pdf.width / 595, pdf.height / 842);
        const shown = narrow ? Math.min(pdf.width / 595, (pdf.height - 56) / 842) : fit;
        figures.push(`${where}, ${name}: PDF frame ${Math.round(pdf.width)} x ${Math.round(pdf.height)} px, body text ` +
          `${(16 * shown).toFixed(1)} px (fitted whole it would be ${(16 * fit).toFixed(1)} px)`);
        if (narrow) check(16 * shown >= 10, `${where}: the body text of ${name} is ${(16 * shown).toFixed(1)} px`);
        // Printing: the page's PDF alone, centred.
        await page.emulateMedia({ media: "print" });
        const printed = await page.evaluate(() => {
          const shownOf = (sel) => [...document.querySelectorAll(sel)].some((el) => el.getClientRects().length > 0);
          const r = document.querySelector("iframe.pdf").getBoundingClientRect();
          return { others: shownOf("header, .fallback, .side, .skip:not(:focus)"), left: r.left, top: r.top, width: r.width,
            height: r.height, vw: innerWidth, vh: innerHeight };
        });
        await page.emulateMedia({ media: "screen" });
        // (The sheet itself is checked by print.test.mjs: the frame there keeps its screen size.)
        check(!printed.others && printed.left >= 0 && printed.left + printed.width <= printed.vw &&
          Math.abs(printed.left - (printed.vw - printed.left - printed.width)) <= 1 && printed.height <= printed.vh,
          `${where}: printing ${name} prints more than its PDF, or off-centre: ${JSON.stringify(printed)}`);
        check((await page.locator(".fallback a.print").getAttribute("href")) === `${pageName(n)}.pdf`, `${where}: no print control on ${name}`);
        if (view === ".toc.html") {
          for (const f of siteFrames(page)) {
            const wide = await overflowOf(f);
            check(wide <= 0, `${where}: ${f.url().split("/").pop()} is ${wide} px too wide`);
          }
        }
      }
      for (const name of ["index.html", "index.toc.html"]) {
        await page.goto(url(dir, name), LOADED);
        await frame(page, /\/index(\.toc)?\.body\.html$/);
        for (const f of siteFrames(page)) {
          const wide = await overflowOf(f);
          check(wide <= 0, `${where}: ${f.url().split("/").pop()} of ${name} is ${wide} px too wide`);
        }
      }
      // Go to page on the entry page too, by label and by position.
      await page.goto(url(dir, "index.html"), LOADED);
      await frame(page, /\/index\.head\.html$/);
      await eventually(() => field().isVisible(), `${where}: the go-to field of the entry page`);
      const byLabel = what === "example" ? ["V-1", 9] : ["1203", 1234];
      await typeGoTo(byLabel[0]);
      await field().press("Enter");
      await at(`${pageName(byLabel[1])}.html`, barLabel(byLabel[1], labelOf(byLabel[1]), final), dir);
      await axeCheck(page, `${what} ${pageName(byLabel[1])}.html at ${width} px`);
    }
    await page.goto(url(site, "index.toc.html"), LOADED);
    await frame(page, /\/index\.toc\.head\.html$/);
    await eventually(() => field().isVisible(), "the go-to field of the contents twin");
    await typeGoTo("ii");
    await field().press("Enter");
    await at("pg_0002.toc.html", ex(2));
    await axeCheck(page, `pg_0002.toc.html at ${width} px`);
  }
  console.log(`  ${figures.join("\n  ")}`);
  // Long titles wrap down to 320 px.
  await page.setViewportSize({ width: 320, height: 640 });
  for (const name of ["index.html", "index.toc.html", "pg_1234.toc.html"]) {
    await page.goto(url(largeSite, name), LOADED);
    await frame(page, name === "pg_1234.toc.html" ? /\/toc\.html#pg_1234$/ : /\/index(\.toc)?\.body\.html$/);
    for (const f of siteFrames(page)) {
      const wide = await overflowOf(f);
      check(wide <= 0, `large at 320 px: ${f.url().split("/").pop()} of ${name} is ${wide} px too wide`);
    }
  }
  await page.setViewportSize({ width: 1100, height: 720 });
  for (const [text, to, other] of LARGE_GOTO) await goTo(largeSite, 1500, text, to, large.pages, large.label, LARGE_GOTO_HINT, other);

  await step("a damaged address of the contents (toc.html#% and #%E0%A4%A)");
  for (const hash of ["%", "%E0%A4%A"]) {
    const before = errors.length;
    await page.goto(`${url(site, "toc.html")}#${hash}`, LOADED);
    await eventually(() => page.evaluate(() => !!document.querySelector(".toc.folding button.fold")), `the folding of toc.html#${hash}`);
    check(errors.length === before, `toc.html#${hash}: ${errors.slice(before).join("; ")}`);
    // The keys still work: C moves the focus into the contents.
    await page.keyboard.press("c");
    await eventually(() => page.evaluate(() => !!document.activeElement?.closest(".toc a[href]")), `C on toc.html#${hash}`);
  }

  await step("a document without a title");
  for (const [name, titles] of [
    ["index.html", ["Untitled document", "Title page · Untitled document"]],
    ["pg_0003.html", [`${ex(3)} · Untitled document`, `${ex(3)} · Reading view · Untitled document`]],
    ["pg_0003.toc.html", [`${ex(3)} · Contents · Untitled document`, `${ex(3)} · Contents view · Untitled document`]],
    ["index.toc.html", ["Contents · Untitled document", "Contents · Untitled document"]],
  ]) {
    await page.goto(url(untitledSite, name), LOADED);
    const head = await frame(page, /\.head\.html$/);
    await eventually(async () => (await page.title()) === titles[0] && (await head.title()) === titles[1],
      `the page titles of ${name} without a title: "${await page.title()}", "${await head.title()}"`);
    const heading = await bar().locator("h1 a").innerText();
    check(heading === "Untitled document", `the title bar of ${name} without a title reads "${heading}"`);
    for (const f of page.frames().filter((f) => f.url().startsWith("file:") && !/\.pdf(#|$)/.test(f.url()))) {
      const t = await f.title();
      check(t.split("·").every((part) => part.trim() !== ""), `${f.url()}: page title "${t}" without a title`);
    }
    if (name === "index.html") {
      const cover = await page.frameLocator("iframe.body").locator(".cover h1").innerText();
      check(cover === "Untitled document", `the title card without a title reads "${cover}"`);
    }
    if (name === "index.html" || name === "pg_0003.html") await axeCheck(page, `${name}, no title`);
  }

  await step("large document: the entry page and the contents twin");
  const L = large.bookmarks;
  for (const name of ["index.html", "index.toc.html"]) {
    await page.goto(url(largeSite, name), LOADED);
    const f = await frame(page, /\/index(\.toc)?\.body\.html$/);
    const state = await contentsState(f);
    checkMarked(state, L, -1, `large ${name}`);
    check(state.links === L.length && state.buttons === branches(L) && state.expanded === 0,
      `large ${name}: ${state.links} bookmarks, ${state.buttons} fold buttons, ${state.expanded} open`);
  }
  await axeCheck(page, "large index.toc.html");

  await step("large document: the mark after a page turn, a bookmark click, Home and End");
  const largeAt = (name, n) => at(name, barLabel(n, large.label(n), large.pages), largeSite);
  await page.goto(url(largeSite, "pg_1500.toc.html"), LOADED);
  await largeAt("pg_1500.toc.html", 1500);
  let state = await contentsState(await tocFrame(page));
  checkMarked(state, L, markOf(L, 1500), "large, page 1,500");
  // The mark lies below the first screenful, so being in view means the contents scrolled.
  check(state.scrollTop > 0 && state.markOffset > 720, `large, page 1,500: the mark stands at ${state.markOffset} px, ` +
    `the contents are scrolled by ${state.scrollTop} px`);
  await axeCheck(page, "large pg_1500.toc.html");
  // Turning pages in the same section leaves the list where it stands.
  let n = 1500;
  while (markOf(L, n + 1) !== markOf(L, n)) n++;
  await page.goto(url(largeSite, `${pageName(n)}.toc.html`), LOADED);
  await largeAt(`${pageName(n)}.toc.html`, n);
  const before = await contentsState(await tocFrame(page));
  checkMarked(before, L, markOf(L, n), `large, page ${n}`);
  await focusTop();
  await page.keyboard.press("ArrowRight");
  await largeAt(`${pageName(n + 1)}.toc.html`, n + 1);
  state = await contentsState(await tocFrame(page));
  checkMarked(state, L, markOf(L, n + 1), `large, page ${n + 1}, after a page turn`);
  check(Math.abs(state.scrollTop - before.scrollTop) < 2,
    `large: a page turn within one section moved the contents from ${before.scrollTop} to ${state.scrollTop} px`);
  // Into the next section: the new mark is in view.
  let m = n + 1;
  while (markOf(L, m) === markOf(L, n + 1)) m++;
  await page.goto(url(largeSite, `${pageName(m - 1)}.toc.html`), LOADED);
  await largeAt(`${pageName(m - 1)}.toc.html`, m - 1);
  await focusTop();
  await page.keyboard.press("ArrowRight");
  await largeAt(`${pageName(m)}.toc.html`, m);
  checkMarked(await contentsState(await tocFrame(page)), L, markOf(L, m), `large, page ${m}, after a page turn into another section`);
  // A bookmark far down the list: open its chapter, scroll to it and click it.
  const far = L.findIndex((b) => b.level === 2 && b.text.startsWith("27.2 "));
  const chapter = L.findIndex((b) => b.level === 1 && b.text.startsWith("27 "));
  const ltoc = page.frameLocator("iframe.toc");
  await ltoc.getByRole("button", { name: `Sections of ${L[chapter].text}`, exact: true }).click();
  await ltoc.getByRole("link", { name: L[far].text, exact: true }).click();
  await largeAt(`${pageName(L[far].page)}.toc.html`, L[far].page);
  state = await contentsState(await tocFrame(page));
  check(markOf(L, L[far].page) !== far, `large: "${L[far].text}" is the last bookmark of its page`);
  checkMarked(state, L, far, `large, after a click on "${L[far].text}"`);
  await focusTop();
  await page.keyboard.press("End");
  await largeAt(`${pageName(large.pages)}.toc.html`, large.pages);
  checkMarked(await contentsState(await tocFrame(page)), L, markOf(L, large.pages), "large, after End");
  await page.keyboard.press("Home");
  await largeAt("pg_0001.toc.html", 1);
  state = await contentsState(await tocFrame(page));
  checkMarked(state, L, markOf(L, 1), "large, after Home");
  check(state.scrollTop === 0, `large, page 1: the contents are scrolled to ${state.scrollTop} px`);

  await step("large document: go to page and the C key");
  await typeGoTo("2,000");
  await field().press("Enter");
  await largeAt("pg_2000.toc.html", 2000);
  checkMarked(await contentsState(await tocFrame(page)), L, markOf(L, 2000), "large, after going to page 2,000");
  await typeGoTo(String(large.pages + 1));
  await field().press("Enter");
  await eventually(async () => (await field().getAttribute("aria-invalid")) === "true", "the refusal of a page past the end");
  check(page.url() === url(largeSite, "pg_2000.toc.html"), `going to page ${large.pages + 1} left page 2,000`);
  check(/from 1 to 2,415\./.test(await field().evaluate((i) => i.validationMessage)), "going to a page past the end is not refused");
  await focusTop();
  await page.keyboard.press("c");
  await focusOnMark(page, "the focus on the mark after C, large");
  await page.mouse.move(1, 700);
  await page.goto(url(largeSite, "pg_1500.toc.html"), LOADED);
  await largeAt("pg_1500.toc.html", 1500);
  await page.mouse.move(700, 600);
  await pdfShown(page);
  await page.screenshot({ path: path.join(shots, "large-contents-desktop.png") });
  await page.setViewportSize({ width: 390, height: 780 });
  await page.goto(url(largeSite, "pg_1500.toc.html"), LOADED);
  await largeAt("pg_1500.toc.html", 1500);
  checkMarked(await contentsState(await tocFrame(page)), L, markOf(L, 1500), "large, page 1,500 at phone width");
  await pdfShown(page);
  await page.screenshot({ path: path.join(shots, "large-contents-phone.png") });
  await page.setViewportSize({ width: 1100, height: 720 });

  await step("large document: time until the index and contents pages are usable");
  // From the start of the page's navigation until the script has folded the contents and
  // marked the page (the performance mark daverova-contents-ready in the contents frame).
  // Three loads of each, after one warm-up; the median is logged.
  for (const [name, re] of [["index.html", /\/index\.body\.html$/], ["index.toc.html", /\/index\.toc\.body\.html$/],
    ["pg_1234.toc.html", /\/toc\.html#pg_1234$/]]) {
    const runs = [];
    for (let i = 0; i < 4; i++) {
      await page.goto("about:blank");
      await page.goto(url(largeSite, name), LOADED);
      let f;
      await eventually(async () => {
        f = page.frames().find((x) => re.test(x.url()));
        return f && (await f.evaluate(() => performance.getEntriesByName("daverova-contents-ready").length > 0));
      }, `contents ready on large ${name}`);
      const ready = await f.evaluate(() => performance.timeOrigin + performance.getEntriesByName("daverova-contents-ready")[0].startTime);
      const origin = await page.evaluate(() => performance.timeOrigin);
      if (i > 0) runs.push(ready - origin);
    }
    runs.sort((a, b) => a - b);
    timings.push(`${name}: ${runs.map((t) => t.toFixed(0)).join(", ")} ms (median ${runs[1].toFixed(0)} ms)`);
  }
  await context.close();

  await step("without JavaScript");
  const plain = await browser.newContext({ viewport: { width: 1100, height: 720 }, javaScriptEnabled: false });
  const nojs = watch(await plain.newPage());
  await nojs.goto(url(site, "pg_0007.toc.html"), LOADED);
  const plainToc = await frame(nojs, /\/toc\.html#pg_0007$/);
  const plainBar = await frame(nojs, /\.toc\.head\.html$/);
  const plainState = await contentsState(plainToc);
  check(plainState.buttons === 0 && plainState.marks === 0 && plainState.shown.length === example.length,
    `without JavaScript the contents fold or mark: ${JSON.stringify({ ...plainState, shown: plainState.shown.length })}`);
  check((await plainBar.locator(".label").textContent()) === "Page 7", "without JavaScript the label is not Page 7");
  check(!(await plainBar.locator("form.goto").isVisible()), "without JavaScript the go-to-page field is shown");
  await plainBar.getByRole("link", { name: "Next" }).click();
  await nojs.waitForURL(url(site, "pg_0008.toc.html"), LOADED);
  await nojs.goto(url(largeSite, "pg_1500.toc.html"), LOADED);
  const plainLarge = await contentsState(await frame(nojs, /\/toc\.html#pg_1500$/));
  check(plainLarge.buttons === 0 && plainLarge.shown.length === L.length, `without JavaScript the large contents show ${plainLarge.shown.length} bookmarks`);
  await nojs.goto(url(site, "index.html"), LOADED);
  check(!(await nojs.frameLocator("iframe.body").locator(".keys").isVisible()), "without JavaScript the keys are listed");
  await nojs.goto(url(untitledSite, "index.html"), LOADED);
  const plainCover = await nojs.frameLocator("iframe.body").locator(".cover h1").innerText();
  const plainHead = await nojs.frameLocator("iframe.bar").locator("h1 a").innerText();
  check(plainCover === "Untitled document" && plainHead === "Untitled document",
    `without JavaScript and without a title the headings read "${plainCover}" and "${plainHead}"`);
  // Long titles wrap without the script too.
  await nojs.setViewportSize({ width: 390, height: 844 });
  for (const name of ["index.html", "index.toc.html", "pg_1234.toc.html"]) {
    await nojs.goto(url(largeSite, name), LOADED);
    await frame(nojs, name === "pg_1234.toc.html" ? /\/toc\.html#pg_1234$/ : /\/index(\.toc)?\.body\.html$/);
    for (const f of siteFrames(nojs)) {
      const wide = await overflowOf(f);
      check(wide <= 0, `without JavaScript at 390 px: ${f.url().split("/").pop()} of ${name} is ${wide} px too wide`);
    }
  }
  await plain.close();

  const serious = axeReport.filter((r) => r.violations.some((v) => v.impact === "serious" || v.impact === "critical"));
  check(serious.length === 0, `axe found serious or critical violations:\n${serious.map((r) =>
    `  ${r.where}: ${r.violations.map((v) => `${v.id} (${v.impact}, ${v.nodes} nodes, ${JSON.stringify(v.target)})`).join("; ")}`).join("\n")}`);
  check(errors.length === 0, errors.join("\n"));
  console.log(`browser test passed in ${((Date.now() - started) / 1000).toFixed(1)} s; screenshots in ${shots}`);
} catch (e) {
  failed = true;
  console.error(`browser test FAILED: ${e.stack ?? e}`);
  if (errors.length) console.error(errors.join("\n"));
} finally {
  await browser.close();
}
if (timings.length) console.log(`time until usable, large document (${large.bookmarks.length} bookmarks):\n  ${timings.join("\n  ")}`);
if (axeReport.length) {
  const kinds = new Map();
  for (const r of axeReport) {
    const key = r.kind;
    const counts = kinds.get(key) ?? { checks: 0, byImpact: {} };
    counts.checks += 1;
    for (const v of r.violations) counts.byImpact[`${v.id} (${v.impact})`] = (counts.byImpact[`${v.id} (${v.impact})`] ?? 0) + 1;
    kinds.set(key, counts);
  }
  console.log("axe-core, violations by kind of view:");
  for (const [kind, c] of [...kinds].sort()) {
    const found = Object.entries(c.byImpact).map(([k, v]) => `${k} x${v}`).join(", ");
    console.log(`  ${kind}: ${c.checks} runs, ${found || "no violation"}`);
  }
}
process.exit(failed ? 1 : 0);

// The default skin in Firefox: Debian's firefox-esr, driven by playwright-core over WebDriver
// BiDi (which Firefox speaks itself: playwright's own Firefox build is not needed), over HTTP
// from a static server, at 1280 and 390 px:
//  - with Firefox's PDF viewer: the reading view puts the page's frame in place (as written on
//    a wide screen, with the viewer's toolbar on a narrow one) and the page's PDF is fetched
//    once; the bar shows the label and the page count; ArrowRight opens the next page; the
//    print control, which cannot reach into Firefox's viewer (another origin to the page),
//    opens the page's PDF in a new tab; the menu print (page.pdf) is one sheet with every
//    word of the page (Firefox prints its viewer's page as text) under the line that names the
//    print control;
//  - with its PDF viewer off (pdfjs.disabled, so navigator.pdfViewerEnabled is false): the skin
//    draws the page, with its text in the text layer, and the page's PDF is fetched once; the
//    print control prints the view once the page is drawn for print: one sheet, the page's
//    picture whole at 200 dpi or more, centred, with its text; the menu print gives the
//    screen's picture, as whole, under the line;
//  - with --burst, the burst of tests/burst/fixtures/links.pdf (page 1 links to page 3): a click
//    on the link in Firefox's viewer brings the whole window to page 3's reading view, one
//    step in the history, with no view inside a view, and Back leads to page 1. (Firefox ESR
//    153's viewer opens the link in the whole window itself, as Chromium's does: the skin's
//    relay for a viewer that opens it inside the frame, script/50-links.js, is not needed.)
// Usage: node firefox.test.mjs --cmake C --daverova D --skin K --source S --work W [--burst B]
//        [--firefox path]
import { existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { freshFolder, layOutSite, parseArgs, runDaverova } from "../site/site-tools.mjs";
import { missing, runOk } from "../support/processes.mjs";
import { check, eventually, finish, serve } from "./harness.mjs";
import { printChecks, printToolsOrSkip } from "./print-checks.mjs";

const args = parseArgs(process.argv.slice(2), ["cmake", "daverova", "skin", "source", "work"]);
const executablePath = args.firefox ?? "/usr/bin/firefox-esr";
if (!existsSync(executablePath)) missing(`no Firefox at ${executablePath} (Debian: firefox-esr)`);
printToolsOrSkip();
let firefox;
try {
  firefox = (await import("playwright-core")).default._bidiFirefox;
} catch (e) {
  missing(`playwright-core is not installed (${e.code ?? e.message})`);
}
if (!firefox) missing("this playwright-core cannot drive Firefox over WebDriver BiDi");

const work = freshFolder(args.work);
const site = path.join(work, "site");
layOutSite({ cmake: args.cmake, daverova: path.resolve(args.daverova), source: args.source, skin: path.resolve(args.skin),
  siteDir: site, fullPdf: "tide-pools.pdf" });
const links = path.join(work, "links");
if (args.burst) {
  mkdirSync(links);
  const fixture = path.join(args.source, "tests", "burst", "fixtures", "links.pdf");
  runOk(args.burst, [fixture, links]);
  runDaverova({ daverova: path.resolve(args.daverova), siteDir: links, skin: path.resolve(args.skin) });
}
const { run, pagesOf, drawnPrintCheck } = printChecks(work);
const own = path.join(site, "pg_0004.pdf");
const words = run("pdftotext", [own, "-"]).split(/\s+/).filter(Boolean);
check(words.includes("Tides"), "pg_0004.pdf has no text");

// playwright-core 1.56 hands its sizes in inches to WebDriver BiDi, whose unit is the
// centimetre: a US Letter sheet with margins of 1 cm, written as playwright reads it.
const SHEET = { width: "21.59in", height: "27.94in", margin: { top: "1in", bottom: "1in", left: "1in", right: "1in" } };

const served = [];
const server = await serve(work, { log: served });
const origin = `http://127.0.0.1:${server.address().port}/`;
const http = `${origin}site/`;
const problems = [];
const report = [];
const pdfFetches = () => served.filter((name) => name === "/site/pg_0004.pdf").length;
try {
  for (const viewer of [true, false]) {
    // Firefox's own errors (its viewer's page runs under a policy of its own) are not the site's.
    const browser = await firefox.launch({ executablePath, headless: true, firefoxUserPrefs: viewer ? {} : { "pdfjs.disabled": true } });
    for (const width of [1280, 390]) {
      const where = `Firefox, ${viewer ? "its PDF viewer" : "no PDF viewer"}, pg_0004.html at ${width} px`;
      console.log(`${where}: started`); // (where a run stops, should it hang)
      const context = await browser.newContext({ viewport: { width, height: 800 } });
      const page = await context.newPage();
      page.on("pageerror", (e) => {
        if (!/resource:/.test(e.message)) problems.push(`${where}: script error: ${e.message}`);
      });
      served.length = 0;
      await page.goto(http + "pg_0004.html");
      check(await page.evaluate(() => navigator.pdfViewerEnabled) === viewer, `${where}: navigator.pdfViewerEnabled is not ${viewer}`);
      await eventually(async () => /^2 · page 4 of 10 · /.test(await page.title()), `${where}: the label and the count in the title`);
      const bar = () => page.frames().find((f) => /\/pg_0004\.head\.html$/.test(f.url()));
      await eventually(async () => bar() && /page 4 of 10/.test(await bar().locator("h1 .label").innerText()), `${where}: the label in the bar`);
      if (viewer) {
        const src = await page.locator("main iframe.pdf").getAttribute("src");
        const want = width < 700 ? "pg_0004.pdf#navpanes=0&view=Fit" : "pg_0004.pdf#toolbar=0&navpanes=0&view=Fit";
        if (src !== want) problems.push(`${where}: the page's frame opens ${src}, not ${want}`);
        await eventually(() => pdfFetches() >= 1, `${where}: the page's PDF fetched`);
        await page.waitForLoadState("load");
        // The menu print: the view, the viewer's page in it, under the line.
        const menu = path.join(work, `viewer-menu-${width}.pdf`);
        await page.pdf({ path: menu, ...SHEET });
        const text = run("pdftotext", [menu, "-"]);
        const printed = new Set(text.split(/\s+/));
        const lost = words.filter((w) => !printed.has(w));
        report.push(`${where}: menu print ${pagesOf(menu)} sheet(s), ${words.length - lost.length} of the page's ${words.length} words`);
        if (pagesOf(menu) !== 1) problems.push(`${where}: the menu print has ${pagesOf(menu)} sheets`);
        if (lost.length) problems.push(`${where}: the menu print lacks ${lost.join(" ")}`);
        if (!/For the page itself, sharp and whole, use "Print this page"/.test(text.replace(/\s+/g, " "))) problems.push(`${where}: the menu print does not name the print control`);
        if (pdfFetches() !== 1) problems.push(`${where}: the page's PDF was fetched ${pdfFetches()} times`);
        // The print control: the page's PDF in a new tab.
        await page.locator(".fallback a.print").scrollIntoViewIfNeeded();
        const [tab] = await Promise.all([context.waitForEvent("page"), page.locator(".fallback a.print").click()]);
        await eventually(() => tab.url().endsWith("/pg_0004.pdf"), `${where}: the print control opens pg_0004.pdf (it opened ${tab.url()})`);
        await tab.close();
      } else {
        await page.waitForSelector('.pageview[data-state="drawn"], .pageview-note', { timeout: 30000 });
        check(await page.locator('.pageview[data-state="drawn"]').count() === 1, `${where}: the page is not drawn: ${await page.locator("main").innerText()}`);
        check(await page.locator("iframe.pdf").count() === 0, `${where}: the page's frame is still there`);
        const layer = await page.locator(".pageview .textLayer").innerText();
        if (!/Tides/.test(layer)) problems.push(`${where}: no text layer with the page's text: ${layer.slice(0, 100)}`);
        const menu = path.join(work, `drawn-menu-${width}.pdf`);
        await page.pdf({ path: menu, ...SHEET });
        // (The screen's picture: at a pixel ratio of 1 and 390 px, about 60 dpi.)
        report.push(drawnPrintCheck(menu, own, `${where}, menu print`, { minDpi: 50, note: true, words: /Tides/, problems }));
        await page.evaluate(() => { window.print = () => { window.printed = (window.printed || 0) + 1; }; });
        await page.locator(".fallback a.print").scrollIntoViewIfNeeded();
        await page.locator(".fallback a.print").click();
        await eventually(async () => (await page.evaluate(() => window.printed || 0)) === 1, `${where}: the print control prints`);
        check(await page.locator(".pageview-sheet.print-ready canvas.pageview-print").count() === 1, `${where}: printed before the page was drawn for print`);
        const control = path.join(work, `drawn-control-${width}.pdf`);
        await page.pdf({ path: control, ...SHEET });
        report.push(drawnPrintCheck(control, own, `${where}, print control`, { minDpi: 200, note: false, words: /Tides/, problems }));
        if (pdfFetches() !== 1) problems.push(`${where}: the page's PDF was fetched ${pdfFetches()} times`);
      }
      // The keys: ArrowRight turns the page.
      await page.locator(".fallback a").first().focus();
      await page.keyboard.press("ArrowRight");
      await eventually(() => page.url() === http + "pg_0005.html", `${where}: ArrowRight to pg_0005.html (at ${page.url()})`);
      await context.close();
    }
    if (viewer && args.burst) {
      const where = "Firefox, its PDF viewer, links pg_0001.html";
      console.log(`${where}: started`);
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      await page.goto(`${origin}links/pg_0001.html`);
      await page.waitForLoadState("load");
      const before = await page.evaluate(() => history.length);
      // The link covers most of the page: a click in the middle of the frame, again until the
      // viewer has the page laid out and takes it.
      const box = await page.locator("main iframe.pdf").boundingBox();
      const target = `${origin}links/pg_0003.html`;
      for (let attempt = 0; page.url() !== target; ++attempt) {
        check(attempt < 10, `${where}: the window is still at ${page.url()} after ${attempt} clicks`);
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        try {
          await eventually(() => page.url() === target, `${where}: pg_0003.html after a click`, 3000);
        } catch {
          // not laid out yet
        }
      }
      await eventually(async () => (await page.locator("main iframe.pdf").getAttribute("src"))?.startsWith("pg_0003.pdf"), `${where}: page 3's frame`);
      const nested = page.frames().filter((f) => f !== page.mainFrame() && /\/pg_\d+(\.toc)?\.html$/.test(f.url().split("#")[0]));
      if (nested.length) problems.push(`${where}: a view inside the view: ${nested.map((f) => f.url()).join(", ")}`);
      const steps = await page.evaluate(() => history.length);
      if (steps !== before + 1) problems.push(`${where}: the link took ${steps - before} steps in the history, not one`);
      // (history.back and location.href: playwright's goBack waits for, and its url() follows,
      // events that Firefox's BiDi does not send for a page restored from its cache.)
      await page.evaluate(() => history.back());
      const at = () => page.evaluate(() => location.href);
      await eventually(async () => (await at()) === `${origin}links/pg_0001.html`, `${where}: Back to pg_0001.html`);
      report.push(`${where}: the link opened pg_0003.html in the whole window; Back led to pg_0001.html`);
      await context.close();
    }
    await browser.close();
  }
} catch (e) {
  problems.push(`stopped: ${e.stack ?? e}`);
} finally {
  server.closeAllConnections();
  server.close();
}
finish("Firefox test", report, problems);

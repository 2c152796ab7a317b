// Links inside the pages of a burst, in headless Chromium (Debian's /usr/bin/chromium through
// playwright-core), from file:// and from a static HTTP server:
//  - daverova-burst writes links into the document as links to the target page's reading
//    view (pg_NNNN.html, relative): a click on such a link in the PDF viewer of the reading
//    view opens the target's reading view in the whole window, one step in the history,
//    with no view inside a view;
//  - a link to the web is left as it was: a click opens that address;
//  - a viewer that opens the link inside the page's PDF frame (pdf.js does) is stood in for
//    by navigating that frame itself: the skin moves the whole window to the page, in the
//    reading view, the contents view and the preview pane of the contents twin, replacing
//    the frame's step in the history.
// The fixture tests/burst/fixtures/links.pdf has one link covering most of each page: page
// 1 to page 3, page 2 to https://example.org/shore, page 3 to page 1.
// Usage: node links.test.mjs --burst B --daverova D --source S --work W [--chromium path]
import { cpSync, mkdirSync, rmSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { parseArgs, runDaverova } from "../site/site-tools.mjs";
import { runOk } from "../support/processes.mjs";
import { browserTools, eventually, launch, pdfViewerReady, serve } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2), ["burst", "daverova", "skin", "source", "work"]);
const tools = await browserTools({ executablePath: args.chromium });

// The site: the burst of links.pdf, the whole PDF beside it, the default skin.
const site = path.join(path.resolve(args.work), "site");
rmSync(site, { recursive: true, force: true });
mkdirSync(site, { recursive: true });
const fixture = path.join(args.source, "tests", "burst", "fixtures", "links.pdf");
runOk(args.burst, [fixture, site]);
cpSync(fixture, path.join(site, "links.pdf"));
runDaverova({ daverova: path.resolve(args.daverova), siteDir: site, skin: path.resolve(args.skin), args: ["links.pdf"] });

// A static server of the site's folder.
const server = await serve(site);
const bases = [
  ["file://", pathToFileURL(site).href + "/"],
  ["http", `http://127.0.0.1:${server.address().port}/`],
];

const VIEW = /\/pg_\d+(\.toc)?\.html$/;
// The site's views loaded in frames of the page: none may be.
const nestedViews = (page) => page.frames().filter((f) => f !== page.mainFrame() && VIEW.test(f.url().split("#")[0]));
const historyLength = (page) => page.evaluate(() => history.length);

// Waits for Chromium's PDF viewer in the frame whose document is `pdf` to lay the page out.
function pdfViewer(page, pdf) {
  return pdfViewerReady(page, new RegExp(`${pdf.replace(/[.]/g, "\\.")}(#|$)`));
}

// Clicks the middle of the page's PDF frame until the window leaves `from`: a click that
// lands before the viewer takes clicks goes nowhere (and adds nothing to the history).
async function clickThePage(page, from, what) {
  const box = await page.locator("iframe.pdf").boundingBox();
  for (let attempt = 0; ; ++attempt) {
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    try {
      await eventually(() => !page.url().split("#")[0].endsWith("/" + from), what, 4000);
      return;
    } catch (e) {
      if (attempt === 8) throw e;
    }
  }
}

async function expectTopAt(page, name, what) {
  await eventually(() => page.url().split("#")[0].endsWith("/" + name), `${what}: the window at ${name} (it is at ${page.url()})`);
  await page.waitForLoadState("load");
  const nested = nestedViews(page);
  if (nested.length) throw new Error(`${what}: a view inside a view: ${nested.map((f) => f.url())}`);
}

const browser = await launch(tools);
const found = [];
let failed = false;
try {
  for (const [where, base] of bases) {
    const context = await browser.newContext({ viewport: { width: 1000, height: 900 } });
    // The web is not reached from the test: the outside address answers here.
    await context.route("https://example.org/**", (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: "<title>outside</title>" }));
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(`script error on ${page.url()}: ${e.message}`));

    // A click on the internal link of page 1, in Chromium's own viewer.
    await page.goto(base + "pg_0001.html");
    await pdfViewer(page, "pg_0001.pdf");
    let before = await historyLength(page);
    await clickThePage(page, "pg_0001.html", `${where}: click on page 1`);
    await expectTopAt(page, "pg_0003.html", `${where}: click on page 1`);
    if ((await historyLength(page)) !== before + 1) throw new Error(`${where}: the click took more than one step in the history`);
    await page.goBack();
    await expectTopAt(page, "pg_0001.html", `${where}: back after the click`);
    found.push(`${where}: Chromium opens pg_0003.html in the whole window from a click in page 1's PDF; Back returns to page 1`);

    // The link to the web on page 2 is left as it is.
    await page.goto(base + "pg_0002.html");
    await pdfViewer(page, "pg_0002.pdf");
    await clickThePage(page, "pg_0002.html", `${where}: click on page 2`);
    await eventually(() => page.url() === "https://example.org/shore", `${where}: the web address (at ${page.url()})`);
    found.push(`${where}: the web link of page 2 opens https://example.org/shore`);

    // A viewer that opens the link in the PDF frame itself: the skin moves the window.
    for (const view of ["pg_0001.html", "pg_0001.toc.html"]) {
      await page.goto(base + view);
      await page.waitForLoadState("load");
      // The view settled before its history is counted: its PDF shown and, in the contents
      // view, its contents folded and marked.
      await pdfViewer(page, "pg_0001.pdf");
      if (view.endsWith(".toc.html")) {
        await eventually(async () => {
          for (const f of page.frames()) {
            if (/\/toc\.html#/.test(f.url()) &&
                (await f.evaluate(() => performance.getEntriesByName("daverova-contents-ready").length > 0))) return true;
          }
          return false;
        }, `${where}: the contents of ${view} ready`);
      }
      before = await historyLength(page);
      await page.mainFrame().evaluate(() => {
        document.querySelector("iframe.pdf").contentWindow.location.href = "pg_0003.html";
      });
      await expectTopAt(page, "pg_0003.html", `${where}: ${view} with the link opened in its PDF frame`);
      if ((await historyLength(page)) !== before + 1) throw new Error(`${where}: ${view}: more than one step in the history`);
      await page.goBack();
      await expectTopAt(page, view, `${where}: back to ${view}`);
    }
    // The preview pane of the contents twin: the view that holds the PDF is itself a frame.
    await page.goto(base + "index.toc.html");
    await page.waitForLoadState("load");
    const body = page.frames().find((f) => f.url().endsWith("/index.toc.body.html"));
    await body.evaluate(() => { document.querySelector("iframe[name=side]").src = "pg_0002.toc.side.html"; });
    let side;
    await eventually(async () => {
      side = page.frames().find((f) => f.url().endsWith("/pg_0002.toc.side.html"));
      return side && (await side.evaluate(() => document.readyState === "complete"));
    }, `${where}: the preview of page 2`);
    await side.evaluate(() => {
      document.querySelector("iframe.pdf").contentWindow.location.href = "pg_0003.html";
    });
    await expectTopAt(page, "pg_0003.html", `${where}: the preview pane with the link opened in its PDF frame`);
    found.push(`${where}: a view opened inside a page's PDF frame (reading view, contents view, preview pane) moves the whole window to it; Back returns`);
    if (errors.length) throw new Error(errors.join("\n"));
    await context.close();
  }
} catch (e) {
  failed = true;
  console.error(`FAILED: ${e.stack ?? e}`);
} finally {
  await browser.close();
  server.close();
}
for (const line of found) console.log(`- ${line}`);
process.exit(failed ? 1 : 0);

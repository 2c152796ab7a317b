// Printing a reading or contents view of the example site in headless Chromium, at 1280 and
// 390 px:
//  - the print control ("Print this page") and Ctrl+P, in the view and in its title bar, print
//    the frame that holds the page's PDF (served over http, where the view reaches into it),
//    not the view; the page's PDF so printed is one page with its text (pdftotext) and no
//    picture under 200 dpi (pdfimages -list);
//  - from file://, where the view cannot reach into that frame, the control opens the page's
//    PDF in a new tab;
//  - the browser's own print of the view (page.pdf, the print stylesheet): one sheet, the line
//    that names the print control (pdftotext), the viewer's picture uncut and centred on the
//    sheet, and the page whole in it at any width (pdftoppm: the page stands inside the
//    viewer's grey, the grey inside the sheet's margins, as far from its left edge as from its
//    right).
//  - where the browser has no PDF viewer and the skin draws the page (pdf.js): the print control
//    and Ctrl+P draw the page at print resolution, then print the view: one sheet, the page's
//    picture alone (no line above it) at 200 dpi or more, of the whole page (its shape is the
//    page's, its ink that of the page at that size), uncut and centred, with the page's text;
//    the browser's own print gives the screen's picture, as whole, uncut and centred, under
//    the line that names the print control.
// Usage: node print.test.mjs --cmake C --daverova D --skin K --source S --work W [--chromium path]
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { freshFolder, layOutSite, parseArgs } from "../site/site-tools.mjs";
import { browserTools, check, eventually, finish, launch, launchWithoutPdfViewer, missing, pdfViewerReady, serve } from "./harness.mjs";
import { printChecks, printToolsOrSkip } from "./print-checks.mjs";

const args = parseArgs(process.argv.slice(2), ["cmake", "daverova", "skin", "source", "work"]);
printToolsOrSkip();
const tools = await browserTools({ executablePath: args.chromium });
const work = freshFolder(args.work);
const site = path.join(work, "site");
layOutSite({ cmake: args.cmake, daverova: path.resolve(args.daverova), source: args.source, skin: path.resolve(args.skin),
  siteDir: site, fullPdf: "tide-pools.pdf" });

const { run, pagesOf, imagesOf, drawnPrintCheck } = printChecks(work);
// Where the viewer's picture stands on the first sheet of a PDF rendered at `dpi` (pdftoppm's
// PGM, in pixels): `frame`, the box of its dark grey; `page`, the box of the white page inside
// it; the sheet's size.
function pictureOf(pdf, dpi = 30) {
  const out = path.join(work, "picture");
  run("pdftoppm", ["-r", String(dpi), "-gray", "-singlefile", pdf, out]);
  const pgm = readFileSync(`${out}.pgm`);
  const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(pgm.toString("latin1", 0, 64));
  const [w, h] = [+header[1], +header[2]];
  const data = pgm.subarray(header[0].length);
  const boxOf = (test, within = { left: 0, top: 0, right: w - 1, bottom: h - 1 }) => {
    const b = { left: w, top: h, right: -1, bottom: -1 };
    for (let y = within.top; y <= within.bottom; y++) {
      for (let x = within.left; x <= within.right; x++) {
        if (!test(data[y * w + x])) continue;
        b.left = Math.min(b.left, x); b.right = Math.max(b.right, x);
        b.top = Math.min(b.top, y); b.bottom = Math.max(b.bottom, y);
      }
    }
    return b;
  };
  const frame = boxOf((v) => v < 80);
  const page = boxOf((v) => v > 235, frame);
  return { w, h, frame, page };
}

const server = await serve(site);
const http = `http://127.0.0.1:${server.address().port}/`;
const browser = await launch(tools);
const problems = [];
const report = [];
try {
  // The page's PDF as the control prints it: the PDF itself.
  const own = path.join(site, "pg_0004.pdf");
  check(pagesOf(own) === 1, "pg_0004.pdf has more than one page");
  check(/Tides/.test(run("pdftotext", [own, "-"])), "pg_0004.pdf has no text");
  const lowRes = imagesOf(own).filter((i) => i.xppi < 200 || i.yppi < 200);
  check(lowRes.length === 0, `pg_0004.pdf holds pictures under 200 dpi: ${JSON.stringify(lowRes)}`);

  for (const width of [1280, 390]) {
    for (const view of ["pg_0004.html", "pg_0004.toc.html"]) {
      const where = `${view} at ${width} px`;
      const context = await browser.newContext({ viewport: { width, height: 800 } });
      const page = await context.newPage();
      page.on("pageerror", (e) => problems.push(`${where}: script error: ${e.message}`));
      await page.goto(http + view, { waitUntil: "domcontentloaded" });
      await pdfViewerReady(page);
      const bar = () => page.frames().find((f) => /\.head\.html$/.test(f.url()));
      await eventually(async () => bar() && (await bar().locator("form.goto").isVisible()), `${where}: the bar with its script`);
      // The frame that holds the page's PDF: its print() is the viewer's print of the PDF.
      const host = page.frames().find((f) => f.parentFrame() === page.mainFrame() && /\/pg_0004\.pdf(#|$)/.test(f.url()));
      check(!!host, `${where}: no frame of pg_0004.pdf`);
      await host.evaluate(() => { window.print = () => { window.printed = (window.printed || 0) + 1; }; });
      const printed = () => host.evaluate(() => window.printed || 0);
      const tabs = [];
      context.on("page", (p) => tabs.push(p.url()));
      // (On a narrow screen the view scrolls to the line below the page first.)
      await page.locator(".fallback a.print").scrollIntoViewIfNeeded();
      await page.locator(".fallback a.print").click();
      await eventually(async () => (await printed()) === 1, `${where}: the print control prints the page's PDF`);
      // (The print gave the focus to the page's frame, whose viewer takes Ctrl+P itself.)
      await page.evaluate(() => { window.focus(); document.querySelector(".fallback a").focus(); });
      await page.keyboard.press("Control+p");
      await eventually(async () => (await printed()) === 2, `${where}: Ctrl+P in the view prints the page's PDF`);
      await page.evaluate(() => window.focus());
      await bar().locator("h1 a").focus();
      await page.keyboard.press("Control+p");
      await eventually(async () => (await printed()) === 3, `${where}: Ctrl+P in the title bar prints the page's PDF`);
      check(tabs.length === 0, `${where}: printing opened ${tabs.join(", ")}`);

      // The browser's own print of the view.
      const out = path.join(work, `${view}-${width}.pdf`);
      await page.pdf({ path: out, margin: { top: "0.4in", bottom: "0.4in", left: "0.4in", right: "0.4in" } });
      const text = run("pdftotext", ["-layout", out, "-"]);
      const pic = pictureOf(out);
      const images = imagesOf(out);
      report.push(`${where}: menu print ${pagesOf(out)} sheet(s), ${images.length} picture(s) ${images.map((i) => `${i.width}x${i.height} at ${i.xppi} dpi`).join(", ")}, ` +
        `viewer ${pic.frame.left}-${pic.frame.right} x ${pic.frame.top}-${pic.frame.bottom}, page ${pic.page.left}-${pic.page.right} x ${pic.page.top}-${pic.page.bottom} on a sheet of ${pic.w} x ${pic.h} px`);
      if (pagesOf(out) !== 1) problems.push(`${where}: the menu print has ${pagesOf(out)} sheets`);
      if (!/For the page itself, sharp and whole, use "Print this page"/.test(text.replace(/\s+/g, " "))) problems.push(`${where}: the menu print does not say where the best print is: ${text.trim().slice(0, 200)}`);
      const { frame: f, page: p } = pic;
      // The page stands whole inside the viewer's grey, and the grey inside the sheet's margins.
      if (!(f.left > 0 && f.top > 0 && f.right < pic.w - 1 && f.bottom < pic.h - 1)) problems.push(`${where}: the menu print is cut at the sheet's edge: ${JSON.stringify(pic)}`);
      // At any width the viewer shows the page whole, and so does the menu print: the viewer's
      // grey above and below the page (on a narrow screen the page takes the viewer's width).
      const whole = p.left >= f.left && p.top > f.top && p.right <= f.right && p.bottom < f.bottom && p.right - p.left > pic.w / 4;
      if (!whole) problems.push(`${where}: the page is cut in the menu print: ${JSON.stringify(pic)}`);
      if (Math.abs(f.left - (pic.w - 1 - f.right)) > 3) problems.push(`${where}: the menu print is off-centre: ${JSON.stringify(pic)}`);
      await context.close();
    }
  }

  // Where the browser has no PDF viewer and the skin draws the page.
  const skinHasPageView = existsSync(path.join(site, "assets", "pdfjs", "pdf.min.js"));
  if (!skinHasPageView) problems.push("the skin has no page view (pdf.js not installed when it was built)");
  for (const [width, deviceScaleFactor] of skinHasPageView ? [[1280, 1], [390, 3]] : []) {
    for (const view of ["pg_0004.html", "pg_0004.toc.html"]) {
      const where = `no viewer, ${view} at ${width} px`;
      const context = await launchWithoutPdfViewer(tools, work, { viewport: { width, height: 800 }, deviceScaleFactor });
      const page = context.pages()[0] ?? (await context.newPage());
      page.on("pageerror", (e) => problems.push(`${where}: script error: ${e.message}`));
      await page.goto(http + view, { waitUntil: "domcontentloaded" });
      await page.waitForSelector('.pageview[data-state="drawn"]', { timeout: 30000 });
      const own = path.join(site, "pg_0004.pdf");
      // The browser's own print: the screen's picture.
      const menu = path.join(work, `drawn-menu-${view}-${width}.pdf`);
      await page.pdf({ path: menu, margin: { top: "0.4in", bottom: "0.4in", left: "0.4in", right: "0.4in" } });
      report.push(drawnPrintCheck(menu, own, `${where}, menu print`, { minDpi: 96, note: true, words: /Tides/, problems }));
      // The print control, then Ctrl+P in the view and in its title bar: each prints the view
      // (window.print, counted here) once the page is drawn for print.
      await page.evaluate(() => { window.print = () => { window.printed = (window.printed || 0) + 1; }; });
      const printed = () => page.evaluate(() => window.printed || 0);
      await page.locator(".fallback a.print").click();
      await eventually(async () => (await printed()) === 1, `${where}: the print control prints`);
      check(await page.locator(".pageview-sheet.print-ready canvas.pageview-print").count() === 1, `${where}: printed before the page was drawn for print`);
      const control = path.join(work, `drawn-control-${view}-${width}.pdf`);
      await page.pdf({ path: control, margin: { top: "0.4in", bottom: "0.4in", left: "0.4in", right: "0.4in" } });
      report.push(drawnPrintCheck(control, own, `${where}, print control`, { minDpi: 200, note: false, words: /Tides/, problems }));
      await page.locator(".fallback a").first().focus();
      await page.keyboard.press("Control+p");
      await eventually(async () => (await printed()) === 2, `${where}: Ctrl+P in the view prints`);
      const bar = page.frames().find((f) => /\.head\.html$/.test(f.url()));
      await eventually(async () => bar && (await bar.locator("form.goto").isVisible()), `${where}: the bar with its script`);
      await bar.locator("h1 a").focus();
      await page.keyboard.press("Control+p");
      await eventually(async () => (await printed()) === 3, `${where}: Ctrl+P in the title bar prints the view`);
      check(context.pages().length === 1, `${where}: printing opened a tab`);
      await context.close();
    }
  }

  // From file:// the view cannot reach into the frame: the control opens the page's PDF.
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(pathToFileURL(path.join(site, "pg_0004.html")).href, { waitUntil: "domcontentloaded" });
  await pdfViewerReady(page);
  const [tab] = await Promise.all([context.waitForEvent("page"), page.locator(".fallback a.print").click()]);
  await eventually(() => tab.url().endsWith("/pg_0004.pdf"), `from file://, the print control opens pg_0004.pdf (it opened ${tab.url()})`);
  await context.close();
} finally {
  await browser.close();
  server.close();
}
finish("print test", report, problems);

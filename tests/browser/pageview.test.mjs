// The page drawn by the default skin where the browser has no PDF viewer, in headless Chromium
// (Debian's /usr/bin/chromium through playwright-core), at 1280 and 390 px wide:
//  - with the PDF viewer switched off (Chromium's own setting "download PDFs instead of
//    opening them", the preference plugins.always_open_pdf_externally, which makes
//    navigator.pdfViewerEnabled false), over HTTP from a static server: the reading and the
//    contents view draw the page in place of the PDF frame, fitted to the width and at the
//    device's pixel ratio, and what is drawn is the page (its pixels against pdftoppm's
//    picture of the same page at the same size); its text can be selected and found; a link
//    to another page of the document opens that page's view, a web link is a plain link; the
//    arrow keys turn pages after a click into the page; axe-core finds no serious or critical
//    violation;
//  - with the viewer on: nothing of the page view is requested;
//  - with the viewer and without it, the page's PDF is fetched once; without scripts the
//    page's frame stands as written (in its noscript) and shows the page;
//  - from file://: the view says that the page cannot be drawn there and links the PDF.
// Sites: the bundled example (Helvetica, not embedded), the burst of
// tests/burst/fixtures/links.pdf (pdflatex with hyperref: page 1 links to page 3, page 2 to
// https://example.org/shore) and a generated book of 2,000 pages (tests/browser/burst.mjs).
// The bytes each case loads are printed.
// Usage: node pageview.test.mjs --burst B --daverova D --source S --skin BUILT_SKIN --work W
//        [--chromium path]
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { parseArgs, runDaverova } from "../site/site-tools.mjs";
import { installed, missing, runOk } from "../support/processes.mjs";
import { browserTools } from "./harness.mjs";
import { writeLargeBurst } from "./burst.mjs";

const args = parseArgs(process.argv.slice(2), ["burst", "daverova", "source", "skin", "work"]);
const { chromium, axeSource, executablePath } = await browserTools({ executablePath: args.chromium, axe: true });
if (!installed("pdftoppm", "-v")) missing("no pdftoppm (poppler-utils)", "scripts/install-deps --test");
const skin = path.resolve(args.skin);
if (!existsSync(path.join(skin, "assets", "pdfjs", "pdf.min.js"))) {
  missing(`${skin} has no assets/pdfjs/pdf.min.js (pdf.js not installed when it was built: scripts/install-deps --build, configure again)`,
    "scripts/install-deps --test");
}

// The sites, each in its folder below one served root.
const work = path.resolve(args.work);
const root = path.join(work, "sites");
rmSync(work, { recursive: true, force: true });
mkdirSync(root, { recursive: true });
const sites = {
  example: path.join(root, "example"),
  links: path.join(root, "links"),
  book: path.join(root, "book"),
};
mkdirSync(sites.example);
const examples = path.join(args.source, "examples");
for (const name of readdirSync(examples)) {
  if (name.endsWith(".pdf") || name === "doc_data.txt") cpSync(path.join(examples, name), path.join(sites.example, name));
}
runDaverova({ daverova: path.resolve(args.daverova), siteDir: sites.example, skin, args: ["tide-pools.pdf"] });
const fixture = path.join(args.source, "tests", "burst", "fixtures", "links.pdf");
runOk(args.burst, [fixture, sites.links]);
runDaverova({ daverova: path.resolve(args.daverova), siteDir: sites.links, skin });
writeLargeBurst(sites.book, { pages: 2000, title: "A Long Book" });
runDaverova({ daverova: path.resolve(args.daverova), siteDir: sites.book, skin });

// A static server of the root, which counts what it sends. Strict as nginx's stock
// configuration with nosniff and Content-Security-Policy: default-src 'self': a name it does
// not know (.mjs, .include among them) is sent as application/octet-stream, the browser takes
// the type as sent, and nothing runs or styles the page but files of the site. axe-core is
// served from the same origin (/axe.min.js) so that the policy lets it in.
const types = { ".html": "text/html", ".pdf": "application/pdf", ".js": "application/javascript",
  ".css": "text/css" };
const POLICY = "default-src 'self'";
let served = [];
const server = createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, "http://x").pathname).replace(/^\/+/, "");
  const headers = { "x-content-type-options": "nosniff", "content-security-policy": POLICY };
  if (name === "axe.min.js") {
    response.writeHead(200, { "content-type": "application/javascript", ...headers }).end(axeSource);
    return;
  }
  const file = path.join(root, name);
  if (!file.startsWith(root + path.sep) || !existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  const body = readFileSync(file);
  served.push({ name, bytes: body.length });
  response.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream", ...headers });
  response.end(body);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const http = `http://127.0.0.1:${server.address().port}/`;

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  return ok;
}

async function eventually(probe, what, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      if (await probe()) return;
    } catch {
      // a page going away while it is asked
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const DRAWN = ".pageview[data-state=drawn]";
async function drawn(page, what) {
  await page.waitForSelector('.pageview[data-state="drawn"], .pageview[data-state="failed"], .pageview-note',
    { timeout: 30000 });
  if (!check(await page.$(DRAWN), `${what}: the page is drawn (${await page.locator("main").innerText()})`)) return false;
  return true;
}

// The picture pdftoppm makes of `pdf` at width x height pixels, as gray levels.
function reference(pdf, width, height) {
  const out = path.join(work, "ref");
  runOk("pdftoppm", ["-gray", "-scale-to-x", String(width), "-scale-to-y", String(height), "-singlefile", pdf, out]);
  const data = readFileSync(out + ".pgm");
  // P5 header: magic, width, height, maximum, then one byte a pixel.
  const header = data.toString("latin1", 0, 64).match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  return { width: +header[1], height: +header[2], gray: data.subarray(header[0].length) };
}

// Compares the canvas of the drawn page with pdftoppm's picture of the same page: the share
// of pixels whose gray level is within 48 of the reference, and of the reference's dark
// pixels (text, rules) that are dark in the canvas within one pixel, and the reverse.
async function pixelCheck(page, pdf, what) {
  const canvas = await page.evaluate(() => {
    const c = document.querySelector(".pageview canvas");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const gray = new Uint8Array(c.width * c.height);
    for (let i = 0; i < gray.length; i++) {
      // Over white: the canvas is transparent where nothing is drawn.
      const a = d[4 * i + 3] / 255;
      gray[i] = Math.round((0.299 * d[4 * i] + 0.587 * d[4 * i + 1] + 0.114 * d[4 * i + 2]) * a + 255 * (1 - a));
    }
    let text = "";
    for (let i = 0; i < gray.length; i += 0x8000) text += String.fromCharCode.apply(null, gray.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, gray: btoa(text) };
  });
  canvas.gray = Buffer.from(canvas.gray, "base64");
  const ref = reference(pdf, canvas.width, canvas.height);
  if (!check(ref.width === canvas.width && ref.height === canvas.height,
    `${what}: pdftoppm gave ${ref.width}x${ref.height} for a canvas of ${canvas.width}x${canvas.height}`)) return;
  const { width, height } = canvas;
  let equal = 0;
  for (let i = 0; i < width * height; i++) if (Math.abs(canvas.gray[i] - ref.gray[i]) <= 48) equal++;
  const darkNear = (img, x, y) => {
    for (let dy = -1; dy <= 1; dy++) {
      for (let dx = -1; dx <= 1; dx++) {
        const xx = x + dx, yy = y + dy;
        if (xx >= 0 && yy >= 0 && xx < width && yy < height && img[yy * width + xx] < 160) return true;
      }
    }
    return false;
  };
  const cover = (a, b) => {
    let dark = 0, met = 0;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        if (a[y * width + x] >= 96) continue;
        dark++;
        if (darkNear(b, x, y)) met++;
      }
    }
    return { dark, share: dark ? met / dark : 0 };
  };
  const refInk = cover(ref.gray, canvas.gray);
  const drawnInk = cover(canvas.gray, ref.gray);
  const share = equal / (width * height);
  console.log(`${what}: ${width}x${height} px, ${(100 * share).toFixed(1)}% of pixels equal, ` +
    `${(100 * refInk.share).toFixed(1)}% of pdftoppm's ${refInk.dark} dark pixels drawn, ` +
    `${(100 * drawnInk.share).toFixed(1)}% of the ${drawnInk.dark} drawn dark pixels in pdftoppm's`);
  check(share >= 0.97, `${what}: only ${(100 * share).toFixed(1)}% of the pixels equal pdftoppm's`);
  check(refInk.dark > 0 && refInk.share >= 0.9, `${what}: ${(100 * refInk.share).toFixed(1)}% of pdftoppm's dark pixels drawn`);
  check(drawnInk.share >= 0.9, `${what}: ${(100 * drawnInk.share).toFixed(1)}% of the drawn dark pixels are pdftoppm's`);
}

// The drawn page fills the width of its place and is drawn at the device's pixel ratio.
async function fitCheck(page, what, ratio) {
  const m = await page.evaluate(() => {
    const view = document.querySelector(".pageview");
    const sheet = view.querySelector(".pageview-sheet");
    const canvas = view.querySelector("canvas");
    const box = canvas.getBoundingClientRect();
    return { view: view.clientWidth, sheet: sheet.getBoundingClientRect().width, canvas: canvas.width,
      shown: box.width, visible: box.top < innerHeight && box.bottom > 0 && box.width > 0, frames: document.querySelectorAll("iframe.pdf").length };
  });
  check(m.frames === 0, `${what}: the PDF frame is still there`);
  check(m.visible, `${what}: the drawn page is not on the screen`);
  check(Math.abs(m.sheet - m.view) <= 1, `${what}: the page is ${m.sheet} px wide in a place of ${m.view} px`);
  check(Math.abs(m.canvas - Math.floor(m.shown * ratio)) <= 1,
    `${what}: the canvas has ${m.canvas} pixels across for ${m.shown} px at a pixel ratio of ${ratio}`);
}

const axeReport = [];
async function axeCheck(page, where) {
  if (page.url().startsWith(http) && !(await page.evaluate(() => !!window.axe))) {
    await page.addScriptTag({ url: http + "axe.min.js" });
  }
  const violations = await page.evaluate(async (source) => {
    if (!window.axe) (0, eval)(source);
    const result = await window.axe.run(document, { iframes: false, resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length, target: v.nodes[0]?.target }));
  }, axeSource);
  const bad = violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  axeReport.push({ where, violations });
  check(bad.length === 0, `${where}: axe-core: ${JSON.stringify(bad)}`);
}

// Text of the drawn page: a mouse drag over its first line selects it, and the browser's find
// finds a word of it in the page.
async function textCheck(page, what, words) {
  const span = page.locator(".pageview .textLayer span").filter({ hasText: words[0] }).first();
  const box = await span.boundingBox();
  if (!check(box, `${what}: no text in the page with "${words[0]}"`)) return;
  await page.mouse.move(box.x + 1, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width - 1, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  const selected = await page.evaluate(() => String(getSelection()));
  check(selected.includes(words[0]), `${what}: a drag over "${words[0]}" selected "${selected}"`);
  await page.keyboard.press("Control+C");
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(copied.includes(words[0]), `${what}: Ctrl+C copied "${copied}"`);
  const found = await page.evaluate((word) => {
    getSelection().removeAllRanges();
    const hit = window.find(word, true, false, true);
    const node = getSelection().anchorNode;
    return hit && !!node && !!node.parentElement?.closest(".textLayer");
  }, words[1]);
  check(found, `${what}: find did not find "${words[1]}" in the drawn page`);
}

// What the page's policy refused, kept by an init script (which the policy does not govern).
// Without a viewer Chromium reports a frame-src refusal with no address for the PDF frame
// itself, before the script replaces it (a page with nothing but such a frame gets it too):
// that one is the browser's, not the page view's.
function watchPolicy() {
  window.__refused = [];
  document.addEventListener("securitypolicyviolation", (e) => {
    if (e.violatedDirective === "frame-src" && !e.blockedURI) return;
    window.__refused.push(`${e.violatedDirective} ${e.blockedURI} (${e.sourceFile}:${e.lineNumber})`);
  });
}
async function policyCheck(page, what) {
  const refused = await page.evaluate(() => window.__refused ?? ["no watch"]);
  check(refused.length === 0, `${what}: the policy refused ${refused.join(", ")}`);
}

// A browser without a PDF viewer: Chromium with its setting to download PDFs on.
async function withoutViewer(options) {
  const profile = mkdtempSync(path.join(work, "profile-"));
  mkdirSync(path.join(profile, "Default"));
  writeFileSync(path.join(profile, "Default", "Preferences"),
    JSON.stringify({ plugins: { always_open_pdf_externally: true } }));
  return chromium.launchPersistentContext(profile, { executablePath, headless: true, acceptDownloads: false,
    permissions: ["clipboard-read", "clipboard-write"],
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    ...options });
}

const sizes = [];
// The files of the page view, which only a browser without a viewer may ask for.
const PAGE_VIEW = /\/assets\/(pageview\.|pdfjs\/)/;
const sum = (list) => list.reduce((n, r) => n + r.bytes, 0);
const widths = [
  { name: "1280 px", viewport: { width: 1280, height: 900 }, deviceScaleFactor: 1 },
  { name: "390 px", viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
];
const browser = await chromium.launch({ executablePath, headless: true,
  args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"] });
try {
  for (const size of widths) {
    const { name, ...options } = size;
    const context = await withoutViewer(options);
    await context.route("https://example.org/**", (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: "<title>outside</title>" }));
    await context.addInitScript(watchPolicy);
    const page = context.pages()[0] ?? (await context.newPage());
    const errors = [];
    page.on("pageerror", (e) => errors.push(`script error on ${page.url()}: ${e.message}`));
    check(!(await page.evaluate(() => navigator.pdfViewerEnabled)), `${name}: the PDF viewer is still on`);

    // The example, reading and contents views of page 3.
    for (const view of ["pg_0003.html", "pg_0003.toc.html"]) {
      const what = `${name}, no viewer, example ${view}`;
      served = [];
      await page.goto(http + "example/" + view);
      if (await drawn(page, what)) {
        await fitCheck(page, what, options.deviceScaleFactor);
        check(!(await page.locator(".fallback .keys").isVisible()), `${what}: the line on Tab out of the browser's viewer is shown`);
        await pixelCheck(page, path.join(sites.example, "pg_0003.pdf"), what);
        await textCheck(page, what, ["Zones", "splash"]);
        await policyCheck(page, what);
        await axeCheck(page, what);
        await page.screenshot({ path: path.join(work, `${name.replace(" ", "")}-${view}.png`) });
      }
      await page.waitForLoadState("load");
      const pdfs = served.filter((r) => r.name.endsWith(".pdf")).length;
      check(pdfs === 1, `${what}: the page's PDF was fetched ${pdfs} times`);
      sizes.push({ what, bytes: sum(served), view: sum(served.filter((r) => PAGE_VIEW.test(r.name))), pdf: pdfs });
      // A narrower window (a phone turned, a window resized): the page is drawn again to fit.
      if (view === "pg_0003.html" && (await page.$(DRAWN))) {
        const before = await page.evaluate(() => document.querySelector(".pageview canvas").width);
        await page.setViewportSize({ width: Math.round(options.viewport.width * 0.7), height: options.viewport.height });
        await eventually(() => page.evaluate((w) => document.querySelector(".pageview canvas").width !== w, before),
          `${what}: the page drawn again after the window narrowed`);
        await fitCheck(page, `${what}, narrowed`, options.deviceScaleFactor);
        await pixelCheck(page, path.join(sites.example, "pg_0003.pdf"), `${what}, narrowed`);
        await page.setViewportSize(options.viewport);
      }
    }

    // The links: page 1 to page 3 in both views, page 2 to the web.
    for (const [view, target] of [["pg_0001.html", "pg_0003.html"], ["pg_0001.toc.html", "pg_0003.toc.html"]]) {
      const what = `${name}, no viewer, links ${view}`;
      await page.goto(http + "links/" + view);
      if (!(await drawn(page, what))) continue;
      await pixelCheck(page, path.join(sites.links, "pg_0001.pdf"), what);
      const link = page.locator(".pageview-links a");
      check((await link.count()) === 1 && (await link.getAttribute("href")) === target,
        `${what}: the link leads to ${await link.first().getAttribute("href")}, not ${target}`);
      await axeCheck(page, what);
      await page.screenshot({ path: path.join(work, `${name.replace(" ", "")}-links-${view}.png`) });
      await link.first().click();
      await eventually(() => page.url() === http + "links/" + target, `${what}: ${target} after the click (at ${page.url()})`);
      await drawn(page, `${what}, after the click`);
    }
    {
      const what = `${name}, no viewer, links pg_0002.html`;
      await page.goto(http + "links/pg_0002.html");
      if (await drawn(page, what)) {
        const link = page.locator(".pageview-links a");
        check((await link.getAttribute("href")) === "https://example.org/shore" && !(await link.getAttribute("target")),
          `${what}: the web link is ${await link.evaluate((a) => a.outerHTML)}`);
        await link.click();
        await eventually(() => page.url() === "https://example.org/shore", `${what}: the web page (at ${page.url()})`);
      }
    }

    // The arrow keys after a click into the drawn page, in the generated book.
    {
      const what = `${name}, no viewer, book pg_1999.html`;
      await page.goto(http + "book/pg_1999.html");
      if (await drawn(page, what)) {
        await pixelCheck(page, path.join(sites.book, "pg_1999.pdf"), what);
        await page.locator(".pageview .textLayer span").first().click();
        await page.keyboard.press("ArrowRight");
        await eventually(() => page.url() === http + "book/pg_2000.html", `${what}: ArrowRight to page 2,000 (at ${page.url()})`);
        await drawn(page, `${what}, page 2,000`);
        await page.locator(".pageview-sheet").click({ position: { x: 4, y: 4 } });
        await page.keyboard.press("ArrowLeft");
        await eventually(() => page.url() === http + "book/pg_1999.html", `${what}: ArrowLeft to page 1,999 (at ${page.url()})`);
        await drawn(page, `${what}, back at page 1,999`);
      }
    }

    // From file://: the message and the PDF's link.
    for (const view of ["pg_0003.html", "pg_0003.toc.html"]) {
      const what = `${name}, no viewer, file:// ${view}`;
      await page.goto(pathToFileURL(path.join(sites.example, view)).href);
      const note = page.locator("main .pageview-note");
      await note.waitFor({ timeout: 10000 });
      const text = await note.innerText();
      check(/cannot draw the page here/.test(text), `${what}: the note says "${text}"`);
      check((await note.locator("a").getAttribute("href")) === "pg_0003.pdf", `${what}: the note's link`);
      check((await page.locator("iframe.pdf").count()) === 0, `${what}: the empty PDF frame is still there`);
      await axeCheck(page, what);
      await page.screenshot({ path: path.join(work, `${name.replace(" ", "")}-file-${view}.png`) });
    }
    check(errors.length === 0, `${name}: ${errors.join("; ")}`);
    await context.close();

    // With the viewer: nothing of the page view is asked for.
    const withViewer = await browser.newContext(options);
    const viewerPage = await withViewer.newPage();
    for (const view of ["pg_0003.html", "pg_0003.toc.html"]) {
      const what = `${name}, viewer on, example ${view}`;
      served = [];
      await viewerPage.goto(http + "example/" + view);
      await viewerPage.waitForLoadState("load");
      check(await viewerPage.evaluate(() => navigator.pdfViewerEnabled), `${what}: no PDF viewer`);
      await eventually(() => viewerPage.frames().some((f) => f.url().startsWith("chrome-extension:")), `${what}: the PDF viewer`);
      check((await viewerPage.locator("iframe.pdf").count()) === 1 && (await viewerPage.locator(".pageview").count()) === 0,
        `${what}: the frame is replaced`);
      check(await viewerPage.locator(".fallback .keys").isVisible(), `${what}: the line on Tab out of the viewer is not shown`);
      const asked = served.filter((r) => PAGE_VIEW.test(r.name));
      check(asked.length === 0, `${what}: asked for ${asked.map((r) => r.name).join(", ")}`);
      const pdfs = served.filter((r) => r.name.endsWith(".pdf")).length;
      check(pdfs === 1, `${what}: the page's PDF was fetched ${pdfs} times`);
      sizes.push({ what, bytes: sum(served), view: sum(asked), pdf: pdfs });
    }
    await withViewer.close();

    // Without scripts the frame stands as written, and shows the page.
    const noScript = await browser.newContext({ ...options, javaScriptEnabled: false });
    const bare = await noScript.newPage();
    for (const view of ["pg_0003.html", "pg_0003.toc.html"]) {
      const what = `${name}, no script, example ${view}`;
      served = [];
      await bare.goto(http + "example/" + view);
      await bare.waitForLoadState("load");
      await eventually(() => bare.frames().some((f) => f.url().startsWith("chrome-extension:")), `${what}: the PDF viewer`);
      const frame = bare.locator("main iframe.pdf");
      check((await frame.count()) === 1 && (await frame.getAttribute("src")) === "pg_0003.pdf#toolbar=0&navpanes=0&view=Fit",
        `${what}: the page's frame is not there as written`);
      const box = await frame.boundingBox();
      check(box && box.width >= options.viewport.width * 0.5 && box.height >= 200, `${what}: the frame is ${JSON.stringify(box)}`);
      const pdfs = served.filter((r) => r.name.endsWith(".pdf")).length;
      check(pdfs === 1, `${what}: the page's PDF was fetched ${pdfs} times`);
      sizes.push({ what, bytes: sum(served), view: 0, pdf: pdfs });
    }
    await noScript.close();
  }

  // A browser from before navigator.pdfViewerEnabled: its viewer shows in navigator.mimeTypes.
  const older = () => Object.defineProperty(Navigator.prototype, "pdfViewerEnabled", { get: () => undefined });
  for (const viewer of [false, true]) {
    const what = `older browser, ${viewer ? "viewer on" : "no viewer"}, example pg_0003.html`;
    const context = viewer ? await browser.newContext() : await withoutViewer({});
    await context.addInitScript(older);
    const page = context.pages()[0] ?? (await context.newPage());
    served = [];
    await page.goto(http + "example/pg_0003.html");
    await page.waitForLoadState("load");
    const seen = await page.evaluate(() => ({ enabled: typeof navigator.pdfViewerEnabled, pdf: !!navigator.mimeTypes.namedItem("application/pdf") }));
    check(seen.enabled === "undefined" && seen.pdf === viewer, `${what}: the browser shows ${JSON.stringify(seen)}`);
    if (viewer) {
      await eventually(() => page.frames().some((f) => f.url().startsWith("chrome-extension:")), `${what}: the PDF viewer`);
      check(served.filter((r) => PAGE_VIEW.test(r.name)).length === 0, `${what}: the page view was loaded`);
    } else {
      await drawn(page, what);
    }
    await context.close();
  }

  // Which links of a page become links of the view, and where they lead.
  const context = await withoutViewer({});
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(http + "example/pg_0001.html");
  const cases = [
    ["pg_0003.html", ".html", "pg_0003.html"],
    ["pg_0003.html", ".toc.html", "pg_0003.toc.html"],
    ["./pg_0012.html", ".html", "pg_0012.html"],
    ["https://example.org/book/pg_0003.html", ".toc.html", "https://example.org/book/pg_0003.html"],
    ["https://example.org/shore", ".html", "https://example.org/shore"],
    ["mailto:a@example.org", ".html", "mailto:a@example.org"],
    ["javascript:alert(1)", ".html", ""],
    ["JavaScript:alert(1)", ".html", ""],
    ["file:///etc/passwd", ".html", ""],
    ["pg_12.html", ".html", ""],
    ["pg_0003.html#x", ".html", ""],
    ["../pg_0003.html", ".html", ""],
  ];
  const got = await page.evaluate(async (list) => {
    const { linkTarget } = await import(new URL("assets/pageview.js", document.baseURI).href);
    return list.map(([uri, suffix]) => linkTarget(uri, suffix));
  }, cases);
  cases.forEach(([uri, suffix, want], i) => check(got[i] === want, `link ${uri} in a ${suffix} view: ${got[i]}, not ${want}`));
  await context.close();
} catch (e) {
  failures.push(`stopped: ${e.stack ?? e}`);
} finally {
  await browser.close();
  server.close();
}

for (const s of sizes) {
  console.log(`loaded: ${s.what}: ${s.bytes} bytes, of which the page view ${s.view}; the page's PDF ${s.pdf} time(s)`);
}
for (const a of axeReport) {
  for (const v of a.violations) console.log(`axe: ${a.where}: ${v.id} (${v.impact}, ${v.nodes})`);
}
if (failures.length) {
  for (const f of failures) console.error(`FAIL: ${f}`);
  console.log(`0 passed, ${failures.length} failed`);
  process.exit(1);
}
console.log("page view: all checks passed");

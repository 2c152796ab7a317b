// The C key of a reading view pressed while its contents frame still loads (a slow host, a
// large table of contents): once the frame's script has run, the focus is on the marked
// bookmark, as when C comes later. The example site is served on the loopback address, and
// the script of the contents frame's document (toc.html) is held back until C has been
// pressed.
// Usage: node contents-loading.test.mjs --cmake C --daverova D --source S --skin K --work W
import path from "node:path";
import { layOutSite, parseArgs } from "../site/site-tools.mjs";
import { browserTools, check, eventually, finish, launch, serve } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2), ["cmake", "daverova", "skin", "source", "work"]);
const tools = await browserTools({ executablePath: args.chromium });
const site = path.join(path.resolve(args.work), "site");
layOutSite({ cmake: args.cmake, daverova: path.resolve(args.daverova), source: args.source,
  skin: path.resolve(args.skin), siteDir: site, fullPdf: "tide-pools.pdf" });

let release;
let asked = false;
const held = new Promise((resolve) => { release = resolve; });
const server = await serve(site, {
  // Not kept by the browser: the frame asks for the script the view has loaded already.
  headers: { "cache-control": "no-store" },
  hold: (name, request) => {
    if (name !== "/assets/daverova.js" || !/\/toc\.html$/.test(request.headers.referer ?? "")) return null;
    asked = true;
    return held;
  },
});
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launch(tools);
const report = [];
const problems = [];
try {
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  // The contents frame's script starts while the window does not have the system's focus
  // (a busy machine's headless browser, a reader gone to another window): it finds no focus
  // of its own to pass on to the mark, and only the call made again when it says it is ready
  // puts the focus there.
  await context.addInitScript(() => {
    if (/\/toc\.html$/.test(location.pathname)) Document.prototype.hasFocus = () => false;
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${origin}/pg_0005.toc.html`, { waitUntil: "domcontentloaded" });
  // The view's own script has run (its bar says which page) and the contents are asked for.
  const bar = page.frameLocator("iframe.bar");
  await eventually(async () => /5/.test(await bar.locator(".label").textContent({ timeout: 1000 })) && asked,
    "the view shown, its contents' script asked for");
  const contentsFrame = () => page.frames().find((f) => /\/toc\.html#pg_0005$/.test(f.url()));
  const contentsReady = async () => {
    const frame = contentsFrame();
    return !!frame && (await frame.evaluate(() => performance.getEntriesByName("daverova-contents-ready").length > 0));
  };
  check(!(await contentsReady()), "the contents frame's script ran before it was sent");
  await eventually(() => page.evaluate(() => document.readyState !== "loading"), "the view's own script");
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press("c");
  report.push("C pressed while the contents frame loads");
  release();
  await eventually(contentsReady, "the contents frame's script run");
  let last;
  await eventually(async () => {
    const frame = contentsFrame();
    if (!frame) return false;
    last = await frame.evaluate(() => {
      const mark = document.querySelector("div.toc a[aria-current]");
      return { mark: mark?.textContent ?? null, onMark: !!mark && document.activeElement === mark,
        active: document.activeElement?.tagName };
    });
    const framed = await page.evaluate(() => !!document.activeElement?.matches?.("iframe[data-contents]"));
    return last.onMark && framed;
  }, "the focus on the marked bookmark after C").catch((e) => {
    throw new Error(`${e.message}; contents frame: ${JSON.stringify(last)}`);
  });
  report.push(`the focus is on the mark "${last.mark}"`);
  check(errors.length === 0, `script errors: ${errors.join("; ")}`);
} catch (e) {
  problems.push(e.message);
} finally {
  release();
  await browser.close();
  server.close();
}
finish("contents-loading", report, problems);

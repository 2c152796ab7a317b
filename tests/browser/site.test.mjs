// Drives the example site in headless Chromium (Debian's /usr/bin/chromium through
// playwright-core): entry page, start reading, next and previous, the page label and the URL,
// no previous page on page 1 and no next page on the last, the contents view and a bookmark,
// the preview pane of the contents twin, the arrow keys, and the whole-PDF link with and
// without a first argument. Screenshots go to <work>/screenshots.
// Usage: node site.test.mjs --cmake C --daverova D --source S --work W [--chromium path]
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { layOutSite, parseArgs } from "../site/site-tools.mjs";

const args = parseArgs(process.argv.slice(2), ["cmake", "daverova", "source", "work"]);
const executablePath = args.chromium ?? "/usr/bin/chromium";

// Without the browser or the driver the test cannot run. On a developer's machine that is a
// skip (exit status 77); under CI, whose .ci/run installs both, it is a failure.
function missing(what) {
  console.error(`${what}; .ci/run installs it (npm ci in tests/browser for the driver)`);
  process.exit(process.env.CI ? 1 : 77);
}
if (!existsSync(executablePath)) missing(`no Chromium at ${executablePath}`);
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch (e) {
  missing(`playwright-core is not installed (${e.code ?? e.message})`);
}
const work = path.resolve(args.work);
const shots = path.join(work, "screenshots");
mkdirSync(shots, { recursive: true });

const site = path.join(work, "site");
const bareSite = path.join(work, "site-without-full-pdf");
const tool = { cmake: args.cmake, daverova: path.resolve(args.daverova), source: args.source };
layOutSite({ ...tool, siteDir: site, fullPdf: "tide-pools.pdf" });
layOutSite({ ...tool, siteDir: bareSite, fullPdf: "" });
const url = (dir, name) => pathToFileURL(path.join(dir, name)).href;

function check(condition, text) {
  if (!condition) throw new Error(text);
}

// Polls fn until it returns true; the browser loads frames on its own schedule.
async function eventually(fn, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      if (await fn()) return;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const profile = mkdtempSync(path.join(os.tmpdir(), "daverova-chromium-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath,
  headless: true,
  args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"],
  viewport: { width: 1100, height: 720 },
});
const errors = [];
let failed = false;
try {
  const page = context.pages()[0] ?? (await context.newPage());
  page.on("pageerror", (e) => errors.push(`script error: ${e.message}`));
  // Only the site's own files count; the PDF viewer's internal resources are cut off whenever
  // the page is left while it loads.
  page.on("requestfailed", (r) => {
    if (r.url().startsWith("file:") && r.failure()?.errorText !== "net::ERR_ABORTED") {
      errors.push(`request failed: ${r.url()} (${r.failure()?.errorText})`);
    }
  });

  const bar = () => page.frameLocator("iframe.bar");
  // Waits until the top document is `name` and its header bar shows `label`.
  async function at(name, label) {
    await page.waitForURL((u) => u.href === url(site, name), { timeout: 15000 });
    await eventually(async () => (await bar().locator(".label").textContent({ timeout: 1000 })) === label,
      `label "${label}" on ${name}`);
  }
  async function step(text) {
    console.log(`- ${text}`);
  }

  await step("entry page");
  await page.goto(url(site, "index.html"));
  check((await page.title()) === "A Small Guide to Tide Pools & Rías", `index title is "${await page.title()}"`);
  const body = page.frameLocator("iframe.body");
  await eventually(async () => (await body.locator("h1").textContent({ timeout: 1000 })) === "A Small Guide to Tide Pools & Rías", "title on the entry page");
  check((await body.locator(".toc a").count()) === 15, "the entry page lists the 15 bookmarks");
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(shots, "index.png") });

  await step("start reading, then next and previous");
  await body.getByRole("link", { name: "Start reading" }).click();
  await at("pg_0001.html", "Page 1");
  check((await page.title()) === "Page 1 · A Small Guide to Tide Pools & Rías", `page 1 title is "${await page.title()}"`);
  check((await bar().locator('a[rel~="prev"]').count()) === 0, "page 1 has a previous link");
  check((await bar().getByRole("link", { name: "Previous" }).count()) === 0, "page 1 has a link named Previous");
  check((await bar().getByRole("link", { name: "First" }).count()) === 0, "page 1 links to the first page");
  check((await page.locator("iframe.pdf").getAttribute("src")).split("#")[0] === "pg_0001.pdf", "page 1 shows pg_0001.pdf");
  await bar().getByRole("link", { name: "Next" }).click();
  await at("pg_0002.html", "Page 2");
  await bar().getByRole("link", { name: "Next" }).click();
  await at("pg_0003.html", "Page 3");
  await bar().getByRole("link", { name: "Previous" }).click();
  await at("pg_0002.html", "Page 2");
  await bar().getByRole("link", { name: "First" }).click();
  await at("pg_0001.html", "Page 1");

  await step("arrow keys");
  // On page 1 the left arrow key must not leave the page: had it opened a page 0, there would
  // be no script there and the right arrow key would not bring us to page 2.
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowRight");
  await at("pg_0002.html", "Page 2");
  await page.keyboard.press("ArrowRight");
  await at("pg_0003.html", "Page 3");
  await page.keyboard.press("ArrowLeft");
  await at("pg_0002.html", "Page 2");

  await step("last page");
  await bar().getByRole("link", { name: "Last" }).click();
  await at("pg_0010.html", "Page 10");
  check((await bar().locator('a[rel~="next"]').count()) === 0, "the last page has a next link");
  check((await bar().getByRole("link", { name: "Next" }).count()) === 0, "the last page has a link named Next");
  check((await bar().getByRole("link", { name: "Last" }).count()) === 0, "the last page links to the last page");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowLeft");
  await at("pg_0009.html", "Page 9");

  await step("reading view screenshot");
  await page.goto(url(site, "pg_0003.html"));
  await at("pg_0003.html", "Page 3");
  await eventually(async () => page.frames().some((f) => f.url().split("#")[0] === url(site, "pg_0003.pdf")),
    "the frame of pg_0003.pdf");
  await page.mouse.move(1, 700); // no hover highlight in the picture
  await page.waitForTimeout(1500); // the PDF viewer draws after the frame has loaded
  await page.screenshot({ path: path.join(shots, "reading-view.png") });

  await step("contents view and a bookmark");
  await bar().getByRole("link", { name: "Contents view" }).click();
  await at("pg_0003.toc.html", "Page 3");
  const toc = page.frameLocator("iframe.toc");
  check((await toc.locator(".toc a").count()) === 15, "the contents view lists the 15 bookmarks");
  await toc.getByRole("link", { name: "2.2.1 Shore Crabs" }).click();
  await at("pg_0007.toc.html", "Page 7");
  check((await page.locator("iframe.pdf").getAttribute("src")).split("#")[0] === "pg_0007.pdf", "the bookmark shows pg_0007.pdf");
  await page.keyboard.press("ArrowRight");
  await at("pg_0008.toc.html", "Page 8");
  await bar().getByRole("link", { name: "Previous" }).click();
  await at("pg_0007.toc.html", "Page 7");
  await page.mouse.move(1, 700);
  await page.waitForTimeout(1500);
  await page.screenshot({ path: path.join(shots, "contents-view.png") });
  await bar().getByRole("link", { name: "Reading view" }).click();
  await at("pg_0007.html", "Page 7");

  await step("contents twin of the entry page and its preview pane");
  await page.goto(url(site, "index.toc.html"));
  const twin = page.frameLocator("iframe.body");
  await twin.getByRole("link", { name: "1.2 Tides" }).click();
  const preview = twin.frameLocator('iframe[name="side"]');
  await eventually(async () => (await preview.locator("h1").textContent({ timeout: 1000 })) === "Page 4", "preview of page 4");
  check(page.url() === url(site, "index.toc.html"), "a bookmark of the preview pane left the contents twin");
  await page.waitForTimeout(1500);
  await page.screenshot({ path: path.join(shots, "contents-preview.png") });
  await preview.getByRole("link", { name: "Read from here" }).click();
  await at("pg_0004.html", "Page 4");

  await step("whole-PDF link with and without a first argument");
  const whole = () => bar().getByRole("link", { name: "Whole PDF" });
  check((await whole().getAttribute("href")) === "tide-pools.pdf", "whole-PDF link with a first argument");
  check(await whole().isVisible(), "whole-PDF link hidden although given");
  await page.goto(url(bareSite, "pg_0004.html"));
  await eventually(async () => (await bar().locator(".label").textContent({ timeout: 1000 })) === "Page 4", "page 4 without a first argument");
  check((await bar().locator("a", { hasText: "Whole PDF" }).count()) === 1, "the bare site has the whole-PDF link in its markup");
  check(!(await bar().locator("a", { hasText: "Whole PDF" }).isVisible()), "the empty whole-PDF link is shown");

  await step("phone width");
  await page.setViewportSize({ width: 320, height: 640 });
  for (const name of ["pg_0010.html", "pg_0010.toc.html"]) {
    await page.goto(url(site, name));
    await at(name, "Page 10");
    const fits = await bar().locator("body").evaluate((b) => b.scrollHeight <= b.clientHeight && b.scrollWidth <= b.clientWidth);
    check(fits, `the header bar of ${name} overflows at phone width`);
    const box = await bar().locator(".label").boundingBox();
    check(box && box.x >= 0 && box.x + box.width <= 320, `the page label of ${name} is cut off at phone width`);
  }
  await page.goto(url(site, "pg_0005.html"));
  await at("pg_0005.html", "Page 5");
  await page.waitForTimeout(1500);
  await page.screenshot({ path: path.join(shots, "phone-reading-view.png") });

  check(errors.length === 0, errors.join("\n"));
  console.log(`browser test passed; screenshots in ${shots}`);
} catch (e) {
  failed = true;
  console.error(`browser test FAILED: ${e.stack ?? e}`);
  if (errors.length) console.error(errors.join("\n"));
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);

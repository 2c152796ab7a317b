// The site daverova-site makes, in headless Chromium (Debian's /usr/bin/chromium through
// playwright-core), from file:// and over HTTP from a strict static host: a loopback server
// that sends "X-Content-Type-Options: nosniff" with every file, knows the types of .html,
// .pdf, .js and .css only (everything else is application/octet-stream) and applies the
// site's own _headers file, as Netlify and Cloudflare Pages do. In each:
//  - the script runs (the title bar's label reads "Page 3 of 10", the go-to field is shown);
//  - the search field appears (the search index loads) and a query finds a page;
//  - the whole-PDF link opens the whole PDF of the site, at the page;
//  - no request fails and no script error is raised.
// Usage: node site-browser.test.mjs --site-tool T --source S --work W [--chromium path]
import { existsSync, readFileSync, rmSync, mkdirSync, statSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { runOk } from "../support/processes.mjs";
import { browserTools, launch } from "../browser/harness.mjs";

const args = {};
const argv = process.argv.slice(2);
for (let i = 0; i + 1 < argv.length; i += 2) args[argv[i].replace(/^--/, "").replace(/-/g, "_")] = argv[i + 1];
for (const need of ["site_tool", "source", "work"]) {
  if (!args[need]) throw new Error(`missing --${need.replace(/_/g, "-")}`);
}
// The browser tests' harness and packages, in tests/browser.
const tools = await browserTools({ executablePath: args.chromium });

const work = path.resolve(args.work);
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
const site = path.join(work, "site");
const book = path.join(args.source, "examples", "tide-pools.pdf");
runOk(args.site_tool, [book, site]);
const withSearch = existsSync(path.join(site, "search", "meta.js"));

// The strict host.
const types = { ".html": "text/html; charset=utf-8", ".pdf": "application/pdf", ".js": "text/javascript",
  ".css": "text/css" };
const rules = new Map();
if (existsSync(path.join(site, "_headers"))) {
  let current = null;
  for (const line of readFileSync(path.join(site, "_headers"), "utf8").split("\n")) {
    if (line.startsWith("#") || line.trim() === "") continue;
    if (!/^\s/.test(line)) {
      current = line.trim();
      rules.set(current, {});
    } else if (current) {
      const at = line.indexOf(":");
      rules.get(current)[line.slice(0, at).trim().toLowerCase()] = line.slice(at + 1).trim();
    }
  }
}
const served = [];
const server = createServer((request, response) => {
  const url = new URL(request.url, "http://x");
  let name = decodeURIComponent(url.pathname).replace(/^\/+/, "");
  if (name === "" || name.endsWith("/")) name += "index.html";
  const file = path.join(site, name);
  if (!file.startsWith(site + path.sep) || !existsSync(file) || !statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  const headers = { "x-content-type-options": "nosniff",
    "content-type": types[path.extname(file)] ?? "application/octet-stream",
    ...(rules.get("/" + name) ?? {}) };
  served.push(name);
  response.writeHead(200, headers);
  response.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const bases = [["file://", pathToFileURL(site).href + "/"], ["http", `http://127.0.0.1:${server.address().port}/`]];

const browser = await launch(tools);
const found = [];
let failures = 0;
try {
  for (const [where, base] of bases) {
    const context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (e) => problems.push(`script error: ${e.message}`));
    page.on("requestfailed", (r) => {
      // The PDF viewer's own frames are not the site's.
      if (!r.url().startsWith("chrome-extension:")) problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`);
    });
    page.on("response", (r) => {
      // A browser asks for /favicon.ico of its own accord; the site has none.
      if (r.status() >= 400 && !r.url().endsWith("/favicon.ico")) problems.push(`${r.status()}: ${r.url()}`);
    });
    page.on("console", (m) => {
      if (m.type() === "error" && !/status of 404/.test(m.text())) problems.push(`console: ${m.text()}`);
    });
    await page.goto(base + "pg_0003.html");
    const bar = page.frameLocator("iframe.bar");
    await bar.locator(".label").filter({ hasText: "of 10" }).waitFor({ timeout: 10000 });
    const label = (await bar.locator(".label").first().textContent()).trim();
    if (!/page 3 of 10/i.test(label)) problems.push(`label: ${label}`);
    if (await bar.locator("form.goto").getAttribute("hidden") !== null) problems.push("the go-to field is hidden: no script");
    if (withSearch) {
      const field = bar.locator("#search-field");
      await field.waitFor({ timeout: 10000 });
      await field.pressSequentially("tide");
      // On a loaded machine (the sanitizer builds' run, fifteen tests at once) the first query's
      // five files took longer than 10 s once.
      await bar.locator(".search-panel li a[href*='pg_']").first().waitFor({ timeout: 30000 });
      const count = await bar.locator("#search-count").textContent();
      if (!/pages? found/.test(count)) problems.push(`search: "${count}"`);
      found.push(`${where}: the search for "tide": ${count}`);
    }
    const whole = await bar.locator("a.whole").getAttribute("href");
    if (!/^tide-pools\.pdf#page=3$/.test(whole)) problems.push(`whole-PDF link: ${whole}`);
    const target = new URL(whole, base + "pg_0003.head.html");
    target.hash = "";
    let bytes;
    if (where === "http") {
      const answer = await fetch(target.href);
      if (answer.status !== 200 || answer.headers.get("content-type") !== "application/pdf") {
        problems.push(`whole PDF over http: ${answer.status} ${answer.headers.get("content-type")}`);
      }
      bytes = Buffer.from(await answer.arrayBuffer());
      // A skin of the user's may load daverova's script.include itself: the _headers file
      // gives it its type on such a host, and every rule there names a file of the site.
      for (const name of rules.keys()) {
        if (!existsSync(path.join(site, name))) problems.push(`_headers names no file of the site: ${name}`);
      }
      if (existsSync(path.join(site, "script.include"))) {
        const script = await fetch(new URL("script.include", base).href);
        const type = script.headers.get("content-type") ?? "";
        if (!type.startsWith("text/javascript")) problems.push(`script.include sent as "${type}"`);
      }
    } else {
      bytes = readFileSync(fileURLToPath(target.href));
    }
    if (!bytes.equals(readFileSync(book))) problems.push("the whole-PDF link does not give the PDF");
    if (problems.length) {
      failures += problems.length;
      for (const p of problems) console.error(`FAIL ${where}: ${p}`);
    } else {
      found.push(`${where}: label "${label}", go-to field shown, whole PDF at ${whole}`);
    }
    await context.close();
  }
  // The skin's script, whatever file holds it: daverova's script.include or a file of the
  // skin's own.
  if (!served.some((name) => name === "script.include" || name.endsWith(".js"))) {
    failures++;
    console.error("FAIL: the server never sent a script");
  }
} finally {
  await browser.close();
  server.close();
}
for (const line of found) console.log(line);
if (failures) process.exit(1);
console.log("site-browser: OK");

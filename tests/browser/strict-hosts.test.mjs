// The example site (default skin, with its search index) on a real nginx from Debian on the
// loopback address, with Debian's stock mime.types (which serves script.include as
// application/octet-stream), four times: plain, with X-Content-Type-Options: nosniff, with
// Content-Security-Policy: default-src 'self', and with both. Under each, in headless Chromium
// at 1280 and 390 px: the bar's page label and count, the go-to field, the search and the
// sizes of the frames are what they are on the plain host; no request of the site fails, no
// Content-Security-Policy violation is reported, and axe-core finds no serious or critical
// violation in the bar with its search results open. The site has colours of its own.
// Usage: node strict-hosts.test.mjs --cmake C --daverova D --index I --skin K --source S --work W
//          [--nginx /usr/sbin/nginx] [--chromium path]
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { layOutExample, parseArgs } from "../site/site-tools.mjs";
import { freePort, run, runOk, startServer } from "../support/processes.mjs";
import { browserTools, check, eventually, launch, missing } from "./harness.mjs";

const args = parseArgs(process.argv.slice(2), ["cmake", "daverova", "index", "skin", "source", "work"]);
const nginx = args.nginx ?? "/usr/sbin/nginx";
if (!existsSync(nginx)) missing(`no nginx at ${nginx} (Debian: nginx)`);
if (!existsSync("/etc/nginx/mime.types")) missing("no /etc/nginx/mime.types (Debian: nginx-common)");
const tools = await browserTools({ executablePath: args.chromium, axe: true });

const work = path.resolve(args.work);
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
const site = path.join(work, "site");
// Colours of its own, which reach the bars through the script (a style written into the page
// would be refused under the policy).
const COLOR1 = "#0b5563";
layOutExample({ daverova: path.resolve(args.daverova), source: args.source, siteDir: site, skin: path.resolve(args.skin),
  args: ["tide-pools.pdf", "-color1", COLOR1] });
runOk(path.resolve(args.index), [], { cwd: site });

const CSP = "default-src 'self'";
const HOSTS = [
  { name: "plain", headers: [] },
  { name: "nosniff", headers: [["X-Content-Type-Options", "nosniff"]] },
  { name: "csp", headers: [["Content-Security-Policy", CSP]] },
  { name: "both", headers: [["X-Content-Type-Options", "nosniff"], ["Content-Security-Policy", CSP]] },
];

// Starts nginx with its own prefix folder and a configuration written here; resolves to
// { base, stop } once it answers.
async function startNginx(host) {
  const prefix = path.join(work, `nginx-${host.name}`);
  mkdirSync(path.join(prefix, "logs"), { recursive: true });
  const port = await freePort();
  const conf = path.join(prefix, "nginx.conf");
  const headers = host.headers.map(([k, v]) => `      add_header ${k} "${v}" always;`).join("\n");
  writeFileSync(conf, `daemon off;
master_process off;
worker_processes 1;
error_log ${prefix}/logs/error.log;
pid ${prefix}/nginx.pid;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log off;
  client_body_temp_path ${prefix}/body;
  proxy_temp_path ${prefix}/proxy;
  fastcgi_temp_path ${prefix}/fastcgi;
  uwsgi_temp_path ${prefix}/uwsgi;
  scgi_temp_path ${prefix}/scgi;
  server {
    listen 127.0.0.1:${port};
    root ${site};
    location / {
${headers}
    }
  }
}
`);
  const test = run(nginx, ["-t", "-p", prefix, "-c", conf]);
  check(test.status === 0, `nginx -t for ${host.name}: ${test.stderr}`);
  const base = `http://127.0.0.1:${port}/`;
  const { stop } = await startServer(nginx, ["-p", prefix, "-c", conf], { url: base + "index.html" });
  return { base, stop };
}

// What a reader gets of the reading view of page 4 and the contents view of page 7.
async function stateOf(page, base, width) {
  await page.setViewportSize({ width, height: 800 });
  await page.goto(base + "pg_0004.html", { waitUntil: "domcontentloaded" });
  const barFrame = () => page.frames().find((f) => /\/pg_0004\.head\.html$/.test(f.url()));
  // The script has run in the bar when its go-to field shows; the search when its field is there.
  await eventually(async () => barFrame() && (await barFrame().locator("#search-field").count()) === 1 &&
    (await barFrame().locator("form.goto").isVisible()), `the bar of pg_0004.html with its script and search at ${base}`);
  const bar = barFrame();
  const label = (await bar.locator(".label").textContent()).trim();
  // The bar is sized by the view from what it asks for: wait until it stops changing.
  const sizes = () => page.evaluate(() => [...document.querySelectorAll("iframe")].map((f) => {
    const r = f.getBoundingClientRect();
    return `${f.className} ${Math.round(r.width)}x${Math.round(r.height)}`;
  }).join(", "));
  let before = "";
  await eventually(async () => {
    const now = await sizes();
    const same = now === before;
    before = now;
    return same;
  }, "the frames' sizes to settle");
  const frames = before;
  // In a bar just loaded a fill now and then misses the field: fill until the value holds.
  const search = bar.locator("#search-field");
  await eventually(async () => {
    if ((await search.inputValue()) !== "tide") await search.fill("tide", { timeout: 2000 });
    return /pages? found/.test((await bar.locator("#search-count").textContent()) ?? "");
  }, `search results at ${base}`, 30000);
  const count = (await bar.locator("#search-count").textContent()).trim();
  const first = await bar.locator("#search-panel a").first().getAttribute("href");
  await bar.evaluate(tools.axeSource);
  const axe = await bar.evaluate(async () => (await window.axe.run(document)).violations
    .filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => v.id));
  await page.goto(base + "pg_0007.toc.html", { waitUntil: "domcontentloaded" });
  const toc = () => page.frames().find((f) => /\/toc\.html#pg_0007$/.test(f.url()));
  await eventually(async () => toc() && (await toc().locator("a[aria-current]").count()) === 1, `the marked bookmark of page 7 at ${base}`);
  const marked = (await toc().locator("a[aria-current]").textContent()).trim();
  const tocColour = await page.frames().find((f) => /\.toc\.head\.html$/.test(f.url()))
    .evaluate(() => getComputedStyle(document.body).backgroundColor);
  return { label, frames, count, first, marked, tocColour, axe };
}

const browser = await launch(tools);
const failures = [];
const results = {};
try {
  for (const host of HOSTS) {
    const server = await startNginx(host);
    try {
      // The host is as strict as it should be: its stock types, its headers.
      const include = await fetch(server.base + "script.include");
      const js = await fetch(server.base + "assets/daverova.js");
      const css = await fetch(server.base + "assets/daverova.css");
      check(include.headers.get("content-type") === "application/octet-stream", `${host.name}: script.include is served as ${include.headers.get("content-type")}`);
      check(/javascript/.test(js.headers.get("content-type")) && /^text\/css/.test(css.headers.get("content-type")),
        `${host.name}: the assets come as ${js.headers.get("content-type")} and ${css.headers.get("content-type")}`);
      for (const [k, v] of host.headers) check(js.headers.get(k) === v, `${host.name}: no ${k} header`);

      const context = await browser.newContext();
      const page = await context.newPage();
      const problems = [];
      page.on("console", (m) => {
        if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(`console: ${m.text()}`);
      });
      page.on("pageerror", (e) => problems.push(`script error on ${page.url()}: ${e.message}`));
      page.on("requestfailed", (r) => {
        if (r.url().startsWith(server.base) && r.failure()?.errorText !== "net::ERR_ABORTED") problems.push(`request failed: ${r.url()} (${r.failure()?.errorText})`);
      });
      for (const width of [1280, 390]) {
        const state = await stateOf(page, server.base, width);
        results[`${host.name} ${width}`] = state;
        const plain = results[`plain ${width}`];
        console.log(`${host.name} at ${width} px: ${JSON.stringify(state)}`);
        if (state.axe.length) failures.push(`${host.name} ${width}: axe: ${state.axe.join(", ")}`);
        if (state.tocColour !== "rgb(11, 85, 99)") failures.push(`${host.name} ${width}: the bar's background is ${state.tocColour}, not ${COLOR1}`);
        if (!/ of 10$/.test(state.label)) failures.push(`${host.name} ${width}: the bar's label is "${state.label}" (no count: the script did not run)`);
        if (host.name !== "plain") {
          for (const key of ["label", "frames", "count", "first", "marked", "tocColour"]) {
            if (state[key] !== plain[key]) failures.push(`${host.name} ${width}: ${key} is ${JSON.stringify(state[key])}, on the plain host ${JSON.stringify(plain[key])}`);
          }
        }
      }
      failures.push(...problems.map((p) => `${host.name}: ${p}`));
      await context.close();
    } finally {
      await server.stop();
    }
  }
} finally {
  await browser.close();
}
if (failures.length) {
  console.error(`strict hosts test FAILED:\n  ${failures.join("\n  ")}`);
  process.exit(1);
}
console.log("strict hosts test passed: labels, go-to, search, the marked bookmark, colours and the frames' sizes the same under nosniff and default-src 'self'");

// The search in headless Chromium, served from the loopback address: for QUERIES one-word
// queries (words of the index drawn with a fixed seed) and QUERIES two-word phrases in quotes
// (two words that follow each other on a page, drawn likewise), each on a fresh page load of
// pg_0001.html, the time from the query's last key (its input event) to the results drawn,
// and the bytes of the index loaded (search/meta.js, loaded with the bar, included). With
// --also SITE2 (the same pages, another build) each query runs on both sites in turn. Side by
// side, in the same run, the same words with pdfjs-dist's find controller over the whole PDF
// (loaded first, on its own fresh page; not with "-" for WHOLE_PDF): the time to its first
// match. Medians. With TIMELINE=1 in the environment, each query's line also gives the index
// files it loaded: [name, request start, response end] in ms from the input event. With
// --focus MS the field gets the focus MS milliseconds before the input, as when a reader
// clicks into it and types (0, the default: no focus, the input alone).
//   node bench/search/first-query.mjs SITE_DIR WHOLE_PDF|- [QUERIES] [--chromium PATH] [--also SITE2] [--focus MS]
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const chromiumAt = argv.includes("--chromium") ? argv.splice(argv.indexOf("--chromium"), 2)[1] : "/usr/bin/chromium";
const focusMs = argv.includes("--focus") ? Number(argv.splice(argv.indexOf("--focus"), 2)[1]) : 0;
const also = argv.includes("--also") ? path.resolve(argv.splice(argv.indexOf("--also"), 2)[1]) : null;
const site = path.resolve(argv[0]);
const wholePdf = argv[1] === "-" ? null : path.resolve(argv[1]);
const count = Number(argv[2] ?? 20);
const sites = also ? [["site", site], ["site2", also]] : [["site", site]];

// Words of the index: five letters or more, drawn with a fixed seed.
let seed = 4242;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const script = (file) => {
  let data;
  vm.runInNewContext(readFileSync(file, "utf8"), { daverovaIndex: (d) => { data = d; } });
  return data;
};
const meta = script(path.join(site, "search", "meta.js"));
const folder = path.join(site, "search", meta.generation ?? "");
const vocabulary = [];
for (const f of readdirSync(path.join(folder, "w")).sort()) {
  const list = script(path.join(folder, "w", f)).words;
  // From version 4 on a list of each word and its pages in turn.
  const names = Array.isArray(list) ? list.filter((_, i) => i % 2 === 0) : Object.keys(list);
  for (const w of names) if (/^[a-z]{5,}$/.test(w)) vocabulary.push(w);
}
const words = Array.from({ length: count }, () => vocabulary[Math.floor(random() * vocabulary.length)]);
// Two words of three letters or more that follow each other on a page, in quotes.
const texts = readdirSync(path.join(folder, "t")).sort();
// From version 4 on the texts are written with the codes of codes.js (see the search core).
const codes = meta.version >= 4 ? script(path.join(folder, "codes.js")).codes : null;
const decode = (text) => !codes ? text : text.replace(/\u0080([\s\S])|[\u0081-\u07ff]/g, (m, itself) => itself ?? codes[m.charCodeAt(0) - 0x81] ?? m);
const phrases = [];
while (phrases.length < count) {
  const text = decode(script(path.join(folder, "t", texts[Math.floor(random() * texts.length)])).texts.join(" ")).split(" ");
  const at = Math.floor(random() * Math.max(1, text.length - 1));
  if (/^[a-z]{3,}$/.test(text[at] ?? "") && /^[a-z]{3,}$/.test(text[at + 1] ?? "")) phrases.push(`"${text[at]} ${text[at + 1]}"`);
}

const roots = { "/site/": site, "/site2/": also ?? site, "/pdfjs/": path.join(here, "node_modules", "pdfjs-dist"), "/bench/": here };
const types = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".include": "text/javascript", ".pdf": "application/pdf", ".css": "text/css" };
const server = createServer((req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
  const prefix = Object.keys(roots).find((p) => url.pathname.startsWith(p));
  const file = prefix && path.join(roots[prefix], path.normalize(decodeURIComponent(url.pathname.slice(prefix.length))));
  if (url.pathname === "/whole.pdf") {
    res.writeHead(200, { "content-type": "application/pdf" }).end(readFileSync(wholePdf));
    return;
  }
  if (!file || !file.startsWith(roots[prefix]) || !existsSync(file) || !statSync(file).isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({ executablePath: chromiumAt, headless: true, args: ["--headless", "--disable-gpu", "--no-first-run"] });

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
// One query on a fresh page load of the site under `root`: its time and the index bytes.
async function skinQuery(root, query) {
  const context = await browser.newContext();
  const page = await context.newPage();
  let bytes = 0;
  page.on("response", async (r) => {
    if (r.url().includes(`/${root}/search/`)) bytes += (await r.body().catch(() => Buffer.alloc(0))).length;
  });
  await page.goto(`${base}/${root}/pg_0001.html`, { waitUntil: "domcontentloaded" });
  let bar;
  for (let i = 0; i < 400 && !bar; i++) {
    bar = page.frames().find((f) => /pg_0001\.head\.html$/.test(f.url()));
    if (bar && !(await bar.evaluate(() => !!document.getElementById("search-field")).catch(() => false))) bar = null;
    if (!bar) await page.waitForTimeout(25);
  }
  if (focusMs > 0) {
    await bar.evaluate(() => document.getElementById("search-field").focus());
    await page.waitForTimeout(focusMs);
  }
  const drawn = await bar.evaluate((w) => new Promise((resolve) => {
    const field = document.getElementById("search-field");
    const t0 = performance.now();
    field.value = w;
    field.dispatchEvent(new Event("input", { bubbles: true }));
    const poll = () => {
      const mark = performance.getEntriesByName("daverova-search-drawn").find((m) => m.startTime >= t0);
      if (!mark) return setTimeout(poll, 1);
      const files = performance.getEntriesByType("resource").filter((e) => e.name.includes("/search/") && e.startTime >= t0 - 1);
      resolve({ ms: mark.startTime - t0, files: files.map((e) => [e.name.replace(/.*search\//, ""), +(e.startTime - t0).toFixed(1), +(e.responseEnd - t0).toFixed(1)]) });
    };
    poll();
  }), query);
  await page.waitForTimeout(100); // the last responses counted
  await context.close();
  if (process.env.TIMELINE) console.log(`${root} ${query} ${drawn.ms.toFixed(1)} ms ${JSON.stringify(drawn.files)}`);
  return { ms: drawn.ms, bytes };
}
const skin = {}; // by site and kind
const viewer = [];
for (const [kind, queries] of [["words", words], ["phrases", phrases]]) {
  for (const [n, query] of queries.entries()) {
    const line = [];
    // Each site first in turn.
    for (const [root] of n % 2 ? [...sites].reverse() : sites) {
      const r = await skinQuery(root, query);
      ((skin[root] ??= {})[kind] ??= []).push(r);
      line.push(`${root} ${r.ms.toFixed(1).padStart(7)} ms ${(r.bytes / 1024).toFixed(1).padStart(7)} KB`);
    }
    if (wholePdf && kind === "words") {
      // The viewer: a fresh page that loads the whole PDF, then its find.
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.goto(`${base}/bench/pdfjs-find.html?pdf=/whole.pdf`);
      await page.waitForFunction(() => window.ready === true, null, { timeout: 120000 });
      const found = await page.evaluate((w) => window.find(w), query);
      viewer.push({ query, ms: found.ms, found: found.found, loadMs: await page.evaluate(() => window.loadMs) });
      await context.close();
      line.push(`pdfjs find ${found.ms.toFixed(0).padStart(7)} ms${found.found ? "" : " (not found)"}`);
    }
    console.log(`${query.padEnd(28)} ${line.join("   ")}`);
  }
}
await browser.close();
server.close();
console.log(`queries: ${words.length} one-word queries and ${phrases.length} two-word phrases, each on a fresh page load`);
for (const [root, dir] of sites) {
  for (const kind of ["words", "phrases"]) {
    const list = skin[root][kind];
    console.log(`${root} (${dir}), ${kind}: median ${median(list.map((s) => s.ms)).toFixed(1)} ms from the last key to results drawn (max ${Math.max(...list.map((s) => s.ms)).toFixed(1)} ms); ` +
      `index bytes loaded: median ${(median(list.map((s) => s.bytes)) / 1024).toFixed(1)} KB (max ${(Math.max(...list.map((s) => s.bytes)) / 1024).toFixed(1)} KB)`);
  }
}
if (wholePdf) {
  console.log(`pdfjs-dist find: median ${median(viewer.map((v) => v.ms)).toFixed(0)} ms to the first match (max ${Math.max(...viewer.map((v) => v.ms)).toFixed(0)} ms), ` +
    `after loading the whole PDF (${(statSync(wholePdf).size / 1048576).toFixed(1)} MB; median ${median(viewer.map((v) => v.loadMs)).toFixed(0)} ms)`);
}

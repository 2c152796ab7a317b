// The two quality figures of the search, with the skin's own search core (its part
// skins/default/script/61-search-core.js, as tests/index/search_core.mjs runs it) on an indexed site:
//  - phrases: five consecutive words of a page that stand on that page only, drawn at random
//    (fixed seed), typed as words (the last one then counts as a prefix, as while typing)
//    and in quotes: how often the page comes first;
//  - bookmarks: the words of each bookmark's title (without its section number): how often
//    the bookmark's page is among the first three results.
//   node bench/search/quality.mjs SITE_DIR [PHRASES]
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";
import { loadCore } from "../../tests/index/search_core.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2]);
const wanted = Number(process.argv[3] ?? 200);
const core = loadCore(site);
const meta = await core.ready();

let seed = 12345;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

// Every page's words, from the index's own texts.
const pages = [];
// The texts stand in the folder of the index's generation (search/t before there were any).
const texts = path.join(site, "search", meta.generation ?? "", "t");
// From version 4 on they are written with the codes of codes.js (see the search core).
const codesFile = path.join(texts, "..", "codes.js");
let codes = null;
if (meta.version >= 4) vm.runInNewContext(readFileSync(codesFile, "utf8"), { daverovaIndex: (d) => { codes = d.codes; } });
const decode = (text) => !codes ? text : text.replace(/\u0080([\s\S])|[\u0081-\u07ff]/g, (m, itself) => itself ?? codes[m.charCodeAt(0) - 0x81] ?? m);
for (const f of readdirSync(texts).sort()) {
  let data;
  vm.runInNewContext(readFileSync(path.join(texts, f), "utf8"), { daverovaIndex: (d) => { data = d; } });
  data.texts.forEach((text, i) => { if (text) pages.push({ page: data.first + i, words: core.words(decode(text)) }); });
}
const grams = new Map();
for (const { page, words } of pages) {
  for (let i = 0; i + 5 <= words.length; i++) {
    const g = words.slice(i, i + 5).join(" ");
    const set = grams.get(g) ?? new Set();
    set.add(page);
    grams.set(g, set);
  }
}

let tried = 0, plain = 0, quoted = 0, drawn = 0;
while (tried < wanted && drawn < wanted * 50) {
  drawn++;
  const { page, words } = pages[Math.floor(random() * pages.length)];
  if (words.length < 5) continue;
  const at = Math.floor(random() * (words.length - 4));
  const phrase = words.slice(at, at + 5).join(" ");
  if (grams.get(phrase).size !== 1) continue;
  tried++;
  if ((await core.search(phrase)).results[0]?.page === page) plain++;
  if ((await core.search(`"${phrase}"`)).results[0]?.page === page) quoted++;
}
let marks = 0, found = 0;
for (const [page, , title] of meta.marks) {
  const words = title.replace(/^[\d.]+\s+/, "");
  if (!core.words(words).length) continue;
  marks++;
  const top = (await core.search(words)).results.slice(0, 3).map((r) => r.page);
  if (top.includes(page)) found++;
}
const pct = (a, b) => (b ? ((100 * a) / b).toFixed(1) : "n/a");
console.log(`site: ${site} (${meta.pages} pages)`);
console.log(`phrases of five words found on one page only: ${tried} (of ${drawn} drawn)`);
console.log(`  typed as words, the page first: ${plain} (${pct(plain, tried)} %)`);
console.log(`  in quotes, the page first:      ${quoted} (${pct(quoted, tried)} %)`);
console.log(`bookmark titles: the bookmark's page among the first three: ${found} of ${marks} (${pct(found, marks)} %)`);

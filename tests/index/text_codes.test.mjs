// The texts of an index written with codes, read back by the skin's search: daverova-index
// on six copies of the pdflatex fixture rock-pools.pdf (its words common enough to get codes,
// its accented letters in the codes' range) and spring-tides.pdf; the search core (in
// Node.js) finds phrases of the commonest words on their pages and shows each page's text
// as the page holds it.
// Usage: node text_codes.test.mjs --index I --work W
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import vm from "node:vm";
import { parseArgs } from "../site/site-tools.mjs";
import { runOk } from "../support/processes.mjs";
import { loadCore, makeCore } from "./search_core.mjs";

const args = parseArgs(process.argv.slice(2), ["index", "work"]);
const fixtures = path.join(path.dirname(new URL(import.meta.url).pathname), "fixtures");
const site = path.resolve(args.work, "site");
rmSync(site, { recursive: true, force: true });
mkdirSync(site, { recursive: true });
for (let n = 1; n <= 7; n++) {
  copyFileSync(path.join(fixtures, n === 4 ? "spring-tides.pdf" : "rock-pools.pdf"), path.join(site, `pg_000${n}.pdf`));
}
writeFileSync(path.join(site, "doc_data.txt"), "");
runOk(path.resolve(args.index), [], { cwd: site, quiet: true });
const data = (file) => {
  let d = null;
  vm.runInNewContext(readFileSync(path.join(site, "search", file), "utf8"), { daverovaIndex: (x) => { d = x; } });
  return d;
};

test("the texts are written with codes", () => {
  const meta = data("meta.js");
  assert.equal(meta.version, 4);
  const codes = data(`${meta.generation}/codes.js`).codes;
  for (const common of ["Rock ", "pools ", "the ", "crab"]) assert.ok(codes.includes(common), `${common} in ${codes}`);
  const text = data(`${meta.generation}/t/pg_0001.js`).texts[0];
  assert.match(text, /[\u0081-\u07ff]/, "a code in the text");
  assert.match(text, /\u0080\u00e9/, "é after U+0080");
  assert.doesNotMatch(text, /Rock|pools/);
});

test("phrases of the commonest words are found on their pages", async () => {
  const pages = async (query) => (await loadCore(site).search(query)).results.map((r) => r.page).sort();
  assert.deepEqual(await pages('"rock pools"'), [1, 2, 3, 5, 6, 7]);
  assert.deepEqual(await pages('"the shore crab"'), [1, 2, 3, 5, 6, 7]);
  assert.deepEqual(await pages('"pools rock"'), [1, 2, 3, 5, 6, 7], "the heading runs into the text");
  assert.deepEqual(await pages('"the crab"'), []);
});

test("a snippet shows the page's text as the page holds it", async () => {
  const core = loadCore(site);
  const found = await core.search('"the shore crab"');
  const pieces = await core.snippet(7, found.singles, 1000, found);
  assert.equal(pieces.map((p) => p.text).join(""),
    "1 Rock pools Rock pools at low tide hold anemones, limpets and the shore crab. The caf\u00e9 on the " +
    "\u00c5ngstr\u00f6m quay serves na\u00efve visitors a fine fish soup.");
  assert.deepEqual(pieces.filter((p) => p.mark).map((p) => p.text), ["the", "shore", "crab", "The", "the"]);
});

// The results wait for the words, the snippets for the codes and the texts: the words files
// are asked for first, the codes while they load, before any text.
test("a query asks for its words before the codes, and for the codes before the texts", async () => {
  const asked = [];
  const core = makeCore()((kind, key, file) => {
    asked.push(kind);
    let d = null;
    vm.runInNewContext(readFileSync(path.join(site, file), "utf8"), { daverovaIndex: (x) => { d = x; } });
    return Promise.resolve(d);
  });
  await core.ready();
  const found = await core.search('"rock pools" crab');
  await core.snippet(found.results[0].page, found.singles, 0, found);
  assert.deepEqual(asked.slice(0, 5), ["meta", "words", "words", "words", "codes"]);
  assert.ok(asked.indexOf("codes") < asked.indexOf("text"), asked.join(" "));
});

// A reader who turns to the field gets the codes loaded then, ahead of the query.
test("prepare loads the codes once, and a query after it does not load them again", async () => {
  const asked = [];
  const core = makeCore()((kind, key, file) => {
    asked.push(kind);
    let d = null;
    vm.runInNewContext(readFileSync(path.join(site, file), "utf8"), { daverovaIndex: (x) => { d = x; } });
    return Promise.resolve(d);
  });
  await core.prepare();
  assert.deepEqual(asked, ["meta", "codes"]);
  const found = await core.search("crab");
  await core.snippet(found.results[0].page, found.singles, 0, found);
  assert.deepEqual(asked, ["meta", "codes", "words", "text"]);
});

// The bounds of a query in the skin's search core, and its answers when a newer index
// replaces the one it read: on small indexes written here, in the format daverova-index
// writes (see HACKING.md).
//   node tests/index/search_bounds.test.mjs
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { makeCore } from "./search_core.mjs";

const source = path.join(path.dirname(fileURLToPath(import.meta.url)), "../..");
const make = makeCore();
const fold = readFileSync(path.join(source, "src/index/fold.txt"), "utf8");

// An index of generation `g`: "tide" on pages 1 to 3, "rock" on `rockPages`, "pool" on 2.
function index(g, rockPages) {
  const rock = rockPages.map((p, i) => (i === 0 ? p : p - rockPages[i - 1]).toString(36)).join(",");
  return {
    "search/meta.js": { kind: "meta", version: 2, generation: g, pages: 3, chunk: 2, keys: ["7469", "726f", "706f"],
      marks: [], cover: [-1, -1, -1], unread: [], fold },
    [`search/${g}/w/7469.js`]: { kind: "words", key: "7469", words: { tide: "1,1,1" } },
    [`search/${g}/p/7469.js`]: { kind: "places", key: "7469", places: { tide: "0;0;0" } },
    [`search/${g}/w/726f.js`]: { kind: "words", key: "726f", words: { rock: rock } },
    [`search/${g}/p/726f.js`]: { kind: "places", key: "726f", places: { rock: rockPages.map(() => "1").join(";") } },
    [`search/${g}/w/706f.js`]: { kind: "words", key: "706f", words: { pool: "2" } },
    [`search/${g}/p/706f.js`]: { kind: "places", key: "706f", places: { pool: "2" } },
  };
}

function served(files) {
  const loads = [];
  const core = make((kind, key, file, fresh) => {
    loads.push({ file, fresh: !!fresh });
    return Promise.resolve(files.current[file] ?? null);
  });
  return { core, loads };
}
const pages = async (core, q) => (await core.search(q)).results.map((r) => r.page);

test("a word repeated counts once, and takes one place of the ten words looked for", async () => {
  const { core } = served({ current: index("g-1", [1, 3]) });
  assert.deepEqual(await pages(core, "tide ".repeat(1000)), [1, 2, 3]);
  assert.equal(core.parse("tide ".repeat(1000)).length, 1);
  assert.deepEqual(await pages(core, "tide ".repeat(12) + "pool "), [2]);
  assert.deepEqual(core.parse("tide ".repeat(12) + "pool ").map((t) => t.word), ["tide", "pool"]);
  // The eleventh word is not looked for.
  const words = ["tide", "rock", "pool", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"];
  assert.deepEqual(core.parse(words.join(" ") + " ").map((t) => t.word), words.slice(0, 10));
  assert.equal(core.limits.words, 10);
  // A phrase counts its words, and a phrase repeated counts once.
  assert.deepEqual(core.parse('"tide rock" "tide rock" pool').length, 2);
});

test("the first 200 bytes of a query, whole characters", async () => {
  const { core } = served({ current: index("g-1", [1, 3]) });
  assert.equal(core.limits.bytes, 200);
  // 199 bytes of "x" and then "é" (two bytes): the "é" is cut, not split.
  const terms = core.parse("x".repeat(199) + "\u00e9tide");
  assert.deepEqual(terms.map((t) => t.word), ["x".repeat(199)]);
  // 198 bytes and "rock": cut after "ro", which then ends the query and is a prefix.
  const cut = core.parse("ab ".repeat(66) + "rock");
  assert.deepEqual(cut.map((t) => [t.word, t.prefix]), [["ab", false], ["ro", true]]);
  assert.deepEqual(await pages(core, "ab ".repeat(66) + "rock"), []);
});

test("the last word is a prefix unless the query ends after it", async () => {
  const { core } = served({ current: index("g-1", [1, 3]) });
  assert.deepEqual(await pages(core, "ro"), [1, 3]);
  assert.deepEqual(await pages(core, "ro "), []);
  assert.deepEqual(await pages(core, '"ro"'), []);
});

test("a newer index that replaced the one read: the query starts again from its description, nothing of the older kept", async () => {
  const files = { current: index("g-1", [1, 3]) };
  const { core, loads } = served(files);
  assert.deepEqual(await pages(core, "tide "), [1, 2, 3]);
  // The next run: rock on page 2 only, in a folder of its own, the older one removed.
  files.current = index("g-2", [2]);
  loads.length = 0;
  // "tide" is cached from g-1, "rock" is not: its shard is gone, so both come from g-2.
  assert.deepEqual(await pages(core, "tide rock "), [2]);
  assert.deepEqual(loads.filter((l) => l.file === "search/meta.js"), [{ file: "search/meta.js", fresh: true }]);
  assert.ok(loads.some((l) => l.file === "search/g-2/w/7469.js"), JSON.stringify(loads));
  assert.equal(core.meta().generation, "g-2");
  assert.deepEqual(await pages(core, "tide "), [1, 2, 3]);
});

test("an index whose description names no proper folder is no index", async () => {
  for (const generation of [undefined, "../w", "g-", "g-1/../..", 7]) {
    const files = index("g-1", [1]);
    files["search/meta.js"] = { ...files["search/meta.js"], generation };
    const { core } = served({ current: files });
    await assert.rejects(core.ready(), /no search index/, String(generation));
  }
});

test("a query of many common words has bounded work: places of the pages holding them all only", async () => {
  // 3,000 pages, the ten words on every page a hundred times each.
  const n = 3000;
  const words = ["w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9"];
  const files = {
    "search/meta.js": { kind: "meta", version: 2, generation: "g-1", pages: n, chunk: 2, keys: ["7730", "7731", "7732", "7733", "7734", "7735", "7736", "7737", "7738", "7739"],
      marks: [], cover: new Array(n).fill(-1), unread: [], fold },
  };
  words.forEach((w, i) => {
    const key = "77" + (0x30 + i).toString(16);
    files[`search/g-1/w/${key}.js`] = { kind: "words", key, words: { [w]: new Array(n).fill("1.2s").join(",") } };
    const group = new Array(100).fill("a").join(",");
    files[`search/g-1/p/${key}.js`] = { kind: "places", key, places: { [w]: new Array(n).fill(group).join(";") } };
  });
  const { core } = served({ current: files });
  const found = await core.search(words.join(" ") + " ");
  assert.equal(found.results.length, n);
  assert.equal(core.limits.places, 50000);
});

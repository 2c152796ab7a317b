// The ranking and matching of the skin's search core on a small index written here, in the
// format daverova-index writes (see HACKING.md): which pages match, and in which order.
//   node tests/index/ranking.test.mjs
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { makeCore } from "./search_core.mjs";

const source = path.join(path.dirname(fileURLToPath(import.meta.url)), "../..");
const make = makeCore();
const fold = readFileSync(path.join(source, "src/index/fold.txt"), "utf8");

// Pages: 1 "tide" five times, no bookmark; 2 the first page of "Tide pools", without the words;
// 3 under "Tide pools", "tide" once; 4 "rock" and "pool" side by side; 5 "rock" ... "pool" far
// apart; 6 "pool rock" reversed.
const files = {
  "search/meta.js": { kind: "meta", version: 1, pages: 6, chunk: 2, keys: ["7469", "726f", "706f"],
    marks: [[2, 1, "Tide pools"]], cover: [-1, 0, 0, 0, 0, 0], unread: [], fold },
  "search/w/7469.js": { kind: "words", key: "7469", words: { tide: "1.5,2" } },
  "search/p/7469.js": { kind: "places", key: "7469", places: { tide: "0,1,1,1,1;3" } },
  "search/w/726f.js": { kind: "words", key: "726f", words: { rock: "4,1,1" } },
  "search/p/726f.js": { kind: "places", key: "726f", places: { rock: "0;0;1" } },
  "search/w/706f.js": { kind: "words", key: "706f", words: { pool: "4,1,1" } },
  "search/p/706f.js": { kind: "places", key: "706f", places: { pool: "1;30;0" } },
};
const loaded = [];
const core = make((kind, key, file) => {
  loaded.push(file);
  return Promise.resolve(files[file] ?? null);
});
const pages = async (q) => (await core.search(q)).results.map((r) => r.page);

test("a page under a bookmark whose title holds the word comes before a page that only repeats it", async () => {
  assert.deepEqual(await pages("tide "), [3, 1]);
});

test("words close together come first, in either order; a phrase keeps its order", async () => {
  assert.deepEqual(await pages("rock pool "), [4, 6, 5]);
  assert.deepEqual(await pages('"rock pool"'), [4]);
  assert.deepEqual(await pages('"pool rock"'), [6]);
});

test("every word must stand on the page; the last one may be a prefix", async () => {
  assert.deepEqual(await pages("rock tide"), []);
  assert.deepEqual(await pages("ro"), [4, 5, 6]);
  assert.deepEqual(await pages("ro "), []);
  assert.deepEqual(await pages("TÍDE "), [3, 1]);
});

test("a query loads only the shards of its words, and places only for several words", async () => {
  loaded.length = 0;
  const fresh = make((kind, key, file) => {
    loaded.push(file);
    return Promise.resolve(files[file] ?? null);
  });
  await fresh.search("tide");
  assert.deepEqual(loaded, ["search/meta.js", "search/w/7469.js"]);
  await fresh.search("rock pool");
  assert.deepEqual(loaded.slice(2).sort(), ["search/p/706f.js", "search/p/726f.js", "search/w/706f.js", "search/w/726f.js"]);
  loaded.length = 0;
  await fresh.search("zz");
  assert.deepEqual(loaded, [], "a key the index does not list is never asked for");
});

// The lists of version 3 (see HACKING.md): numbers of one, two and three digits without
// separators, a count after a doubled difference plus one, places over a page's count.
// "tide": page 1 at places 0, 31, 32, 1023 and 1024, page 40 at 3, page 1100 at 70000;
// "rock": page 40 at 4, page 1100 at 70001.
const version3 = {
  "search/meta.js": { kind: "meta", version: 3, generation: "g-4", pages: 1100, chunk: 2, keys: ["7469", "726f"],
    marks: [], cover: new Array(1100).fill(-1), unread: [], fold },
  "search/g-4/w/7469.js": { kind: "words", key: "7469", words: { tide: "DDiOiiI" } },
  "search/g-4/p/7469.js": { kind: "places", key: "7469", places: { tide: "AfB-fBDikrQ" } },
  "search/g-4/w/726f.js": { kind: "words", key: "726f", words: { rock: "iQiiI" } },
  "search/g-4/p/726f.js": { kind: "places", key: "726f", places: { rock: "EikrR" } },
};

test("an index of version 3: pages, counts and places of every length read back", async () => {
  const core3 = make((kind, key, file) => Promise.resolve(version3[file] ?? null));
  const found = await core3.search("tide ");
  assert.deepEqual(found.results.map((r) => r.page).sort((a, b) => a - b), [1, 40, 1100]);
  assert.equal(found.results[0].page, 1, "five times on page 1");
  // The phrase holds where the places follow each other: 3 and 4, 70000 and 70001.
  assert.deepEqual((await core3.search('"tide rock"')).results.map((r) => r.page).sort((a, b) => a - b), [40, 1100]);
  assert.deepEqual((await core3.search('"rock tide"')).results.map((r) => r.page), []);
  // Places 1023 and 1024 on page 1 are a phrase of "tide" with itself.
  assert.deepEqual((await core3.search('"tide tide"')).results.map((r) => r.page), [1]);
});

// Version 4: the words file lists each word and its pages in turn and the places file their
// places in the same order (words like "10" and "100", which an object would reorder); the
// texts are written with codes (U+0081 on for codes.js, U+0080 before a character of that
// range); the covering bookmarks are found from the marks, the later of two at one page
// winning. "10" on page 1 at place 0, "100" on page 2 at place 1, "tide" after each.
const version4 = {
  "search/meta.js": { kind: "meta", version: 4, generation: "g-5", pages: 4, chunk: 2, keys: ["3130", "7469"],
    marks: [[2, 1, "Tide pools"], [1, 1, "Start"], [2, 2, "Tide again"], [9, 1, "Past the end"]], unread: [], fold },
  "search/g-5/w/3130.js": { kind: "words", key: "3130", words: ["10", "C", "100", "E"] },
  "search/g-5/p/3130.js": { kind: "places", key: "3130", places: ["A", "B"] },
  "search/g-5/w/7469.js": { kind: "words", key: "7469", words: ["tide", "CC"] },
  "search/g-5/p/7469.js": { kind: "places", key: "7469", places: ["BC"] },
  "search/g-5/codes.js": { kind: "codes", codes: ["tide ", "pools"] },
  "search/g-5/t/pg_0001.js": { kind: "text", first: 1, texts: ["10 \u0081rock \u0080\u00e9 \u0080\u0081 \u0082", "x 100 tide"] },
};

test("an index of version 4: words and places in one order, texts with codes, covers from the marks", async () => {
  const core4 = make((kind, key, file) => Promise.resolve(version4[file] ?? null));
  assert.deepEqual((await core4.search('"10 tide"')).results.map((r) => r.page), [1]);
  assert.deepEqual((await core4.search('"100 tide"')).results.map((r) => r.page), [2]);
  const found = await core4.search("tide ");
  assert.deepEqual(found.results.map((r) => [r.page, r.mark]).sort((a, b) => a[0] - b[0]), [[1, 1], [2, 2]]);
  const text = (pieces) => pieces.map((p) => p.text).join("");
  assert.equal(text(await core4.snippet(1, found.singles, 24, found)), "10 tide rock \u00e9 \u0081 pools");
  assert.equal(text(await core4.snippet(2, found.singles, 24, found)), "x 100 tide");
});

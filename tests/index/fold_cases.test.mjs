// The skin's search folds and splits words as daverova-index does: every case of the shared
// table fold_cases.tsv, through the search core of the skin's script (its part) with the
// rules of src/index/fold.txt (the rules every index ships).
//   node tests/index/fold_cases.test.mjs SOURCE_DIR
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { readCases } from "../support/cases.mjs";
import { makeCore } from "./search_core.mjs";

const source = process.argv[2] || path.join(path.dirname(new URL(import.meta.url).pathname), "../..");
const make = makeCore(path.join(source, "skins/default/script/61-search-core.js"));
const core = make(() => Promise.resolve(null));
core.useFold(readFileSync(path.join(source, "src/index/fold.txt"), "utf8"));

const unescape = (s) => s.replace(/\\u\{([0-9A-Fa-f]+)\}/g, (_, h) => String.fromCodePoint(parseInt(h, 16)));
const cases = readCases(path.join(source, "tests/index/fold_cases.tsv"));

test("the shared table has cases", () => assert.ok(cases.length >= 20));

for (const { columns, number } of cases) {
  const [text, expected = ""] = columns;
  test(`fold_cases.tsv:${number} ${JSON.stringify(text)}`, () => {
    const want = expected === "" ? [] : expected.split(" ");
    assert.deepEqual(core.words(unescape(text)), want);
  });
}

test("tokens point at their text", () => {
  const text = "Ca\u0301fe\u0301 «ﬁsh» 🐚 shell";
  const tokens = core.tokenize(text);
  assert.deepEqual(tokens.map((t) => text.slice(t.begin, t.end)), ["Ca\u0301fe\u0301", "ﬁsh", "🐚", "shell"]);
});

test("query parsing: phrases, and the last bare word as a prefix", () => {
  const cases = [
    ["tide po", [{ word: "tide", prefix: false }, { word: "po", prefix: true }]],
    ["tide po ", [{ word: "tide", prefix: false }, { word: "po", prefix: false }]],
    ["tide p", [{ word: "tide", prefix: false }, { word: "p", prefix: false }]],
    ['"Spring tides" low', [{ phrase: ["spring", "tides"] }, { word: "low", prefix: true }]],
    ["\u201cSpring tides\u201d", [{ phrase: ["spring", "tides"] }]],
    ['"open phrase', [{ phrase: ["open", "phrase"] }]],
    ['"one"', [{ word: "one", prefix: false }]],
    ["É", [{ word: "e", prefix: false }]],
    ["  ", []],
  ];
  for (const [query, want] of cases) assert.deepEqual(core.parse(query), want, query);
});

test("shard keys are the hexadecimal UTF-8 of the first two letters", () => {
  assert.equal(core.keyOf("tide"), "7469");
  assert.equal(core.keyOf("t"), "74");
  assert.equal(core.keyOf("σοφια"), "cf83cebf");
  assert.equal(core.keyOf("🐚x"), "f09f909a78");
});

// The skin script's page labels give daverova's labels: every case of the shared table
// tests/core/label_cases.tsv, through the labels part of the default skin's script
// (skins/default/script/10-labels.js) as the browser runs it, on a page of the index set.
//   node --test tests/skins/label_cases.test.mjs SOURCE_DIR
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { readCases } from "../support/cases.mjs";

const source = process.argv[2] || path.join(path.dirname(new URL(import.meta.url).pathname), "../..");

// What the part needs of a browser: a page of the index set (no page of its own, so that it
// changes nothing), and the browser's decoding of character references in text.
function browser() {
  const named = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
  const decode = (html) =>
    html.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (all, name) =>
      name[0] !== "#" ? named[name] ?? all
        : String.fromCodePoint(parseInt(name.slice(name[1] === "x" || name[1] === "X" ? 2 : 1), name[1] === "x" || name[1] === "X" ? 16 : 10)));
  const document = {
    body: { dataset: {} },
    documentElement: { lang: "en" },
    title: "",
    querySelector: () => null,
    querySelectorAll: () => [],
  };
  class DOMParser {
    parseFromString(html) {
      const text = html.replace(/^<!DOCTYPE html><body><p>/, "").replace(/<[^>]*>/g, "");
      return { body: { textContent: decode(text) } };
    }
  }
  return { document, DOMParser };
}

// labelTable and pageLabel from the part: its text runs as the body of the script's function
// (the part opens it; the later parts close it), and hands them back.
function labelsPart() {
  const text = readFileSync(path.join(source, "skins/default/script/10-labels.js"), "utf8");
  const open = text.indexOf("(function () {");
  assert.ok(open >= 0, "the labels part opens the script's function");
  const body = text.slice(open + "(function () {".length);
  const { document, DOMParser } = browser();
  const make = new Function("document", "window", "DOMParser", "TextDecoder",
    body + "\nreturn { labelTable: labelTable, pageLabel: pageLabel };");
  return make(document, {}, DOMParser, TextDecoder);
}

const { labelTable, pageLabel } = labelsPart();
const cases = readCases(path.join(source, "tests/core/label_cases.tsv"));

test("the shared table has cases", () => assert.ok(cases.length >= 30));

for (const { columns, number } of cases) {
  const [, table, page, , shown] = columns;
  test(`label_cases.tsv:${number} page ${page} of ${JSON.stringify(table)}`, () => {
    assert.equal(pageLabel(labelTable(table), parseInt(page, 10)), shown);
  });
}

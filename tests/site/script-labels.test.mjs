// The page labels and the go-to of the default skin's script, in Node.js: the parts
// skins/default/script/10-labels.js and 20-goto.js (which open the script's first function)
// run on a title bar of their own making, and give back their label and go-to functions.
//   node --test tests/site/script-labels.test.mjs
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";

const parts = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../skins/default/script");

// The functions of the label part for a bar with data-labels `labels` (count and ranges, as
// daverova writes %%PAGELABELS%%) on page `page` of `final`.
function labelsOf(labels, page = 1, final = NaN) {
  const source = ["10-labels.js", "20-goto.js"].map((f) => readFileSync(path.join(parts, f), "utf8")).join("");
  const open = source.indexOf("(function () {");
  const body = source.slice(open + "(function () {".length);
  const none = () => [];
  const document = {
    body: { dataset: { page: `pg_${String(page).padStart(4, "0")}`, final: Number.isNaN(final) ? "" : `pg_${String(final).padStart(4, "0")}`, labels } },
    documentElement: { lang: "en" },
    title: "",
    querySelectorAll: none,
    querySelector: () => null,
  };
  return new Function("document", "window", `${body}\nreturn { labelTable, pageLabel, pageFor, positionFor, gotoHint, labels };\n`)(document, {});
}
const label = (ranges, n, count = 9999) => {
  const f = labelsOf(`${count} ${ranges}`);
  return f.pageLabel(f.labels, n);
};

// [ranges of data-labels, page, label]
const CASES = [
  ["1:R:1:", 4, "IV"],
  ["1:r:3996:", 4, "mmmcmxcix"], // 3999, the last roman number
  ["1:R:3996:", 5, "4000"], // past it, decimal
  ["1:A:1:", 26, "Z"],
  ["1:A:1:", 27, "AA"], // the second round doubles the letter
  ["1:a:1:", 53, "aaa"],
  ["1:A:2600:", 1, "Z".repeat(100)], // a hundred of one letter, the last
  ["1:A:2601:", 1, "2601"], // past it, decimal
  ["1:D:1:A-", 3, "A-3"],
  ["1:N:1:Cover", 1, "Cover"],
  ["1:r:1: 5:D:1:", 4, "iv"],
  ["1:r:1: 5:D:1:", 5, "1"],
  ["1:P:1:", 7, "7"], // a range that could not be read: the position
  ["3:D:1:", 2, "2"], // before the first range: the position
];
for (const [ranges, n, want] of CASES) {
  test(`label of page ${n} in ${JSON.stringify(ranges)} is ${want.length > 12 ? want.slice(0, 8) + "..." : want}`, () => {
    assert.equal(label(ranges, n), want);
  });
}

test("go-to: a label first, a position where no label matches, both told apart", () => {
  // Twelve front pages i to xii, then 1 to 20: "5" is the label of page 17 and position 5.
  const f = labelsOf("32 1:r:1: 13:D:1:", 3, 32);
  assert.equal(f.pageFor("5"), 17);
  assert.equal(f.positionFor("5"), 5);
  assert.equal(f.pageFor("xii"), 12);
  assert.ok(Number.isNaN(f.positionFor("xii")));
  assert.equal(f.pageFor("32"), 32); // no page is labelled 32: the position
  assert.ok(Number.isNaN(f.positionFor("33")));
  assert.equal(f.gotoHint(), "Type a page label such as 20 or xii, or a position from 1 to 32.");
});

test("go-to: where the labels are the page numbers, the refusal speaks of numbers only", () => {
  assert.equal(labelsOf("12 1:D:1:", 3, 12).gotoHint(), "Type a page number from 1 to 12.");
  assert.equal(labelsOf("12", 3, 12).gotoHint(), "Type a page number from 1 to 12.");
});

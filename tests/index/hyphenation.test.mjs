// A word hyphenated at a line end found by the skin's search: the groff fixture's page 1
// sets "periwin-kles" at the foot of a column, page 2 holds the word whole; daverova-index
// indexes both pages, and the search core (in Node.js) finds the word on both, and the
// phrase across the line end on page 1.
// Usage: node hyphenation.test.mjs --index I --work W
import { copyFileSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { parseArgs } from "../site/site-tools.mjs";
import { runOk } from "../support/processes.mjs";
import { loadCore } from "./search_core.mjs";

const args = parseArgs(process.argv.slice(2), ["index", "work"]);
const fixtures = path.join(path.dirname(new URL(import.meta.url).pathname), "fixtures");
const site = path.resolve(args.work, "site");
rmSync(site, { recursive: true, force: true });
mkdirSync(site, { recursive: true });
copyFileSync(path.join(fixtures, "hyphenation-1.pdf"), path.join(site, "pg_0001.pdf"));
copyFileSync(path.join(fixtures, "hyphenation-2.pdf"), path.join(site, "pg_0002.pdf"));
writeFileSync(path.join(site, "doc_data.txt"), "");
runOk(path.resolve(args.index), [], { cwd: site, quiet: true });

const pages = async (query) => (await loadCore(site).search(query)).results.map((r) => r.page).sort();

test("the hyphenated word is found whole on its page and on the page that holds it whole", async () => {
  assert.deepEqual(await pages("periwinkles"), [1, 2]);
  assert.deepEqual(await pages("PERIWINKLES hide"), [2]);
});

test("phrases across the line end find the page", async () => {
  assert.deepEqual(await pages('"crab periwinkles"'), [1]);
  assert.deepEqual(await pages('"periwinkles rock pool"'), [1]);
  // The parts stay words of their own.
  assert.deepEqual(await pages('"crab periwin"'), [1]);
});

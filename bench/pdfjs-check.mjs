// Checks that pdf.js (skins/pageview's) reads the page files of a burst as it reads the
// pages of the book: for each page checked, the text content of the page file and of the
// book's page must be the same, and drawing either (the operator list) must give no error
// and no font that pdf.js could not read.
//
//   node bench/pdfjs-check.mjs BOOK.pdf FOLDER [--sample N]
//
// Prints the pages that differ, then a summary; exit status 1 when any does.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

// pdf.js 6 wants a newer Node.js than Debian's for this one function.
if (!Promise.withResolvers) {
  Promise.withResolvers = () => {
    let resolve;
    let reject;
    const promise = new Promise((yes, no) => {
      resolve = yes;
      reject = no;
    });
    return { promise, resolve, reject };
  };
}
const here = path.dirname(fileURLToPath(import.meta.url));
const pdfjs = await import(
  path.join(here, "..", "skins", "pageview", "node_modules", "pdfjs-dist", "legacy", "build", "pdf.mjs"));
const [book, folder, ...rest] = process.argv.slice(2);
if (!book || !folder) {
  console.error("usage: node bench/pdfjs-check.mjs BOOK.pdf FOLDER [--sample N]");
  process.exit(2);
}
const sampleAt = rest.indexOf("--sample");
const sample = sampleAt >= 0 ? Number(rest[sampleAt + 1]) : 0;

const problems = [];
// pdf.js tells of a font it cannot read, and of other damage, in a warning.
let warnings = [];
const log = console.log;
const keep = (...args) => {
  const line = args.join(" ");
  if (line.startsWith("Warning:")) warnings.push(line);
  else log(...args);
};
console.log = keep;
console.warn = keep;
const open = (file) =>
  pdfjs.getDocument({ data: new Uint8Array(fs.readFileSync(file)), verbosity: 1,
                      useSystemFonts: false, stopAtErrors: true }).promise;

async function read(page) {
  const text = (await page.getTextContent()).items.map((item) => item.str).join("\u0001");
  await page.getOperatorList();
  return text;
}

const whole = await open(book);
const count = whole.numPages;
let pages = [...Array(count).keys()].map((k) => k + 1);
if (sample > 0 && sample < count) {
  // Every (count / sample)-th page, the first and the last among them.
  pages = [...Array(sample).keys()].map((k) => 1 + Math.floor((k * (count - 1)) / (sample - 1)));
}
let differ = 0;
for (const number of pages) {
  const name = path.join(folder, `pg_${String(number).padStart(4, "0")}.pdf`);
  let ok = true;
  try {
    warnings = [];
    const theirs = await read(await whole.getPage(number));
    const before = warnings.length;
    const one = await open(name);
    const mine = await read(await one.getPage(1));
    if (mine !== theirs) {
      ok = false;
      problems.push(`page ${number}: the text differs`);
    }
    // A warning for the page file that the book's page did not give.
    for (const line of warnings.slice(before)) {
      if (!warnings.slice(0, before).includes(line)) {
        ok = false;
        problems.push(`page ${number}: ${line}`);
      }
    }
    await one.cleanup();
  } catch (error) {
    ok = false;
    problems.push(`page ${number}: ${error.message}`);
  }
  if (!ok) ++differ;
}
for (const line of problems) log(line);
log(`${pages.length} pages checked with pdf.js ${pdfjs.version}, ${differ} differ`);
process.exit(differ > 0 ? 1 : 0);

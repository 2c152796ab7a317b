// Writes a generated document of real text for the search benchmarks: PAGES pages (2,000 by
// default) of sentences from the licence texts that Debian ships (/usr/share/common-licenses),
// shuffled with a fixed seed, set by pdflatex one page at a time, a section every ten pages and
// a subsection every few pages; then burst into single pages by qpdf, with a doc_data.txt in
// the burst tool's layout (InfoBegin before every pair) whose bookmarks are the sections.
//   node bench/search/make-document.mjs WORK_DIR [PAGES]
// Leaves WORK_DIR/document.pdf, WORK_DIR/burst/pg_NNNN.pdf and WORK_DIR/burst/doc_data.txt.
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";

const work = path.resolve(process.argv[2] ?? "search-work");
const pages = Number(process.argv[3] ?? 2000);
const WORDS_PER_PAGE = 330;

// A small fixed-seed generator (mulberry32), so that every run writes the same document.
let seed = 20261225;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const licences = "/usr/share/common-licenses";
const text = readdirSync(licences).sort().map((f) => readFileSync(path.join(licences, f), "latin1")).join("\n");
// Sentences of plain words: what TeX would take specially is dropped.
const sentences = text
  .replace(/[^A-Za-z0-9.,;:()' \n-]/g, " ")
  .replace(/\s+/g, " ")
  .split(/(?<=[.;:])\s+/)
  .map((s) => s.trim())
  .filter((s) => s.split(" ").length >= 5 && s.split(" ").length <= 60 && /^[A-Za-z]/.test(s));
const vocabulary = [...new Set(text.toLowerCase().match(/\b[a-z]{5,12}\b/g))].sort();
const title = (n) => Array.from({ length: n }, () => pick(vocabulary)).map((w) => w[0].toUpperCase() + w.slice(1)).join(" ");

const bookmarks = [];
const body = [];
let section = 0;
let subsection = 0;
for (let page = 1; page <= pages; page++) {
  const parts = [];
  if (page % 10 === 1) {
    section++;
    subsection = 0;
    const t = `${section} ${title(3)}`;
    bookmarks.push({ title: t, level: 1, page });
    parts.push(`\\section*{${t}}`);
  } else if (page % 10 === 4 || page % 10 === 7) {
    subsection++;
    const t = `${section}.${subsection} ${title(2)}`;
    bookmarks.push({ title: t, level: 2, page });
    parts.push(`\\subsection*{${t}}`);
  }
  let words = 0;
  const paragraph = [];
  while (words < WORDS_PER_PAGE) {
    const s = pick(sentences);
    paragraph.push(s);
    words += s.split(" ").length;
    if (random() < 0.15) paragraph.push("\n\n");
  }
  parts.push(paragraph.join(" "));
  body.push(parts.join("\n") + "\n\\newpage\n");
}

rmSync(work, { recursive: true, force: true });
mkdirSync(path.join(work, "burst"), { recursive: true });
const tex = [
  "\\documentclass[10pt]{article}",
  "\\usepackage[a4paper,margin=2cm]{geometry}",
  "\\pagestyle{plain}",
  "\\hyphenpenalty=10000 \\exhyphenpenalty=10000 \\sloppy",
  "\\begin{document}",
  ...body,
  "\\end{document}",
].join("\n");
writeFileSync(path.join(work, "document.tex"), tex);
execFileSync("pdflatex", ["-interaction=batchmode", "document.tex"], { cwd: work, stdio: "ignore" });
const count = Number(execFileSync("qpdf", ["--show-npages", "document.pdf"], { cwd: work, encoding: "utf8" }).trim());
if (count !== pages) throw new Error(`pdflatex set ${count} pages, not ${pages}: a page overflowed`);
execFileSync("qpdf", ["--split-pages", "../document.pdf", "pg_%d.pdf"], { cwd: path.join(work, "burst") });

const data = [
  "InfoBegin", "InfoKey: Title", "InfoValue: Licences, Shuffled: a Generated Reference",
  "InfoBegin", "InfoKey: Producer", "InfoValue: pdfTeX",
  `NumberOfPages: ${pages}`,
];
for (const b of bookmarks) {
  data.push("BookmarkBegin", `BookmarkTitle: ${b.title}`, `BookmarkLevel: ${b.level}`, `BookmarkPageNumber: ${b.page}`);
}
writeFileSync(path.join(work, "burst", "doc_data.txt"), data.join("\n") + "\n");
writeFileSync(path.join(work, "bookmarks.json"), JSON.stringify(bookmarks));
console.log(`${pages} pages, ${bookmarks.length} bookmarks in ${work}`);

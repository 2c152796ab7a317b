// Burst documents for the browser test.
//
// writeLargeBurst(dir, { pages, title }) writes a large one at test time: a few thousand page
// PDFs and a doc_data.txt in the burst tool's own layout (an InfoBegin line before every pair,
// a BookmarkBegin line before every bookmark, the identifiers, the page count and one
// page-media group per page, character references in values and titles), with bookmarks over
// four levels. `title` is the document title as the burst tool writes it; null leaves the
// Title pair out. It returns { pages, bookmarks: [{ title, text, level, page }] }, `text`
// being a bookmark's title as a browser shows it.
//
// The other helpers read the bookmarks of a doc_data.txt and work out, independently of the
// skin's script, which bookmark marks a page and what a folded table of contents shows.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

// A one-page PDF (A4) that shows two lines of text, with a correct cross-reference table.
export function pagePdf(heading, line) {
  const esc = (s) => s.replace(/[\\()]/g, (c) => `\\${c}`);
  const stream = `BT /F1 20 Tf 60 760 Td (${esc(heading)}) Tj /F1 12 Tf 0 -32 Td (${esc(line)}) Tj ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    `<< /Length ${Buffer.byteLength(stream, "latin1")} >>\nstream\n${stream}\nendstream`,
  ];
  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out, "latin1"));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, "latin1");
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

const SUBJECTS = [
  ["Tides &amp; currents", "Tides & currents"],
  ["Caf&#233; stops on the coast", "Café stops on the coast"],
  ["Rock pools", "Rock pools"],
  ["R&#237;as and estuaries", "Rías and estuaries"],
  ["Shore birds", "Shore birds"],
  ["Weed &amp; wrack", "Weed & wrack"],
  ["Sand flats", "Sand flats"],
  ["Cliffs and caves", "Cliffs and caves"],
];

// The bookmark list: 30 chapters with sections, subsections and notes below them, about
// 1,600 bookmarks. A first child stands on its parent's page, as in real documents.
function outline() {
  const list = [];
  const add = (level, number, k) => {
    const [title, text] = SUBJECTS[k % SUBJECTS.length];
    list.push({ level, title: `${number} ${title}`, text: `${number} ${text}`, first: false });
  };
  list.push({ level: 1, title: "Preface", text: "Preface", first: false });
  for (let c = 1; c <= 30; c++) {
    add(1, `${c}`, c);
    for (let s = 1; s <= 3 + (c % 3); s++) {
      add(2, `${c}.${s}`, c + s);
      list[list.length - 1].first = s === 1;
      for (let u = 1; u <= 3 + ((c + s) % 4); u++) {
        add(3, `${c}.${s}.${u}`, c + s + u);
        list[list.length - 1].first = u === 1;
        for (let n = 1; n <= (c * 7 + s * 3 + u) % 4; n++) {
          add(4, `${c}.${s}.${u}.${n}`, c + u + n);
          list[list.length - 1].first = n === 1;
        }
      }
    }
  }
  list.push({ level: 1, title: "Index of names", text: "Index of names", first: false });
  // A title of one long word, as in reference manuals: it must wrap in the contents pane.
  const word = "package_native_routine_registration_skeleton_of_the_shore_registry";
  list.push({ level: 1, title: word, text: word, first: false });
  return list;
}

export function writeLargeBurst(dir, { pages = 2415, title = "The Large Shore Manual &amp; its R&#237;as" } = {}) {
  mkdirSync(dir, { recursive: true });
  const bookmarks = outline();
  // Pages 1 and 2 (cover, contents) have no bookmark; the rest are spread up to the last page.
  const steps = bookmarks.map((b, i) => (i === 0 || b.first ? 0 : 1 + (i % 3 === 0 ? 1 : 0)));
  const total = steps.reduce((a, b) => a + b, 0);
  let at = 0;
  bookmarks.forEach((b, i) => {
    at += steps[i];
    b.page = 3 + Math.floor((at * (pages - 3)) / total);
    delete b.first;
  });

  const lines = [];
  const info = (key, value) => lines.push("InfoBegin", `InfoKey: ${key}`, `InfoValue: ${value}`);
  info("Creator", "large-burst.mjs");
  if (title !== null) info("Title", title);
  info("Producer", "daverova tests");
  info("ModDate", "D:20260101120000Z");
  lines.push("PdfID0: 5a0c3e3c2f0b4b6e9d1f7a2b8c4d6e10", "PdfID1: 5a0c3e3c2f0b4b6e9d1f7a2b8c4d6e10");
  lines.push(`NumberOfPages: ${pages}`);
  for (const b of bookmarks) {
    lines.push("BookmarkBegin", `BookmarkTitle: ${b.title}`, `BookmarkLevel: ${b.level}`, `BookmarkPageNumber: ${b.page}`);
  }
  for (let p = 1; p <= pages; p++) {
    lines.push("PageMediaBegin", `PageMediaNumber: ${p}`, "PageMediaRotation: 0", "PageMediaRect: 0 0 595 842",
      "PageMediaDimensions: 595 842");
  }
  // The page labels of a printed manual: roman front matter, the body from 1, and the last
  // hundred pages, a chapter numbered with the prefix "10." (so that "10.8" is a label). The
  // ranges are written out of order, as nothing in the layout promises an order.
  const appendix = pages - 99;
  lines.push("PageLabelBegin", "PageLabelNewIndex: 32", "PageLabelStart: 1", "PageLabelNumStyle: DecimalArabicNumerals");
  lines.push("PageLabelBegin", "PageLabelNewIndex: 1", "PageLabelStart: 1", "PageLabelNumStyle: LowercaseRomanNumerals");
  lines.push("PageLabelBegin", `PageLabelNewIndex: ${appendix}`, "PageLabelStart: 1", "PageLabelPrefix: 10.",
    "PageLabelNumStyle: DecimalArabicNumerals");
  writeFileSync(path.join(dir, "doc_data.txt"), lines.join("\n") + "\n");

  // Each page PDF names its page and the bookmark it belongs to.
  let b = -1;
  for (let p = 1; p <= pages; p++) {
    while (b + 1 < bookmarks.length && bookmarks[b + 1].page <= p) b++;
    const line = b >= 0 ? bookmarks[b].text.replace(/é/g, "\xe9").replace(/í/g, "\xed") : "Front matter";
    writeFileSync(path.join(dir, `pg_${String(p).padStart(4, "0")}.pdf`), pagePdf(`Page ${p} of ${pages}`, line));
  }
  return { pages, bookmarks, label: (n) => largeLabel(n, pages) };
}

// The label of page n of the large burst, worked out here on its own.
function largeLabel(n, pages) {
  if (n <= 31) {
    const ones = ["", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"];
    const tens = ["", "x", "xx", "xxx"];
    return tens[Math.floor(n / 10)] + ones[n % 10];
  }
  return n >= pages - 99 ? `10.${n - (pages - 100)}` : String(n - 31);
}

// The index of the bookmark that marks page n, -1 for none: of the bookmarks at the greatest
// page not after n, the last.
export function markOf(bookmarks, n) {
  let best = -1;
  bookmarks.forEach((b, i) => {
    if (b.page <= n && (best < 0 || b.page >= bookmarks[best].page)) best = i;
  });
  return best;
}

// The bookmarks of a doc_data.txt text, with their titles as a browser shows them.
export function readBookmarks(text) {
  const decode = (s) => s.replace(/&#(\d+);/g, (_, n) => String.fromCodePoint(Number(n)))
    .replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&amp;/g, "&");
  const list = [];
  const re = /^BookmarkTitle: (.*)\r?\nBookmarkLevel: (-?\d+)\r?\nBookmarkPageNumber: (-?\d+)/gm;
  for (const m of text.matchAll(re)) {
    list.push({ title: m[1], text: decode(m[1]), level: Number(m[2]), page: Number(m[3]) });
  }
  return list;
}

// The parent of each bookmark in the outline (-1 for the first level).
export function parents(bookmarks) {
  const stack = [];
  return bookmarks.map((b, i) => {
    while (stack.length && bookmarks[stack[stack.length - 1]].level >= b.level) stack.pop();
    const parent = stack.length ? stack[stack.length - 1] : -1;
    stack.push(i);
    return parent;
  });
}

// Which bookmarks a folded table of contents shows with bookmark `current` marked (-1: none):
// the first level, and the bookmarks whose parent is the marked one or one of its ancestors.
export function shownWhenMarked(bookmarks, current) {
  const parent = parents(bookmarks);
  const open = new Set();
  for (let i = current; i >= 0; i = parent[i]) open.add(i);
  return bookmarks.filter((b, i) => parent[i] === -1 || open.has(parent[i]));
}

// The number of bookmarks with deeper ones below them: the branches that fold.
export function branches(bookmarks) {
  return new Set(parents(bookmarks).filter((p) => p >= 0)).size;
}

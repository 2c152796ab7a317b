// Writes fold.txt, the folding table of the search index, from the Unicode data of Node.js:
//   node src/index/make_fold_table.mjs > src/index/fold.txt
// A letter is folded by compatibility decomposition, with its combining marks dropped and
// the rest lowered; a few letters that do not decompose are spelt out below. Run it again
// only on purpose: an index written with one table is read with the same table.
const ranges = [
  [0x00c0, 0x024f], // Latin-1 letters, Latin Extended-A and -B
  [0x0370, 0x03ff], // Greek
  [0x0400, 0x04ff], // Cyrillic
  [0x1e00, 0x1eff], // Latin Extended Additional
  [0x1f00, 0x1fff], // Greek Extended
  [0xfb00, 0xfb06], // Latin ligatures (ﬁ, ﬂ: what PDF text often holds)
  [0xff21, 0xff3a], // fullwidth capitals
  [0xff41, 0xff5a], // fullwidth small letters
];
const spelt = { "ß": "ss", "æ": "ae", "œ": "oe", "ø": "o", "ł": "l", "đ": "d", "ı": "i", "þ": "th", "ð": "d", "ħ": "h", "ŧ": "t", "ŀ": "l", "ĸ": "k", "ſ": "s", "ς": "σ" };
const hex = (cp) => cp.toString(16).toUpperCase().padStart(4, "0");
const lines = [
  "# Folding table of the search index (daverova-index and the skins' search).",
  "# Made by make_fold_table.mjs; one rule a line: FIRST[..LAST] KIND [TEXT]",
  "#   split  the code points separate words",
  "#   drop   the code points vanish, the word goes on",
  "#   map    the code point becomes TEXT (UTF-8)",
  "# ASCII letters are lowered and ASCII digits kept; every other ASCII byte splits. A code",
  "# point named nowhere is part of a word as it is.",
  "0080..00A9 split",
  "00AB..00AC split",
  "00AD drop",
  "00AE..00B4 split",
  "00B6..00B9 split",
  "00BB..00BF split",
  "00D7 split",
  "00F7 split",
  "0300..036F drop",
  "2000..2BFF split",
  "3000..303F split",
  "FE00..FE0F drop",
  "FEFF split",
  "FFF0..FFFF split",
];
const mapped = [];
for (const [a, b] of ranges) {
  for (let cp = a; cp <= b; cp++) {
    if (cp === 0xd7 || cp === 0xf7) continue;
    const ch = String.fromCodePoint(cp);
    const lower = ch.toLowerCase();
    let out = spelt[lower] ?? lower.normalize("NFKD").replace(/\p{M}/gu, "").toLowerCase();
    out = [...out].map((c) => spelt[c] ?? c).join("");
    if (out !== ch && out !== "" && !/\s/.test(out)) mapped.push(`${hex(cp)} map ${out}`);
  }
}
for (const c of ["ª", "º", "µ"]) {
  const out = c.normalize("NFKD").toLowerCase();
  mapped.unshift(`${hex(c.codePointAt(0))} map ${out}`);
}
mapped.sort((x, y) => parseInt(x, 16) - parseInt(y, 16));
process.stdout.write(lines.concat(mapped).join("\n") + "\n");

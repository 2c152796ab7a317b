// What the print tests share: the tools that read a printed PDF (poppler-utils, Ghostscript),
// and the check of a print of the page drawn by the skin.
import { readFileSync } from "node:fs";
import path from "node:path";
import { installed, missing, run as runTool } from "../support/processes.mjs";
import { check } from "./harness.mjs";

// A skip (or under CI a failure) where a tool that reads the prints is missing.
export function printToolsOrSkip() {
  for (const tool of ["pdftotext", "pdfimages", "pdftoppm", "pdfinfo"]) {
    if (!installed(tool, "-v")) missing(`no ${tool} (Debian: poppler-utils)`);
  }
  if (!installed("gs")) missing("no gs (Debian: ghostscript)");
}

// A gray picture (PGM) as { w, h, data }.
function readPgm(file) {
  const pgm = readFileSync(file);
  const header = /^P5\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+(\d+)\s/.exec(pgm.toString("latin1", 0, 256));
  return { w: +header[1], h: +header[2], data: pgm.subarray(header[0].length) };
}
// The box of the ink (gray levels under 200) of a gray picture.
function inkBox({ w, h, data }) {
  const b = { left: w, top: h, right: -1, bottom: -1 };
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (data[y * w + x] >= 200) continue;
      b.left = Math.min(b.left, x); b.right = Math.max(b.right, x);
      b.top = Math.min(b.top, y); b.bottom = Math.max(b.bottom, y);
    }
  }
  return b;
}
// The readers of printed PDFs, working in the folder `work`.
export function printChecks(work) {
  const run = (cmd, argv) => {
    const r = runTool(cmd, argv, { encoding: "latin1" });
    check(r.status === 0, `${cmd} ${argv.join(" ")}: ${r.stderr}`);
    return r.stdout;
  };
  const pagesOf = (pdf) => Number(/^Pages:\s+(\d+)/m.exec(run("pdfinfo", [pdf]))[1]);
  // The pictures of a PDF: [{ width, height, xppi, yppi }].
  const imagesOf = (pdf) => run("pdfimages", ["-list", pdf]).split("\n").slice(2).filter((l) => l.trim())
    .map((l) => l.trim().split(/\s+/)).map((c) => ({ width: +c[3], height: +c[4], xppi: +c[12], yppi: +c[13] }));
  // Checks a print of the drawn page: `out`, the printed PDF; `own`, the page's PDF; `minDpi`,
  // the least resolution of its picture; `note`, whether the line that names the print control
  // stands above it; `words`, a pattern of the page's text. Adds what is wrong to `problems`;
  // returns a line for the report.
  function drawnPrintCheck(out, own, where, { minDpi, note, words, problems }) {
    const sheets = pagesOf(out);
    if (sheets !== 1) problems.push(`${where}: ${sheets} sheets`);
    const images = imagesOf(out);
    if (images.length !== 1) {
      problems.push(`${where}: ${images.length} pictures (${JSON.stringify(images)}), not the page's one`);
      return `${where}: ${images.length} pictures`;
    }
    const [img] = images;
    if (!(img.xppi >= minDpi && img.yppi >= minDpi)) problems.push(`${where}: the page's picture at ${img.xppi}x${img.yppi} dpi, under ${minDpi}`);
    // The picture is of the whole page box: its shape is the page's.
    const size = /^Page size:\s+([\d.]+) x ([\d.]+)/m.exec(run("pdfinfo", [own]));
    const shape = +size[2] / +size[1];
    if (Math.abs(img.height / img.width - shape) > 0.01 * shape) problems.push(`${where}: a picture of ${img.width}x${img.height} for a page of ${size[1]}x${size[2]} pt`);
    // Where it stands on the sheet (the picture alone, rendered without text at 50 dpi): its ink
    // is that of the page at the printed size, so it is whole, and it is centred.
    const dpi = 50;
    const bare = path.join(work, "bare.pgm");
    run("gs", ["-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dFILTERTEXT", "-sDEVICE=pgmraw", `-r${dpi}`, "-dFirstPage=1", "-dLastPage=1", `-sOutputFile=${bare}`, out]);
    const sheet = readPgm(bare);
    const shown = { w: Math.round((img.width / img.xppi) * dpi), h: Math.round((img.height / img.yppi) * dpi) };
    const refFile = path.join(work, "reference");
    run("pdftoppm", ["-gray", "-scale-to-x", String(shown.w), "-scale-to-y", String(shown.h), "-singlefile", own, refFile]);
    const ref = readPgm(`${refFile}.pgm`);
    const a = inkBox(sheet);
    const b = inkBox(ref);
    const left = a.left - b.left;
    const top = a.top - b.top;
    const line = `${where}: ${sheets} sheet, the page's picture ${img.width}x${img.height} at ${img.xppi} dpi, ` +
      `${(img.width / img.xppi).toFixed(2)}x${(img.height / img.yppi).toFixed(2)} in at ${(left / dpi).toFixed(2)},${(top / dpi).toFixed(2)} in on a sheet of ` +
      `${(sheet.w / dpi).toFixed(2)}x${(sheet.h / dpi).toFixed(2)} in`;
    // (Within 2 px, or 1.5% where a picture of few pixels is enlarged and blurred.)
    const near = (x, y, size) => Math.abs(x - y) <= Math.max(2, 0.015 * size);
    if (!near(a.right - a.left, b.right - b.left, ref.w) || !near(a.bottom - a.top, b.bottom - b.top, ref.h)) {
      problems.push(`${where}: the printed ink ${JSON.stringify(a)} is not the page's ${JSON.stringify(b)} (cut or another picture)`);
    }
    if (!(left >= 0 && top >= 0 && left + ref.w <= sheet.w && top + ref.h <= sheet.h)) problems.push(`${where}: the picture leaves the sheet: ${line}`);
    if (Math.abs(left - (sheet.w - left - ref.w)) > 3) problems.push(`${where}: the picture is off-centre: ${line}`);
    const text = run("pdftotext", ["-layout", out, "-"]).replace(/\s+/g, " ");
    if (!words.test(text)) problems.push(`${where}: no text of the page in the print: ${text.slice(0, 200)}`);
    const noted = /For the page itself, sharp and whole, use "Print this page"/.test(text);
    if (noted !== note) problems.push(`${where}: the line that names the print control is ${noted ? "there" : "missing"}`);
    return line;
  }
  return { run, pagesOf, imagesOf, drawnPrintCheck };
}

// Link and markup check of the example site. Lays out the example with the default skin twice,
// once with the whole PDF as first argument and once without, and checks in each site:
//  - daverova wrote exactly the files of its output plan (five per page and the index set);
//  - every local href and src in every generated file names a file of the site;
//  - tidy finds no error and no warning in any generated HTML file. Without a first argument
//    the whole-PDF links have an empty href (the skin hides them by a style rule), and the only
//    warning allowed is tidy's note about exactly those links.
// A third site is laid out from the example without its title; there tidy may also note the
// empty elements that would hold the title (the words "Untitled document" stand beside them).
// Usage: node check-site.mjs --cmake C --daverova D --source S --work W [--tidy T]
//    or: node check-site.mjs --site DIR [--tidy T]   (links and markup of any generated site)
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { checkFileLinks, layOutExample, layOutSite, parseArgs, withoutTitle } from "./site-tools.mjs";
import { installed, missing, run } from "../support/processes.mjs";

const argv = process.argv.slice(2);
const args = parseArgs(argv, argv.includes("--site") ? ["site"] : ["cmake", "daverova", "skin", "source", "work"]);
const tidy = args.tidy ?? "tidy";
if (!installed(tidy, "-v")) missing(`${tidy} is not installed`, "Debian package tidy");
const failures = [];
const fail = (text) => failures.push(text);

// The checker must see a dead link and a dangling fragment, or a pass below proves nothing.
function selfTest() {
  const dir = path.join(args.work, "self-test");
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, "a.html"),
    '<a href="b.html">ok</a>\n<a href="gone.html">dead</a>\n<img src="b.html#nowhere">\n<a href="#top">self</a>\n' +
    '<a href="https://example.org/x">remote</a>\n<p id="top"></p>\n<iframe src="b.html#pg_0001"></iframe>\n' +
    '<iframe src="b.html#pg_0002"></iframe>\n');
  writeFileSync(path.join(dir, "b.html"), "<p id=\"here\"></p>\n");
  writeFileSync(path.join(dir, "pg_0001.pdf"), "%PDF-1.4\n");
  const { problems, checked } = checkFileLinks(dir, "a.html");
  if (checked !== 6 || problems.length !== 3 || !problems[0].includes("gone.html") || !problems[1].includes("#nowhere") ||
      !problems[2].includes("#pg_0002")) {
    fail(`link checker self-test: checked ${checked}, problems ${JSON.stringify(problems)}`);
  }
}

function expectedFiles(pages) {
  const names = ["assets", "doc_data.txt", "templates", "tide-pools.pdf", "index.body.html", "index.head.html",
    "index.html", "index.toc.body.html", "index.toc.head.html", "index.toc.html", "toc.html",
    "toc.logo.html", "script.include", ".daverova.lock"]; // the lock file stays for the next run
  for (let p = 1; p <= pages; p++) {
    const stem = `pg_${String(p).padStart(4, "0")}`;
    for (const suffix of [".pdf", ".toc.html", ".html", ".toc.side.html", ".toc.head.html", ".head.html"]) {
      names.push(stem + suffix);
    }
  }
  return names.sort();
}

function checkSite(label, fullPdf, { untitled = false } = {}) {
  const siteDir = path.join(args.work, label);
  const daverova = path.resolve(args.daverova);
  const run = untitled
    ? layOutExample({ daverova, source: args.source, siteDir, skin: path.resolve(args.skin),
      args: fullPdf ? [fullPdf] : [], edit: withoutTitle })
    : layOutSite({ cmake: args.cmake, daverova, source: args.source, skin: path.resolve(args.skin), siteDir, fullPdf });
  if (untitled && / title = /.test(run.stdout)) fail(`${label}: the site still has a title`);
  if (!run.stdout.includes("Number of PDF page counted: 10")) fail(`${label}: page count missing from the output`);
  const listed = readdirSync(siteDir).sort();
  const expected = expectedFiles(10);
  if (JSON.stringify(listed) !== JSON.stringify(expected)) {
    fail(`${label}: files in the site differ from the output plan:\n  got      ${listed.join(" ")}\n  expected ${expected.join(" ")}`);
  }
  const links = checkLinksAndMarkup(label, siteDir, listed, { fullPdfGiven: fullPdf !== "", defaultSkin: true, untitled });
  // Every page file links to the next pages' and the index set's files; far fewer links than
  // this means the links were not found at all.
  if (links < 300) fail(`${label}: only ${links} local links found`);
}

// Checks the links and the markup of the generated files among `names` in siteDir; returns the
// number of local links checked. Unless fullPdfGiven, links with an empty href (and tidy's note
// about them) are allowed; with defaultSkin, only the whole-PDF links may have one.
function checkLinksAndMarkup(label, siteDir, names, { fullPdfGiven, defaultSkin, untitled = false }) {
  const generated = names.filter((n) => n.endsWith(".html") || n.endsWith(".php") || n === "script.include");
  let links = 0;
  for (const name of generated) {
    const { problems, checked } = checkFileLinks(siteDir, name);
    links += checked;
    problems.forEach((p) => fail(`${label}: ${p}`));
    if (name === "script.include") continue;
    const text = readFileSync(path.join(siteDir, name), "latin1");
    const emptyLinks = [...text.matchAll(/<a\b[^>]*\shref=""[^>]*>([^<]*)</g)].map((m) => m[1]);
    if (defaultSkin && emptyLinks.some((t) => t !== "Whole PDF")) fail(`${label}: ${name}: an empty href that is not the whole-PDF link`);
    if (fullPdfGiven && emptyLinks.length) fail(`${label}: ${name}: empty href although the whole PDF was given`);
    // A host with Content-Security-Policy: default-src 'self' refuses styles and scripts
    // written into the page: the default skin has none, its pages load assets/ only.
    if (defaultSkin) {
      const inline = [/<style\b/i, /\sstyle\s*=/i, /<script\b(?![^>]*\ssrc=)[^>]*>/i, /\son[a-z]+\s*=/i, /javascript:/i]
        .filter((re) => re.test(text));
      if (inline.length) fail(`${label}: ${name}: inline style or script (${inline.join(", ")})`);
    }
    const t = run(tidy, ["-q", "-e", path.join(siteDir, name)]);
    if (t.error) throw t.error;
    const report = t.stderr.split("\n").filter((l) => l.trim() !== "");
    const unexpected = report.filter((l) => !(!fullPdfGiven && /^line \d+ column \d+ - Warning: <a> attribute "href" lacks value$/.test(l)) &&
      !(untitled && /^line \d+ column \d+ - Warning: trimming empty <span>$/.test(l)));
    if (unexpected.length || t.status > 1) fail(`${label}: tidy on ${name} (exit ${t.status}):\n  ${unexpected.join("\n  ")}`);
  }
  console.log(`${label}: ${generated.length} generated files, ${links} local links checked`);
  return links;
}

if (args.site) {
  checkLinksAndMarkup(args.site, args.site, readdirSync(args.site).sort(), { fullPdfGiven: false, defaultSkin: false });
} else {
  selfTest();
  checkSite("site-with-full-pdf", "tide-pools.pdf");
  checkSite("site-without-full-pdf", "");
  checkSite("site-without-title", "tide-pools.pdf", { untitled: true });
}
if (failures.length) {
  console.error(failures.join("\n"));
  process.exit(1);
}
console.log("all links resolve and tidy is clean");

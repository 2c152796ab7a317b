// The PHP skin's search page in a real PHP server (php -S on a free loopback port): the
// bundled example laid out with skins/php and indexed by daverova-index, then
//  - the search form in every kind of title bar, and none in a site without an index;
//  - answers from the index: a word, a prefix, a folded accent, a quoted phrase, nothing found;
//  - hostile parameters: arrays (q[]=x), a query of 10 KB, bytes that are not UTF-8, markup
//    and quotes, other parameters, the file requested by itself from templates/: no PHP
//    message in the server's log, everything escaped, each answer 200 (404 for the last);
//  - `php -l` on search.php.
// The skin is the PHP skin as the build puts it together (skins/default with the files of
// skins/php).
// Usage: node php_search.test.mjs --daverova D --index I --source S --skin K --work W [--php P]
import { cpSync, existsSync, mkdirSync, rmSync } from "node:fs";
import path from "node:path";
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { layOutExample, parseArgs, servePhp } from "../site/site-tools.mjs";
import { installed, missing, run, runOk } from "../support/processes.mjs";
import { loadCore } from "./search_core.mjs";

const args = parseArgs(process.argv.slice(2), ["daverova", "index", "source", "skin", "work"]);
const php = args.php ?? "php";
if (!installed(php, "-v")) missing(`${php} is not installed`, "Debian package php-cli");
const work = path.resolve(args.work);
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
const site = path.join(work, "site");
const bare = path.join(work, "bare");
const skin = path.resolve(args.skin);
for (const dir of [site, bare]) {
  layOutExample({ daverova: path.resolve(args.daverova), source: args.source, siteDir: dir, skin, args: ["tide-pools.pdf"] });
}
runOk(path.resolve(args.index), [], { cwd: site });
// A longer book for the pages of results: the example's ten pages twelve times over, its
// pages 11 to 120 without their own HTML, which the search page does not need.
const big = path.join(work, "big");
cpSync(site, big, { recursive: true });
rmSync(path.join(big, "search"), { recursive: true, force: true });
for (let n = 11; n <= 120; n++) {
  const name = (k) => `pg_${String(k).padStart(4, "0")}.pdf`;
  cpSync(path.join(big, name(((n - 1) % 10) + 1)), path.join(big, name(n)));
}
runOk(path.resolve(args.index), [], { cwd: big });

const servers = [];
async function serve(root) {
  const server = await servePhp({ php, root });
  servers.push(server);
  return server.base;
}
let base;
let bareBase;
let bigBase;
before(async () => {
  base = await serve(site);
  bareBase = await serve(bare);
  bigBase = await serve(big);
});
after(() => Promise.all(servers.map((s) => s.stop())));

async function get(url) {
  const res = await fetch(url, { redirect: "manual" });
  return { status: res.status, text: await res.text() };
}
const search = (query) => get(`${base}index.head.php?${query}`);
// The results of a page: [href, section, snippet's marks].
function results(html) {
  return [...html.matchAll(/<li><a href="(pg_\d+\.html)">([^<]*)<\/a>(?: <span class="section">&middot; ([^<]*)<\/span>)?<br>\n(.*)<\/li>/g)]
    .map((m) => ({ href: m[1], where: m[2], section: m[3] ?? "", marks: [...m[4].matchAll(/<mark>([^<]*)<\/mark>/g)].map((x) => x[1]) }));
}
const status = (html) => /<p role="status">([^<]*)<\/p>/.exec(html)?.[1];

test("php -l on search.php", () => {
  const lint = run(php, ["-l", path.join(skin, "search.php")]);
  assert.equal(lint.status, 0, lint.stdout + lint.stderr);
});

test("the search form in every kind of title bar, and none without an index", async () => {
  for (const bar of ["index.head.php", "index.toc.head.php", "pg_0001.head.php", "pg_0005.head.php", "pg_0010.toc.head.php"]) {
    const { status: code, text } = await get(base + bar);
    assert.equal(code, 200, bar);
    assert.match(text, /<form class="search" action="index.head.php" method="get" target="_top" role="search"/, bar);
    const plain = await get(bareBase + bar);
    assert.doesNotMatch(plain.text, /class="search"/, `${bar} without an index`);
  }
  const none = await get(`${bareBase}index.head.php?q=tide`);
  assert.equal(none.status, 200);
  assert.doesNotMatch(none.text, /<h1>Search<\/h1>/, "a site without an index answers the bar, not a search");
});

test("answers from the index", async () => {
  const cases = [
    ["q=tide", 10, "pg_0004.html", "1.2 Tides"],
    ["q=zon", 1, "pg_0003.html", "1.1 Zones"],
    ["q=R%C3%8DAS+", 10, "pg_0001.html", "Title Page"],
    ["q=%22middle+and+low%22", 1, "pg_0003.html", "1.1 Zones"],
    ["q=shore", 2, "pg_0007.html", "2.2.1 Shore Crabs"],
  ];
  for (const [query, count, first, section] of cases) {
    const { status: code, text } = await search(query);
    assert.equal(code, 200, query);
    const r = results(text);
    assert.equal(r.length, count, `${query}: ${status(text)}`);
    assert.equal(r[0].href, first, query);
    assert.equal(r[0].section, section, query);
    assert.ok(r[0].marks.length > 0, `${query}: no mark`);
  }
  assert.deepEqual(results((await search("q=%22middle+and+low%22")).text)[0].marks, ["middle", "and", "low"]);
  const none = await search("q=%22low+and+middle%22");
  assert.equal(status(none.text), "No page holds all these words.");
  assert.equal(results(none.text).length, 0);
  const empty = await search("q=");
  assert.equal(status(empty.text), "Type the words to look for.");
});

test("the same pages in the same order as the skin's script, under the same bookmarks", async () => {
  const core = loadCore(site, undefined, path.join(args.source, "skins", "default", "script", "61-search-core.js"));
  const meta = await core.ready();
  const queries = ["tide", "tide pools", "pool", "spring tides", "\"spring tides\"", "the", "limpet rock", "an", "crabs hide", "rías", "xyz",
    "\"low and middle\"", "\"pools tide\"", "\"and low\"", "\"small pools\" rock"];
  const text = (html) => html.replace(/&quot;/g, "\"").replace(/&#0?39;/g, "'").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
  for (const q of queries) {
    const js = (await core.search(q)).results.slice(0, 50)
      .map((r) => `pg_${String(r.page).padStart(4, "0")}.html ${r.mark >= 0 ? meta.marks[r.mark][2] : ""}`);
    const served = results((await search(`q=${encodeURIComponent(q)}`)).text).map((r) => `${r.href} ${text(r.section)}`);
    assert.deepEqual(served, js, q);
  }
});

test("results name the book's page labels where they differ from the positions", async () => {
  const r = results((await search("q=tide")).text);
  assert.equal(r[0].where, "p. 2 (page 4)");
  assert.deepEqual(r.map((x) => x.where).filter((w) => w.startsWith("Page ")), [], "the example labels every page");
  assert.ok(r.some((x) => x.where === "p. i (page 1)"), r.map((x) => x.where).join(", "));
});

test("results past the first 50 on pages of their own, linked both ways", async () => {
  const first = (await get(`${bigBase}index.head.php?q=tide`)).text;
  assert.equal(status(first), "120 pages found, the first 50 shown.");
  assert.equal(results(first).length, 50);
  assert.match(first, /<nav aria-label="More results">/);
  assert.match(first, /<a rel="next" href="index.head.php\?q=tide&amp;p=2">More results<\/a>/);
  assert.doesNotMatch(first, /rel="prev"/);
  const second = (await get(`${bigBase}index.head.php?q=tide&p=2`)).text;
  assert.equal(status(second), "120 pages found, 51 to 100 shown.");
  assert.match(second, /<ol start="51">/);
  assert.match(second, /rel="prev" href="index.head.php\?q=tide">Earlier results/);
  assert.match(second, /rel="next" href="index.head.php\?q=tide&amp;p=3">/);
  const last = (await get(`${bigBase}index.head.php?q=tide&p=3`)).text;
  assert.equal(status(last), "120 pages found, 101 to 120 shown.");
  assert.equal(results(last).length, 20);
  assert.doesNotMatch(last, /rel="next"/);
  // Every page once over the three pages of results.
  const all = [first, second, last].flatMap((t) => results(t).map((x) => x.href));
  assert.equal(new Set(all).size, 120);
  for (const p of ["p=9", "p=0", "p=-1", "p[]=2", "p=2x", "p=99999999"]) {
    const t = (await get(`${bigBase}index.head.php?q=tide&${p}`)).text;
    assert.match(status(t), /^120 pages found, /, p);
  }
});

test("repeated words count once, and at most ten words are looked for", async () => {
  const once = results((await search("q=tide+pools")).text).map((r) => r.href);
  const repeated = results((await search(`q=${"tide+pools+".repeat(16)}`)).text).map((r) => r.href);
  assert.deepEqual(repeated, once);
  // A word repeated past the limit takes one place of the ten: the word after it counts.
  assert.deepEqual(results((await search(`q=${"tide+".repeat(12)}anemones+`)).text).map((r) => r.href),
    results((await search("q=tide+anemones+")).text).map((r) => r.href));
  assert.ok(results((await search("q=tide+anemones+")).text).length < 10);
  // Eleven words of which the eleventh holds on no page: the first ten decide.
  const ten = "the tide pools hold anemones limpets and the shore crab";
  const eleven = `${ten} xyzzy`;
  assert.deepEqual(results((await search(`q=${encodeURIComponent(eleven)}`)).text).map((r) => r.href),
    results((await search(`q=${encodeURIComponent(ten)}`)).text).map((r) => r.href));
});

test("the last word is a prefix unless the query ends after it, as in the script", async () => {
  const core = loadCore(site, undefined, path.join(args.source, "skins", "default", "script", "61-search-core.js"));
  for (const [q, prefix] of [["zon", true], ["zon ", false], ["\"zon\"", false], ["tide zon", true], ["tide zon  ", false]]) {
    const served = results((await search(`q=${encodeURIComponent(q)}`)).text).map((r) => r.href);
    const js = (await core.search(q)).results.map((r) => `pg_${String(r.page).padStart(4, "0")}.html`);
    assert.deepEqual(served, js, q);
    assert.equal(served.length > 0, prefix, `${JSON.stringify(q)}: ${served}`);
  }
});

test("hostile parameters", async () => {
  const cases = [
    ["q[]=tide", "Type the words to look for."],
    ["q[a][b]=x&view[]=1", "Type the words to look for."],
    [`q=${"tide+".repeat(2000)}`, "10 pages found."],
    ["q=%FF%FEtide", "Type the words to look for."],
    ["q=%3Cscript%3Ealert(1)%3C%2Fscript%3E%22%27", "No page holds all these words."],
    ["q=tide&view[]=x&from=%00&start=-1", "10 pages found."],
    ["q=%00%01tide", "10 pages found."],
    [`q=${"%22".repeat(300)}`, "Type the words to look for."],
    [`q=${"%E2%80%9C".repeat(60)}`, "Type the words to look for."],
  ];
  for (const [query, want] of cases) {
    const { status: code, text } = await search(query);
    assert.equal(code, 200, query.slice(0, 60));
    assert.equal(status(text), want, query.slice(0, 60));
    assert.doesNotMatch(text, /<script|alert\(1\)</, `${query.slice(0, 60)}: not escaped`);
    const value = /<input id="q" name="q" type="search" maxlength="200" value="([^"]*)" autocomplete="off">/.exec(text);
    assert.ok(value && !/[<>]/.test(value[1]), `${query.slice(0, 60)}: the field's value`);
  }
  const long = await search(`q=${"tide+".repeat(2000)}`);
  assert.match(long.text, /Only the first 200 bytes of the query were searched for\./);
  assert.ok(long.text.length < 100000, "the long query is echoed whole");
  const bad = await search("q=%FF%FEtide");
  assert.match(bad.text, /The query was not valid text\./);
  const markup = await search("q=%3Cscript%3Ealert(1)%3C%2Fscript%3E%22%27");
  assert.match(markup.text, /value="&lt;script&gt;alert\(1\)&lt;\/script&gt;&quot;&apos;"/);
  // The page of the skin's folder, requested by itself, answers nothing.
  assert.equal((await get(`${base}templates/search.php?q=tide`)).status, 404);
});

test("no PHP message in the server's log", async () => {
  await new Promise((r) => setTimeout(r, 100));
  const log = servers.map((s) => s.log()).join("");
  const messages = log.split("\n").filter((l) => /PHP (Warning|Notice|Fatal|Deprecated|Parse)|Uncaught/.test(l));
  assert.deepEqual(messages, []);
});

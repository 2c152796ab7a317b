// The PHP skin's search page in a real PHP server (php -S on a free loopback port), on a
// small site of its own made from the pdflatex fixtures and indexed by daverova-index:
//  - a snippet shows the page's text escaped, markup and ampersands included (markup.pdf);
//  - a page under a bookmark whose title holds the words comes first, the bookmark's own
//    page before the pages it covers;
//  - a query past its limit is cut at the end of its last whole character;
//  - a phrase 120,000 words into a page (heavy-text.pdf) is found where its places follow
//    each other, and only there.
// Usage: node php_search_cases.test.mjs --daverova D --index I --skin K --work W [--php P]
import { copyFileSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { parseArgs, runDaverova, servePhp } from "../site/site-tools.mjs";
import { installed, missing, runOk } from "../support/processes.mjs";

const args = parseArgs(process.argv.slice(2), ["daverova", "index", "skin", "work"]);
const php = args.php ?? "php";
if (!installed(php, "-v")) missing(`${php} is not installed`, "Debian package php-cli");
const fixtures = path.join(path.dirname(new URL(import.meta.url).pathname), "fixtures");
const site = path.resolve(args.work, "site");
rmSync(site, { recursive: true, force: true });
mkdirSync(site, { recursive: true });
// Pages 2, 3 and 5 hold one text (with "neap" once), 1 and 6 another (without it), 4 the
// markup; page 2 and page 6 have a bookmark "Neap tides" each: its words count on its own
// page, and its bonus goes to every page it covers, the more to its own page. Page 7 holds
// "heavy sea words" 40,000 times and then "Rock crabs under weed.".
const pages = ["rock-pools.pdf", "spring-tides.pdf", "spring-tides.pdf", "markup.pdf", "spring-tides.pdf", "rock-pools.pdf", "heavy-text.pdf"];
pages.forEach((name, i) => copyFileSync(path.join(fixtures, name), path.join(site, `pg_000${i + 1}.pdf`)));
const bookmark = (title, page) => `BookmarkBegin\nBookmarkTitle: ${title}\nBookmarkLevel: 1\nBookmarkPageNumber: ${page}\n`;
writeFileSync(path.join(site, "doc_data.txt"),
  "InfoBegin\nInfoKey: Title\nInfoValue: Shore notes\n" +
  bookmark("Rock pools", 1) + bookmark("Neap tides", 2) + bookmark("Markup", 4) + bookmark("Neap tides", 6));
runDaverova({ daverova: path.resolve(args.daverova), siteDir: site, skin: path.resolve(args.skin) });
runOk(path.resolve(args.index), [], { cwd: site });

let server;
before(async () => {
  server = await servePhp({ php, root: site });
});
after(() => server.stop());

async function search(query) {
  const res = await fetch(`${server.base}index.head.php?q=${encodeURIComponent(query)}`);
  assert.equal(res.status, 200, query);
  return res.text();
}
// The results of a page, in order: the page's number and its snippet as served.
const results = (html) => [...html.matchAll(/<li><a href="pg_\d+\.html">Page (\d+)<\/a>.*<br>\n(.*)<\/li>/g)]
  .map((m) => ({ page: Number(m[1]), snippet: m[2] }));

test("a snippet shows the page's text escaped", async () => {
  const found = results(await search("rock")).filter((r) => r.page === 4);
  assert.equal(found.length, 1);
  // Eight words before the one found, and the rest of the page's text after it.
  assert.equal(found[0].snippet,
    "&hellip; notes &lt;script&gt; alert(1)&lt;/script&gt; and R&amp;D <mark>rock</mark> tide tables " +
    "&lt;b&gt; bold&lt;/b&gt; &amp; so on.");
});

test("a bookmark whose title holds the words brings its pages first, its own page before the pages it covers", async () => {
  // Page 6 holds the word in its bookmark's title only, page 3 in its text only: the bonus
  // of the bookmark's own page puts 6 first; the bonus of a covering bookmark puts 3 before
  // 4 and 5, which hold the word as often.
  const neap = await search("neap");
  assert.deepEqual(results(neap).map((r) => r.page), [2, 6, 3, 4, 5]);
  // Each under the last bookmark at or before it: pages 3 and 5 under those of pages 2 and 4.
  const sections = [...neap.matchAll(/<a href="pg_(\d+)\.html">[^<]*<\/a> <span class="section">&middot; ([^<]*)<\/span>/g)]
    .map((m) => `${Number(m[1])} ${m[2]}`);
  assert.deepEqual(sections, ["2 Neap tides", "6 Neap tides", "3 Neap tides", "4 Markup", "5 Markup"]);
  // Both words on pages 4 and 6 only, closer together on page 4; one of them in the title
  // of page 6's bookmark puts page 6 first.
  assert.deepEqual(results(await search("neap rock")).map((r) => r.page), [6, 4]);
});

test("a query past its limit is cut at the end of its last whole character", async () => {
  // 195 bytes, then three two-byte letters: the limit of 200 bytes falls inside the third.
  const html = await search("neap ".repeat(39) + "ééé");
  assert.match(html, /Only the first 200 bytes of the query were searched for\./);
  const value = /<input id="q" name="q" type="search" maxlength="200" value="([^"]*)"/.exec(html);
  assert.ok(value, "the search field");
  assert.equal(value[1], "neap ".repeat(39) + "éé");
});

test("a phrase far into a long page is found where its places follow each other", async () => {
  assert.deepEqual(results(await search('"crabs under weed"')).map((r) => r.page), [7]);
  assert.deepEqual(results(await search('"heavy sea words rock crabs"')).map((r) => r.page), [7]);
  assert.deepEqual(results(await search('"weed crabs"')).map((r) => r.page), []);
  assert.deepEqual(results(await search('"sea heavy"')).map((r) => r.page), []);
  // "words" stands at every third place up to 119,999, "weed" at 120,003: a place read wrong
  // lands "weed" just after some "words".
  assert.deepEqual(results(await search('"words weed"')).map((r) => r.page), []);
});

test("no PHP message in the server's log", async () => {
  await new Promise((r) => setTimeout(r, 100));
  const messages = server.log().split("\n").filter((l) => /PHP (Warning|Notice|Fatal|Deprecated|Parse)|Uncaught/.test(l));
  assert.deepEqual(messages, []);
});

// The worst queries found for the skin's search core, on the index of a site on disk: each
// timed from a fresh core (its files read from disk, as for a first query; "warm": the same
// query once before, so that only the work of the query is timed), with the snippets of the
// first ten results, median of 5.
//   node bench/search/worst-query.mjs SITE_DIR [CORE_PART] [warm]
import { loadCore } from "../../tests/index/search_core.mjs";
const site = process.argv[2];
const part = process.argv[3] || undefined;
const queries = {
  "10 common words": "the a of to and in is for be an ",
  "10 words, last a prefix": "the a of to and in is for be t",
  "200 bytes of a/the": "a the ".repeat(34).slice(0, 200),
  "1000 x the": "the ".repeat(1000),
  "2-letter prefix": "th",
  "phrase of 10 common words": '"the value of the argument is a list of the"',
  "5-word phrase": '"the default method for class"',
};
for (const [name, q] of Object.entries(queries)) {
  const times = [];
  let n = 0;
  for (let i = 0; i < 5; i++) {
    const core = loadCore(site, undefined, part);
    await core.ready();
    if (process.argv[4] === "warm") await core.search(q);
    const t0 = performance.now();
    const found = await core.search(q);
    await Promise.all(found.results.slice(0, 10).map((r) => core.snippet(r.page, found.singles, 0, found)));
    times.push(performance.now() - t0);
    n = found.results.length;
  }
  times.sort((a, b) => a - b);
  console.log(`${name.padEnd(28)} ${times[2].toFixed(1).padStart(7)} ms  (${n} pages)`);
}

// The search core of the default skin's script, run in Node.js on an index on disk: its part
// skins/default/script/61-search-core.js (the function daverovaSearchCore, which touches no
// page), with a loader that reads the index's script files and takes the data they hand to
// daverovaIndex().
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

// The part of the skin's script that holds the search core, in the source tree.
export const corePart = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../skins/default/script/61-search-core.js");

// daverovaSearchCore(load) from the part at `partPath` (the source tree's by default).
export function makeCore(partPath = corePart) {
  return new Function(readFileSync(partPath, "utf8") + "\nreturn daverovaSearchCore;")();
}

// A core reading the index of the site in `siteDir`; `counter.bytes` adds up what it loads.
export function loadCore(siteDir, counter = { bytes: 0, files: 0 }, partPath = corePart) {
  const make = makeCore(partPath);
  const load = (kind, key, file) => {
    let bytes;
    try {
      bytes = readFileSync(path.join(siteDir, file));
    } catch {
      return Promise.resolve(null);
    }
    counter.bytes += bytes.length;
    counter.files += 1;
    let data = null;
    vm.runInNewContext(bytes.toString("utf8"), { daverovaIndex: (d) => { data = d; } });
    return Promise.resolve(data);
  };
  return make(load);
}

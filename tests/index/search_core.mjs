// The search core of the default skin's script, run in Node.js on an index on disk: the
// block between the "search core" markers of skins/default/script.include, with a loader
// that reads the index's script files and takes the data they hand to daverovaIndex().
import { readFileSync } from "node:fs";
import path from "node:path";
import vm from "node:vm";

export function coreSource(scriptPath) {
  const text = readFileSync(scriptPath, "utf8");
  const begin = text.indexOf("/* --- search core: begin --- */");
  const end = text.indexOf("/* --- search core: end --- */");
  if (begin < 0 || end < begin) throw new Error(`${scriptPath}: no search core block`);
  return text.slice(begin, end);
}

// A core reading the index of the site in `siteDir`; `counter.bytes` adds up what it loads.
export function loadCore(scriptPath, siteDir, counter = { bytes: 0, files: 0 }) {
  const make = new Function(coreSource(scriptPath) + "\nreturn daverovaSearchCore;")();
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

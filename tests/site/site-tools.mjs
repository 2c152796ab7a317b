// Helpers shared by the site checks and the browser test: laying out a site from the bundled
// example and the default skin (or any burst and skin), and reading the local links of a
// generated file.
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { freePort, run, startServer } from "../support/processes.mjs";

// Parses "--name value" pairs into an object; every name in `required` must be given.
export function parseArgs(argv, required) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith("--") || i + 1 >= argv.length) {
      throw new Error(`bad argument list near ${argv[i]}`);
    }
    args[argv[i].slice(2)] = argv[i + 1];
  }
  for (const name of required) {
    if (!(name in args)) throw new Error(`missing --${name}`);
  }
  return args;
}

// Makes the folder `dir` anew, empty; returns its absolute path.
export function freshFolder(dir) {
  const absolute = path.resolve(dir);
  rmSync(absolute, { recursive: true, force: true });
  mkdirSync(absolute, { recursive: true });
  return absolute;
}

// Lays out siteDir anew (example burst plus `skin`, the default skin as built, as templates/)
// and runs daverova in it, with fullPdf as first argument unless it is empty. Returns the
// tool's console output. With `index` (the daverova-index binary), the site gets its search
// index too.
export function layOutSite({ cmake, daverova, source, skin, siteDir, fullPdf, index }) {
  const args = [`-DDAVEROVA=${daverova}`, `-DSOURCE_DIR=${source}`, `-DSITE_DIR=${siteDir}`, `-DSKIN_DIR=${skin}`];
  if (fullPdf) args.push(`-DFULL_PDF=${fullPdf}`);
  if (index) args.push(`-DINDEX=${index}`);
  args.push("-P", path.join(source, "examples", "lay_out_site.cmake"));
  const laid = run(cmake, args);
  if (laid.status !== 0) {
    throw new Error(`laying out ${siteDir} failed (${laid.status}):\n${laid.stdout}${laid.stderr}`);
  }
  return { stdout: laid.stdout, stderr: laid.stderr };
}

// Lays out siteDir anew from the bundled example, with `skin` (a directory) as templates/;
// `edit(text)`, when given, rewrites the example's doc_data.txt first. Runs daverova with
// `args` there and returns its console output; a failed run throws.
export function layOutExample({ daverova, source, siteDir, skin, args = [], edit }) {
  rmSync(siteDir, { recursive: true, force: true });
  mkdirSync(siteDir, { recursive: true });
  const examples = path.join(source, "examples");
  for (const name of readdirSync(examples)) {
    if (name.endsWith(".pdf") || name === "doc_data.txt") cpSync(path.join(examples, name), path.join(siteDir, name));
  }
  if (edit) {
    const data = path.join(siteDir, "doc_data.txt");
    writeFileSync(data, edit(readFileSync(data, "latin1")), "latin1");
  }
  return runDaverova({ daverova, siteDir, skin, args });
}

// Copies `skin` to siteDir/templates (when given), and its static files (assets/) to the
// site, as the README says, and runs daverova with `args` in siteDir.
export function runDaverova({ daverova, siteDir, skin, args = [] }) {
  if (skin) {
    cpSync(skin, path.join(siteDir, "templates"), { recursive: true });
    if (existsSync(path.join(skin, "assets"))) cpSync(path.join(skin, "assets"), path.join(siteDir, "assets"), { recursive: true });
  }
  const ran = run(daverova, args, { cwd: siteDir, encoding: "latin1" });
  if (ran.error || ran.status !== 0 || ran.stderr !== "") {
    throw new Error(`daverova in ${siteDir} failed (${ran.status}): ${ran.error ?? ""}${ran.stderr}`);
  }
  return { stdout: ran.stdout, stderr: ran.stderr };
}

// Leaves the Title pair (its InfoBegin line too) out of a doc_data.txt text.
export function withoutTitle(text) {
  return text.replace(/^InfoBegin\r?\nInfoKey: Title\r?\nInfoValue: .*\r?\n/m, "");
}

// Every href, src and action attribute value of an HTML text, with its line number.
export function linksOf(text) {
  const links = [];
  const re = /\s(href|src|action)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+))/gi;
  for (const m of text.matchAll(re)) {
    const value = m[2] ?? m[3] ?? m[4];
    const line = text.slice(0, m.index).split("\n").length;
    links.push({ attr: m[1].toLowerCase(), value, line });
  }
  return links;
}

// Checks the local links of one file of siteDir. Returns the problems found, as text, and
// the number of local links checked. A link with a scheme (https:, mailto:) or a host is not
// local and is skipped; an empty link or a bare fragment names the file itself, and a fragment
// must name an id of the file it points into.
export function checkFileLinks(siteDir, name) {
  const problems = [];
  let checked = 0;
  const text = readFileSync(path.join(siteDir, name), "latin1");
  for (const { attr, value, line } of linksOf(text)) {
    if (/^[a-z][a-z0-9+.-]*:/i.test(value) || value.startsWith("//")) continue;
    checked += 1;
    const [beforeHash, fragment] = value.split("#", 2);
    const target = beforeHash.split("?", 1)[0];
    const targetName = target === "" ? name : path.posix.normalize(path.posix.join(path.posix.dirname(name), decodeURIComponent(target)));
    const file = path.join(siteDir, targetName);
    if (targetName.startsWith("..") || !existsSync(file) || !statSync(file).isFile()) {
      problems.push(`${name}:${line}: ${attr}="${value}" names no file of the site`);
      continue;
    }
    if (fragment && /^pg_-?\d+$/.test(fragment)) {
      // toc.html#pg_0010: the contents' script reads the page from its own address, so the
      // fragment must name a page of the site.
      if (!existsSync(path.join(siteDir, `${fragment}.pdf`))) {
        problems.push(`${name}:${line}: ${attr}="${value}" names no page of the site`);
      }
    } else if (fragment && targetName.endsWith(".html")) {
      const targetText = readFileSync(file, "latin1");
      if (!new RegExp(`\\sid\\s*=\\s*["']?${fragment.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}["'\\s>]`).test(targetText)) {
        problems.push(`${name}:${line}: ${attr}="${value}" names no id in ${targetName}`);
      }
    }
  }
  return { problems, checked };
}

// Serves `root` with `php -S` on a free loopback port, PHP's messages going to its log and
// never into a page (`options`: more -d settings); resolves once the server answers, to
// { base, log(), stop() }.
export async function servePhp({ php, root, options = [] }) {
  const port = await freePort();
  const base = `http://127.0.0.1:${port}/`;
  const server = await startServer(php, ["-d", "display_errors=0", "-d", "log_errors=1", "-d", "error_reporting=-1",
    ...options, "-S", `127.0.0.1:${port}`, "-t", root], { url: base });
  return { base, ...server };
}

// What every browser test of the sites shares: the tools (Debian's Chromium driven by
// playwright-core, axe-core), the skip when one is missing, a browser started the same way,
// polling for a state, and a static server of a site on the loopback address.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import path from "node:path";
import { missing } from "../support/processes.mjs";

// Without the browser, the driver or axe-core a test cannot run: a skip, or a failure under CI.
export { missing } from "../support/processes.mjs";

// { chromium, axeSource, executablePath } (axeSource only when `axe`), or a skip.
export async function browserTools({ executablePath = "/usr/bin/chromium", axe = false } = {}) {
  if (!existsSync(executablePath)) missing(`no Chromium at ${executablePath}`);
  let chromium;
  try {
    ({ chromium } = await import("playwright-core"));
  } catch (e) {
    missing(`playwright-core is not installed (${e.code ?? e.message})`);
  }
  let axeSource;
  if (axe) {
    try {
      axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
    } catch (e) {
      missing(`axe-core is not installed (${e.code ?? e.message})`);
    }
  }
  return { chromium, axeSource, executablePath };
}

// Headless Chromium without anything of its own on the network.
export function launch({ chromium, executablePath }) {
  return chromium.launch({
    executablePath,
    headless: true,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
}

export function check(condition, text) {
  if (!condition) throw new Error(text);
}

// Polls fn until it returns true (a throw counts as not yet: a frame going away while it is
// asked); the browser loads frames on its own schedule. Tests wait for states, never for times.
export async function eventually(fn, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      if (await fn()) return;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A static server of `dir` on 127.0.0.1 (only GET of files below it), with the types that
// common hosts send; `headers` go with every answer; `log`, an array, receives the path of
// each file sent; `hold(path, request)`, when given, may return a promise the answer waits for
// (a file that comes late). Resolves to the listening server.
export const TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8",
  ".pdf": "application/pdf", ".include": "text/javascript; charset=utf-8",
};
export function serve(dir, { headers = {}, types = TYPES, log = null, hold = null } = {}) {
  const root = path.resolve(dir);
  const server = createServer(async (req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
    if (hold) await hold(name, req);
    const file = path.join(root, path.normalize(name));
    if (req.method !== "GET" || !file.startsWith(root + path.sep) || !existsSync(file)) {
      res.writeHead(404, headers).end();
      return;
    }
    let body;
    try {
      body = readFileSync(file);
    } catch {
      res.writeHead(404, headers).end();
      return;
    }
    if (log) log.push(name);
    res.writeHead(200, { ...headers, "content-type": types[path.extname(file)] ?? "application/octet-stream" }).end(body);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Whether Chromium's PDF viewer of a frame of `page` whose document matches `re` has laid its
// document out: its plugin is there and it has sized its scroll bars (which it does once the
// document's pages are known). The viewer's frames are not the site's.
export async function pdfViewerReady(page, re = /\.pdf(#|$)/, timeoutMs = 15000) {
  await eventually(async () => {
    for (const f of page.frames()) {
      if (!f.url().startsWith("chrome-extension:") || !re.test(f.parentFrame()?.url() ?? "")) continue;
      const ready = await f.evaluate(() => {
        const viewer = document.querySelector("pdf-viewer");
        return !!viewer?.shadowRoot?.querySelector("embed#plugin") && /--vertical-scrollbar-width/.test(viewer.getAttribute("style") ?? "");
      });
      if (ready) return true;
    }
    return false;
  }, `the PDF viewer of ${re} laid out`, timeoutMs);
}

// A browser without a PDF viewer (navigator.pdfViewerEnabled false, as Chrome on Android):
// Chromium with its setting to download PDFs instead of opening them
// (plugins.always_open_pdf_externally), in a fresh profile below `dir`. Resolves to the
// persistent context; `options` are playwright's context options.
export async function launchWithoutPdfViewer({ chromium, executablePath }, dir, options = {}) {
  const profile = mkdtempSync(path.join(dir, "profile-"));
  mkdirSync(path.join(profile, "Default"));
  writeFileSync(path.join(profile, "Default", "Preferences"), JSON.stringify({ plugins: { always_open_pdf_externally: true } }));
  return chromium.launchPersistentContext(profile, {
    executablePath, headless: true, acceptDownloads: false,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update",
      "--disable-sync"],
    ...options,
  });
}

// Prints a test's report and ends it: failed (status 1) with its problems, or passed (0).
// (A browser driver's connection may outlive the browser: the test ends here.)
export function finish(name, report, problems) {
  console.log(report.join("\n"));
  if (problems.length) {
    console.error(`${name} FAILED:\n  ${problems.join("\n  ")}`);
    process.exit(1);
  }
  console.log(`${name} passed`);
  process.exit(0);
}

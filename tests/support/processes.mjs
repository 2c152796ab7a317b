// The one way the Node.js tests start a program: a run to its end, a tool that may be missing
// (a skip, or a failure under CI), and a server on a free loopback port that answers before
// the test goes on and is stopped at its end.
import { spawn, spawnSync } from "node:child_process";
import net from "node:net";

// A test that cannot run without `what` ends here: a skip (exit status 77) on a developer's
// machine; under CI, whose .ci/run installs everything (`how`), a failure.
export function missing(what, how = "npm ci in tests/browser for the npm packages") {
  console.error(`${what}; .ci/run installs it (${how})`);
  process.exit(process.env.CI ? 1 : 77);
}

// Runs `command` with `args` to its end: { status, signal, stdout, stderr, error } (error set
// when it could not be started). Options: cwd, env, input, encoding (utf8; "latin1" keeps
// every byte), maxBuffer.
export function run(command, args = [], { cwd, env, input, encoding = "utf8", maxBuffer = 256 << 20 } = {}) {
  const r = spawnSync(command, args, { cwd, env, input, encoding, maxBuffer });
  return { status: r.status, signal: r.signal, stdout: r.stdout ?? "", stderr: r.stderr ?? "", error: r.error };
}

// The same, for a run that must succeed: one that cannot start, ends by a signal or with a
// status other than 0 (or, with `quiet`, writes to standard error) throws with what it said.
export function runOk(command, args = [], { quiet = false, ...options } = {}) {
  const r = run(command, args, options);
  if (r.error || r.status !== 0 || (quiet && r.stderr !== "")) {
    const how = r.error ? r.error.message : r.signal ? `signal ${r.signal}` : `status ${r.status}`;
    throw new Error(`${command} ${args.join(" ")} failed (${how}):\n${r.stdout}${r.stderr}`);
  }
  return r;
}

// Whether `tool` can be started at all (`tool flag`, its status not looked at).
export function installed(tool, flag = "--version") {
  return !spawnSync(tool, [flag], { stdio: "ignore" }).error;
}

// A free TCP port on the loopback interface.
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Starts a server `command` with `args` (its standard output and error kept as its log) and
// resolves once `url` answers at all, to { log(), stop() }; stop() ends it (SIGTERM) and
// resolves when it has exited. A server that exits or does not answer within `timeoutMs`
// rejects, with its log.
export async function startServer(command, args, { url, cwd, env, timeoutMs = 10000 } = {}) {
  const child = spawn(command, args, { cwd, env, stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  child.stdout.on("data", (d) => (log += d));
  child.stderr.on("data", (d) => (log += d));
  let ended = null;
  const exited = new Promise((resolve) => {
    child.on("close", (status, signal) => resolve((ended ??= { status, signal })));
    // Not started at all (or not to be signalled): no exit follows.
    child.on("error", (e) => {
      log += `${e.message}\n`;
      if (child.pid === undefined) resolve((ended ??= { status: null, signal: null }));
    });
  });
  const stop = async () => {
    if (ended === null) child.kill("SIGTERM");
    await exited;
  };
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      await fetch(url, { redirect: "manual" });
      return { log: () => log, stop };
    } catch (e) {
      if (ended !== null || Date.now() > end) {
        await stop();
        const why = ended !== null ? `it ended (${ended.signal ?? ended.status})` : e.message;
        throw new Error(`${command} did not answer on ${url}: ${why}\n${log}`);
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  }
}

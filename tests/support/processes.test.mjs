// The Node.js tests' one way of starting a program (processes.mjs), on small programs of Node
// itself: what a run reports, which runs runOk refuses, and a server that is waited for until
// it answers and stopped until it has exited; and that no other test starts one its own way.
//   node --test tests/support/processes.test.mjs
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { freePort, installed, run, runOk, startServer } from "./processes.mjs";

const node = process.execPath;
const script = (text) => ["-e", text];

test("a run reports its status, its signal and both streams", () => {
  const r = run(node, script("process.stdout.write('out'); process.stderr.write('err'); process.exit(3)"));
  assert.deepEqual([r.status, r.signal, r.stdout, r.stderr, r.error], [3, null, "out", "err", undefined]);
  const killed = run(node, script("process.kill(process.pid, 'SIGTERM'); setTimeout(() => {}, 5000)"));
  assert.deepEqual([killed.status, killed.signal], [null, "SIGTERM"]);
  assert.ok(run("/nonexistent/program").error);
});

test("a run takes its folder, input and environment, and latin1 keeps every byte", () => {
  const r = run(node, script("process.stdin.pipe(process.stdout); process.stderr.write(process.cwd() + ' ' + process.env.X)"),
    { cwd: "/", input: Buffer.from([0x41, 0xe9, 0xff]), env: { X: "y" }, encoding: "latin1" });
  assert.equal(r.stdout, "A\xe9\xff");
  assert.equal(r.stderr, "/ y");
});

test("runOk refuses a failed, killed, unstarted or (quiet) complaining run, with what it said", () => {
  const cases = [
    [node, script("console.log('said this'); process.exit(1)"), {}, /status 1[^]*said this/],
    [node, script("process.kill(process.pid, 'SIGKILL')"), {}, /signal SIGKILL/],
    ["/nonexistent/program", [], {}, /ENOENT/],
    [node, script("console.error('a warning')"), { quiet: true }, /status 0[^]*a warning/],
  ];
  for (const [command, args, options, said] of cases) assert.throws(() => runOk(command, args, options), said);
  assert.equal(runOk(node, script("console.error('a warning'); console.log('fine')")).stdout, "fine\n");
});

test("installed tells a program that starts from one that does not", () => {
  assert.equal(installed(node), true);
  assert.equal(installed("/nonexistent/program"), false);
});

// A server that starts listening only after `delay` ms, and ends 200 ms after a SIGTERM; it
// says both on standard error.
function lateServer(port, delay) {
  return script(`process.on("SIGTERM", () => setTimeout(() => { console.error("stopped"); process.exit(0); }, 200));
    setTimeout(() => require("node:http").createServer((q, r) => r.end("up")).listen(${port}, "127.0.0.1",
    () => console.error("listening")), ${delay})`);
}

test("a server is waited for until it answers, and stopped until it has exited", async () => {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}/`;
  const server = await startServer(node, lateServer(port, 300), { url });
  try {
    assert.equal(await (await fetch(url)).text(), "up");
    assert.match(server.log(), /listening/);
  } finally {
    await server.stop();
  }
  assert.match(server.log(), /stopped/);
  await assert.rejects(fetch(url));
  await server.stop();
});

test("a server that ends, never answers or cannot start is refused with its log", async () => {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}/`;
  await assert.rejects(startServer(node, script("console.error('no room'); process.exit(2)"), { url }), /ended \(2\)[^]*no room/);
  await assert.rejects(startServer(node, lateServer(port, 60000), { url, timeoutMs: 300 }), /did not answer/);
  await assert.rejects(startServer("/nonexistent/program", [], { url }), /ENOENT/);
});

test("no other Node.js test starts a program its own way", () => {
  const tests = path.dirname(path.dirname(new URL(import.meta.url).pathname));
  const own = [];
  for (const entry of readdirSync(tests, { recursive: true })) {
    const file = path.join(tests, entry);
    if (!file.endsWith(".mjs") || file.includes(`${path.sep}node_modules${path.sep}`) || entry === path.join("support", "processes.mjs")) continue;
    if (/["'](node:)?child_process["']/.test(readFileSync(file, "utf8"))) own.push(entry);
  }
  assert.ok(own.length === 0, `child_process imported by ${own.join(", ")}: start programs through tests/support/processes.mjs`);
});

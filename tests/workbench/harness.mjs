// What the browser tests share: their arguments, `tarnwick serve` started on a free port with the
// address it prints, Debian's headless chromium, and the end that always stops both and removes the
// test's folder.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import puppeteer from "puppeteer-core";

export function arg(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

export const tarnwick = arg("--tarnwick");
assert.ok(tarnwick && fs.existsSync(tarnwick), "--tarnwick must name the built tarnwick binary");

// What the test started, stopped by run() at the end.
let work = null;
let browser = null;
const servers = [];

// The test's own temporary folder, removed at the end.
export function workDir(prefix) {
  work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  return work;
}

export function findChromium() {
  for (const name of ["chromium", "chromium-browser"]) {
    for (const dir of (process.env.PATH || "").split(":")) {
      const p = path.join(dir || ".", name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch { /* next */ }
    }
  }
  return "/usr/bin/chromium";
}

// Starts `tarnwick serve` with the arguments after `serve`; url resolves with the first line of its
// output that matches the address pattern.
export function startServer(args, address) {
  const child = spawn(tarnwick, ["serve", ...args], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  const url = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("tarnwick serve printed no address within 15 s: " + stderr)), 15000);
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      if (address.test(line)) {
        clearTimeout(timer);
        resolve(line.trim());
      }
    });
    child.on("exit", (code) => reject(new Error("tarnwick serve ended (" + code + "): " + stderr)));
  });
  const server = { child, url, stderr: () => stderr };
  servers.push(server);
  return server;
}

// Headless chromium with a profile in the test's folder; extra holds the test's own switches.
export async function launchBrowser({ extra = [], viewport }) {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--lang=en-US", ...extra];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(work, "profile-")),
    args,
    defaultViewport: viewport
  });
  return browser;
}

function stop(server) {
  server.child.kill("SIGTERM");
  return new Promise((r) => {
    const t = setTimeout(() => { server.child.kill("SIGKILL"); r(); }, 5000);
    server.child.on("exit", () => { clearTimeout(t); r(); });
    if (server.child.exitCode !== null) { clearTimeout(t); r(); }
  });
}

// Runs the test, says how it went, stops what it started and ends the process with its outcome.
export async function runTest(name, main, problems) {
  let failed = false;
  try {
    await main();
    console.log(name + ": passed");
  } catch (e) {
    failed = true;
    console.error(name + ": FAILED:", e && e.stack ? e.stack : e);
    if (problems.length) console.error("page problems:", problems);
  } finally {
    if (browser) await browser.close().catch(() => {});
    for (const server of servers) await stop(server);
    if (work) fs.rmSync(work, { recursive: true, force: true });
  }
  process.exit(failed ? 1 : 0);
}

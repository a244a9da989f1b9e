// Two operators at their own desks, over HTTPS: `tarnwick serve` on a demo database with two operators
// and a self-signed certificate made here, two browser contexts of Debian's headless chromium (each
// its own cookies) logging in through the page's form. They settle different receipts at once, then
// the same receipt at once (one save answers 200, the other 409), and the journal names who saved
// each. The server and the browser are always stopped, also when a check fails.
//
//   node operators.test.mjs --tarnwick PATH/TO/tarnwick
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { launchBrowser, runTest, startServer as serve, tarnwick, workDir } from "./harness.mjs";

const work = workDir("tarnwick-operators-");
const db = path.join(work, "demo.db");
const cert = path.join(work, "cert.pem");
const key = path.join(work, "key.pem");
let browser = null;
const problems = [];

function step(name) {
  console.log("--", name);
}

// The SHA-256 of the certificate's public key, base64: what chromium is told to trust.
function spkiHash() {
  const pub = execFileSync("openssl", ["x509", "-in", cert, "-pubkey", "-noout"]);
  const der = execFileSync("openssl", ["pkey", "-pubin", "-outform", "der"], { input: pub });
  return execFileSync("openssl", ["dgst", "-sha256", "-binary"], { input: der }).toString("base64");
}

function startServer() {
  return serve([db, "--listen", "127.0.0.1:0", "--tls-cert", cert, "--tls-key", key, "--lang", "en-US"],
    /^https:\/\/127\.0\.0\.1:\d+\/$/);
}

// A desk: a browser context of its own with one page, logged in as the operator.
async function desk(url, operator, password) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const saves = [];  // the statuses of the desk's saves
  page.on("pageerror", (e) => problems.push(operator + ": page error: " + e.message));
  page.on("requestfailed", (r) => problems.push(operator + ": request failed: " + r.url()));
  page.on("response", (r) => {
    if (r.request().method() === "POST" && /\/save$/.test(new URL(r.url()).pathname)) saves.push(r.status());
  });
  await page.goto(url);
  await page.waitForSelector("#login-view:not([hidden]) #login-form:not([hidden])");
  await page.type("#login-operator", operator);
  await page.type("#login-password", password);
  await page.click("#login-submit");
  await page.waitForSelector("#list-view:not([hidden])");
  await page.waitForSelector('#receipts tr[data-id="1"]');
  return { page, operator, saves };
}

async function open(d, id, ccode) {
  // The list may be drawn again while the page loads it (a handle taken before would be detached):
  // the button that stands there when it is clicked is the one clicked.
  await d.page.waitForFunction((i) => {
    const button = document.querySelector(`#receipts tr[data-id="${i}"] button.open`);
    if (!button || button.disabled) return false;
    button.click();
    return true;
  }, { timeout: 30000 }, id);
  await d.page.waitForFunction((c) => !document.querySelector("#receipt-view").hidden &&
    document.querySelector("#receipt-title").textContent.includes(c) && !document.querySelector("#act-save").disabled,
  { timeout: 30000 }, ccode);
}

// Clicks Save and resolves with the save's status once the page shows its outcome.
async function save(d) {
  const before = d.saves.length;
  await d.page.click("#act-save");
  const until = Date.now() + 30000;
  while (d.saves.length === before && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
  assert.ok(d.saves.length > before, d.operator + ": the save was not answered");
  const status = d.saves[d.saves.length - 1];
  if (status === 200) await d.page.waitForSelector("#list-view:not([hidden])");
  else await d.page.waitForSelector("#action-msg button.reopen");
  return status;
}

function journal() {
  return execFileSync("sqlite3", [db, "SELECT receipt_id || ' ' || operator FROM settlement_headers ORDER BY receipt_id, id"])
    .toString().trim().split("\n").filter((l) => l);
}

async function main() {
  execFileSync(tarnwick, ["init", db, "--demo"], { stdio: "ignore" });
  for (const [name, password] of [["alice", "alice-secret-1"], ["bob", "bob-secret-22"]]) {
    execFileSync(tarnwick, ["operators", "add", db, name, "--password-stdin"],
      { input: password + "\n", stdio: ["pipe", "ignore", "ignore"] });
  }
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert], { stdio: "ignore" });

  const server = startServer();
  const url = await server.url;
  browser = await launchBrowser({ extra: ["--ignore-certificate-errors-spki-list=" + spkiHash()],
    viewport: { width: 1280, height: 900 } });

  step("two operators log in over HTTPS, each in a context of their own");
  const [alice, bob] = await Promise.all([desk(url, "alice", "alice-secret-1"), desk(url, "bob", "bob-secret-22")]);
  for (const d of [alice, bob]) {
    assert.match(await d.page.$eval("#operator", (e) => e.textContent), new RegExp(d.operator));
    const cookies = await d.page.browserContext().cookies(url);
    const session = cookies.find((c) => c.name === "tarnwick_session");
    assert.ok(session && session.secure && session.httpOnly && session.sameSite === "Strict", JSON.stringify(cookies));
  }

  step("different receipts settled at once: both saved");
  await Promise.all([open(alice, 1, "RK2026-0001"), open(bob, 4, "RK2026-0004")]);
  assert.deepEqual(await Promise.all([save(alice), save(bob)]), [200, 200]);

  step("the same receipt saved at once: one 200, one 409");
  await Promise.all([open(alice, 6, "RK2026-0006"), open(bob, 6, "RK2026-0006")]);
  const both = await Promise.all([save(alice), save(bob)]);
  assert.deepEqual([...both].sort(), [200, 409], "the saves of receipt 6: " + both);
  const winner = both[0] === 200 ? "alice" : "bob";

  step("the journal names who saved each");
  assert.deepEqual(journal(), ["1 alice", "4 bob", "6 " + winner]);
  assert.deepEqual(problems, []);
  // No password reached the server's log.
  assert.ok(!/secret/.test(server.stderr()), server.stderr());
}

await runTest("operators browser test", main, problems);

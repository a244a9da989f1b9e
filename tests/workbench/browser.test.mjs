// The workbench in a real browser: starts `tarnwick serve` on a fresh demo database on a free port,
// drives the page in Debian's headless chromium and checks what an operator sees. The server and the
// browser are always stopped, also when a check fails.
//
//   node browser.test.mjs --tarnwick PATH/TO/tarnwick --out DIR
//
// DIR receives the screenshot of an opened receipt (workbench-receipt.png) and the temporary files.
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import puppeteer from "puppeteer-core";

function arg(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const tarnwick = arg("--tarnwick");
const outDir = arg("--out", process.cwd());
assert.ok(tarnwick && fs.existsSync(tarnwick), "--tarnwick must name the built tarnwick binary");

function findChromium() {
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

// Starts the server and resolves with the address line it prints.
function startServer(db) {
  const child = spawn(tarnwick, ["serve", db, "--port", "0", "--lang", "en-US"], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  const url = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("tarnwick serve printed no address within 15 s: " + stderr)), 15000);
    const lines = readline.createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      if (/^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32,}$/.test(line)) {
        clearTimeout(timer);
        resolve(line);
      }
    });
    child.on("exit", (code) => reject(new Error("tarnwick serve ended (" + code + "): " + stderr)));
  });
  return { child, url };
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "tarnwick-browser-"));
const db = path.join(work, "demo.db");
let server = null;
let browser = null;
const problems = [];

function step(name) {
  console.log("--", name);
}

async function main() {
  execFileSync(tarnwick, ["init", db, "--demo"], { stdio: "ignore" });
  // A receipt whose code and vendor hold markup: the page must show it as text.
  const hostile = '<img src=x id=pwned>&"\'';
  const csv = path.join(work, "receipt.csv");
  fs.writeFileSync(csv, "id,ccode,ddate,cvencode,iomodid,cinvcode,iquantity\n" +
    `99,"${hostile.replace(/"/g, '""')}",2026-04-01,"V<9>",0,P-2001,1\n`);
  execFileSync(tarnwick, ["import", db, "om_receipts", csv], { stdio: "ignore" });

  server = startServer(db);
  const url = await server.url;
  const base = url.replace(/\/\?token=.*$/, "");
  const token = url.replace(/^.*token=/, "");

  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--lang=en-US"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(work, "profile-")),
    args,
    defaultViewport: { width: 1400, height: 1000 }
  });
  const page = await browser.newPage();
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("requestfailed", (r) => problems.push("request failed: " + r.url()));
  page.on("response", (r) => { if (r.status() >= 400) problems.push("HTTP " + r.status() + " " + r.url()); });

  const text = (sel) => page.$eval(sel, (e) => e.textContent);
  const waitText = (sel, want) => page.waitForFunction((s, w) => {
    const e = document.querySelector(s);
    return e && e.textContent === w;
  }, { timeout: 10000 }, sel, want);
  const rowSel = (id) => `#window .row[data-autoid="${id}"]`;
  const settledOf = (item) => text(`#materials tr[data-item="${item}"] .settled`);

  step("the list of receipts, with the token out of the address bar");
  await page.goto(url);
  await page.waitForSelector('#receipts tr[data-id="1"]');
  assert.equal(new URL(page.url()).search, "", "the token stays in the address bar");
  assert.equal(await text("h1"), "Settlement workbench");
  assert.equal(await page.$$eval("#receipts tr", (r) => r.length), 9);
  assert.equal(await text('#receipts tr[data-id="2"] td:nth-child(8)'), "refused");
  assert.equal(await text('#receipts tr[data-id="99"] td:nth-child(1)'), hostile);
  assert.equal(await text('#receipts tr[data-id="99"] td:nth-child(3)'), "V<9>");
  assert.equal(await page.$("#pwned"), null, "a code from the database became markup");

  step("search by vendor and by status");
  await page.type('#search input[name="vendor"]', "V003");
  await page.click('#search button[type="submit"]');
  await page.waitForFunction(() => document.querySelectorAll("#receipts tr").length === 3);
  await page.$eval('#search input[name="vendor"]', (e) => { e.value = ""; });
  await page.select('#search select[name="status"]', "refused");
  await page.click('#search button[type="submit"]');
  await page.waitForFunction(() => [...document.querySelectorAll("#receipts tr")].every(
    (r) => r.children[7] && r.children[7].textContent === "refused"));
  await page.select('#search select[name="status"]', "");
  await page.click('#search button[type="submit"]');
  await page.waitForFunction(() => document.querySelectorAll("#receipts tr").length === 9);

  step("open receipt 1");
  await page.click('#receipts tr[data-id="1"] button.open');
  await page.waitForSelector(rowSel(1));
  // Opening spreads greedily, as settle does; Clear starts from nothing.
  assert.equal(await text("#fee"), "1740.80");
  assert.equal(await settledOf(1), "48.00");
  await page.click("#act-clear");
  await waitText("#fee", "0.00");
  assert.equal(await settledOf(1), "0.00");

  step("tick and untick: the row, its item and the fee follow");
  await page.click(`${rowSel(1)} input[type=checkbox]`);
  await waitText("#fee", "888.00");
  assert.equal(await settledOf(1), "48.00");
  assert.equal(await page.$eval(`${rowSel(1)} input.qty`, (e) => e.value), "48.00");
  await page.click(`${rowSel(2)} input[type=checkbox]`);
  await page.waitForFunction((s) => document.querySelector(s).value === "0.00", {}, `${rowSel(2)} input.qty`);
  assert.equal(await settledOf(1), "48.00", "the item's need is met: a second row takes nothing");
  await page.click(`${rowSel(1)} input[type=checkbox]`);
  await waitText("#fee", "0.00");
  assert.equal(await settledOf(1), "0.00");
  await page.click(`${rowSel(2)} input[type=checkbox]`);
  await page.waitForFunction((s) => !document.querySelector(s).checked, {}, `${rowSel(2)} input[type=checkbox]`);

  step("two quick clicks: a tick and an untick, each decided on the row the one before left");
  await page.click(`${rowSel(5)} input[type=checkbox]`);
  await page.click(`${rowSel(5)} input[type=checkbox]`);
  await page.waitForNetworkIdle({ idleTime: 300 });
  assert.equal(await page.$eval(`${rowSel(5)} input[type=checkbox]`, (e) => e.checked), false);
  assert.equal(await text("#fee"), "0.00");

  step("the keyboard: arrows move, space ticks");
  await page.focus("#viewport");
  const firstRow = await page.$eval("#window .row[data-pos='0']", (e) => e.dataset.autoid);
  await page.keyboard.press("Home");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("Space");
  await page.waitForFunction((s) => document.querySelector(s).checked, {}, `${rowSel(firstRow)} input[type=checkbox]`);
  await page.keyboard.press("Space");
  await page.waitForFunction((s) => !document.querySelector(s).checked, {}, `${rowSel(firstRow)} input[type=checkbox]`);

  step("a quantity beyond the open quantity is refused at the row, which keeps its values");
  await page.click(`${rowSel(1)} input[type=checkbox]`);
  await waitText("#fee", "888.00");
  const pos = await page.$eval(rowSel(1), (e) => Number(e.dataset.pos));
  await page.focus("#viewport");
  await page.keyboard.press("Home");
  for (let i = 0; i < pos; i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await page.waitForFunction((s) => document.activeElement === document.querySelector(s), {}, `${rowSel(1)} input.qty`);
  await page.keyboard.type("70");
  await page.keyboard.press("Enter");
  await page.waitForSelector(`${rowSel(1)}.refused`);
  const refusal = await text(`${rowSel(1)} .msg`);
  assert.match(refusal, /open quantity/, "the refusal names the bound: " + refusal);
  assert.equal(await page.$eval(`${rowSel(1)} input.qty`, (e) => e.value), "48.00");
  assert.equal(await text("#fee"), "888.00");
  assert.equal(await settledOf(1), "48.00");

  step("an edit within the bound moves the item by the difference");
  await page.click(`${rowSel(1)} input.qty`, { clickCount: 3 });
  await page.keyboard.type("40");
  await page.keyboard.press("Enter");
  await waitText("#fee", "740.00");
  assert.equal(await settledOf(1), "40.00");
  assert.equal(await page.$(`${rowSel(1)}.refused`), null, "the refusal stays after a good edit");

  step("check names the items that fall short");
  await page.click("#act-check");
  await page.waitForFunction(() => document.querySelector('#materials tr[data-item="1"] .entry').textContent !== "");
  assert.match(await text('#materials tr[data-item="1"] .entry'), /M-1001/);

  step("spread, check, screenshot");
  await page.click("#act-spread");
  await waitText("#fee", "1740.80");
  await page.click("#act-check");
  await page.waitForFunction(() => document.querySelector("#messages p.ok") !== null);
  assert.equal(await page.$$eval("#materials .entry", (c) => c.filter((e) => e.textContent).length), 0);
  fs.mkdirSync(outDir, { recursive: true });
  const shot = path.join(outDir, "workbench-receipt.png");
  await page.screenshot({ path: shot, fullPage: true });
  assert.ok(fs.statSync(shot).size > 10000, "the screenshot is empty");

  step("the language switch");
  await page.select("#opt-lang", "zh-CN");
  await waitText("h1", "委外核销工作台");
  assert.equal(await text("#act-save"), "保存");
  await page.select("#opt-lang", "en-US");
  await waitText("h1", "Settlement workbench");

  step("save");
  await page.click("#act-save");
  await page.waitForSelector("#list-view:not([hidden])");
  await waitText('#receipts tr[data-id="1"] td:nth-child(8)', "settled");
  assert.match(await text("#notice"), /RK2026-0001 saved: 4 rows/);

  step("reverse");
  await page.click('#receipts tr[data-id="1"] button.reverse');
  await page.waitForSelector("#receipt-view:not([hidden])");
  assert.match(await text("#receipt-title"), /reverse/);
  await page.click("#act-spread");
  await waitText("#fee", "-1740.80");
  await page.click("#act-save");
  await page.waitForSelector("#list-view:not([hidden])");
  await waitText('#receipts tr[data-id="1"] td:nth-child(8)', "not settled");

  step("10,000 issue rows: a light page that scrolls and ticks");
  const many = path.join(work, "rows.csv");
  let body = "AutoID,cvouchtype,cbustype,ccode,ddate,cvencode,cinvcode,iquantity,isquantity,iunitcost,iomodid,iomomid\n";
  for (let i = 0; i < 10000; i++) body += `${100000 + i},11,委外发料,CK-BULK,2026-01-28,V001,M-1003,1,0,0.5,101,1003\n`;
  fs.writeFileSync(many, body);
  execFileSync(tarnwick, ["import", db, "recordoutlist", many], { stdio: "ignore" });
  const opened = Date.now();
  await page.click('#receipts tr[data-id="3"] button.open');
  await page.waitForFunction(() => !document.querySelector("#receipt-view").hidden &&
    document.querySelector("#receipt-title").textContent.includes("RK2026-0003"), { timeout: 30000 });
  const openMs = Date.now() - opened;
  const total = await page.$eval("#row-count", (e) => e.textContent);
  assert.match(total, /^100\d\d rows$/);
  const inPage = await page.$$eval(".row", (r) => r.length);
  assert.ok(inPage < 120, "the page holds " + inPage + " row elements for " + total);
  await page.click("#act-clear");
  await waitText("#fee", "0.00");
  const scrolled = Date.now();
  await page.$eval("#viewport", (v) => { v.scrollTop = v.scrollHeight; });
  await page.waitForSelector(rowSel(109999));
  await page.click(`${rowSel(109999)} input[type=checkbox]`);
  await page.waitForFunction((s) => document.querySelector(s).checked, {}, `${rowSel(109999)} input[type=checkbox]`);
  assert.equal(await page.$eval(`${rowSel(109999)} input.qty`, (e) => e.value), "1.00");
  console.log(`   opened ${total} in ${openMs} ms; scrolled to the end and ticked in ${Date.now() - scrolled} ms`);
  await page.click("#act-close");
  await page.waitForSelector("#list-view:not([hidden])");

  // The API answers for the server itself.
  const res = await fetch(base + "/api/receipts", { headers: { Authorization: "Bearer " + token } });
  assert.equal(res.status, 200);

  assert.deepEqual(problems, [], "the page reported errors");
}

let failed = false;
try {
  await main();
  console.log("browser test: passed");
} catch (e) {
  failed = true;
  console.error("browser test: FAILED:", e && e.stack ? e.stack : e);
  if (problems.length) console.error("page problems:", problems);
} finally {
  if (browser) await browser.close().catch(() => {});
  if (server) {
    server.child.kill("SIGTERM");
    await new Promise((r) => {
      const t = setTimeout(() => { server.child.kill("SIGKILL"); r(); }, 5000);
      server.child.on("exit", () => { clearTimeout(t); r(); });
      if (server.child.exitCode !== null) { clearTimeout(t); r(); }
    });
  }
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);

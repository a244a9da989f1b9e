// The month-end reports' page in a real browser: starts `tarnwick serve` on a settled demo database
// (with an over-settled issue row whose vendor holds markup, and a vendor a spreadsheet would run as a
// formula), opens the workbench at the address it
// prints, follows its link to the reports and checks what an operator sees against `tarnwick balance`
// and `tarnwick variance`: the lines and totals, a chart per vendor, the issue rows of a line with the
// receipts that hold them, the overruns first, and both CSV downloads (the server's format=csv answers)
// as the command line writes them.
// The server and the browser are always stopped, also when a check fails.
//
//   node reports.test.mjs --tarnwick PATH/TO/tarnwick --out DIR
//
// DIR receives the screenshots reports-balance.png and reports-variance.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { arg, launchBrowser, runTest, startServer as serve, tarnwick, workDir } from "./harness.mjs";

const outDir = arg("--out", process.cwd());
// The screenshots' folder may not be there yet: the other browser tests run beside this one.
fs.mkdirSync(outDir, { recursive: true });

// Starts the server and resolves with the address it prints (with a token or a one-time code).
function startServer(db) {
  return serve([db, "--port", "0", "--lang", "en-US"], /^https?:\/\/127\.0\.0\.1:\d+\//);
}

const work = workDir("tarnwick-reports-");
const downloads = path.join(work, "downloads");
fs.mkdirSync(downloads);
const db = path.join(work, "demo.db");
const problems = [];

function run(args) {
  return execFileSync(tarnwick, args, { encoding: "utf8" });
}

async function waitForFile(dir, name) {
  const file = path.join(dir, name);
  for (let i = 0; i < 100; i++) {
    if (fs.existsSync(file) && !fs.existsSync(file + ".crdownload")) return fs.readFileSync(file, "utf8");
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("no download " + name);
}

async function main() {
  run(["init", db, "--demo", "-q"]);
  const hostile = '<img src=x id=pwned>';
  const csv = path.join(work, "rows.csv");
  fs.writeFileSync(csv, "AutoID,cvouchtype,cbustype,ccode,ddate,cvencode,cinvcode,iquantity,isquantity,iunitcost\n" +
    `900,11,委外发料,CK-900,2026-05-20,"${hostile}",M-1001,5,7,2\n` +
    // A vendor that a spreadsheet would run, with a control character: the CSV escapes and guards it.
    `901,11,委外发料,CK-901,2026-05-21,"=SUM(1)\tX\u202e",M-1003,4,0,1\n`);
  run(["import", db, "recordoutlist", csv, "-q"]);
  try { run(["settle", db, "--apply", "-q", "--tolerance", "5"]); } catch { /* exit 1: some receipts refused */ }
  const asOf = "2026-04-30";
  const balance = JSON.parse(run(["balance", db, "--as-of", asOf, "--format", "json"]));
  const variance = JSON.parse(run(["variance", db, "--format", "json"]));
  assert.ok(variance.lines.length > 0, "the demo settled nothing");

  const server = startServer(db);
  const url = await server.url;

  const browser = await launchBrowser({ viewport: { width: 1400, height: 900 } });
  const cdp = await browser.target().createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  const page = await browser.newPage();
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("response", (r) => { if (r.status() >= 400) problems.push("HTTP " + r.status() + " " + r.url()); });
  // The CSV files come from the server, not from the page.
  const csvAnswers = [];
  page.on("response", (r) => {
    if (new URL(r.url()).searchParams.get("format") === "csv") csvAnswers.push(new URL(r.url()).pathname);
  });
  await page.evaluateOnNewDocument(() => localStorage.setItem("tarnwick.lang", "en-US"));

  console.log("-- from the workbench to the reports");
  await page.goto(url);
  await page.waitForSelector("#nav-reports");
  await page.waitForSelector("#receipts tr");
  await Promise.all([page.waitForNavigation(), page.click("#nav-reports")]);
  assert.equal(new URL(page.url()).pathname, "/reports.html");
  await page.waitForSelector("#balance-lines tbody tr");
  assert.equal(await page.$eval("h1", (e) => e.textContent), "Month-end reports");

  console.log("-- the API answers the command line's JSON");
  const apiGet = (address) => page.evaluate(async (a) => {
    const token = sessionStorage.getItem("tarnwick.token");
    const res = await fetch(a, { credentials: "same-origin", headers: token ? { Authorization: "Bearer " + token } : {} });
    return res.json();
  }, address);
  assert.deepEqual(await apiGet("/api/balance?as_of=" + asOf), balance);
  assert.deepEqual(await apiGet("/api/variance"), variance);
  assert.deepEqual(await apiGet("/api/variance?vendor=V003&from=2026-04-01"),
    JSON.parse(run(["variance", db, "--vendor", "V003", "--from", "2026-04-01", "--format", "json"])));

  console.log("-- the balance as the command line gives it");
  await page.$eval('#balance-form input[name="as_of"]', (e, v) => { e.value = v; }, asOf);
  await page.click('#balance-form button[type="submit"]');
  // The first answer (as of today) may have as many lines: the total's open quantity tells them apart.
  const open = balance.total.open.toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  await page.waitForFunction((n, want) => {
    const rows = document.querySelectorAll("#balance-lines tbody tr");
    return rows.length === n && rows[n - 1].children[6].textContent === want;
  }, { timeout: 10000 }, balance.lines.length + balance.vendors.length + 1, open);
  const cells = await page.$$eval("#balance-lines tbody tr", (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));
  const last = cells[cells.length - 1];
  assert.equal(last[0], "Total");
  assert.equal(last[6], open);
  assert.equal(await page.$$eval("svg.chart", (s) => s.length), balance.vendors.length, "a chart per vendor");
  assert.equal(await page.$$eval("svg.chart rect", (s) => s.length), 4 * balance.vendors.length);

  console.log("-- a line's issue rows and the receipts that hold them");
  const index = balance.lines.findIndex((l) => l.vendor === "V001" && l.cinvcode === "M-1002");
  assert.ok(index >= 0);
  const rows = await page.$$("#balance-lines tbody tr");
  const before = balance.lines.slice(0, index).filter((l, i, a) => i > 0 && a[i - 1].vendor !== l.vendor).length;
  await rows[index + before].click();
  await page.waitForSelector("#rows-view:not([hidden]) #balance-rows tbody tr");
  const issue = await page.$$eval("#balance-rows tbody tr", (r) => r.map((x) => [...x.children].map((c) => c.textContent)));
  assert.equal(issue.length, balance.lines[index].rows);
  assert.ok(issue.some((r) => /RK2026-\d+ \(/.test(r[10])), "no row names its receipts: " + JSON.stringify(issue));
  await page.screenshot({ path: path.join(outDir, "reports-balance.png"), fullPage: true });

  console.log("-- a month later, the rows of hostile vendors: shown as text, flagged, in the CSV as the command line's");
  const later = "2026-05-31";
  const laterBalance = JSON.parse(run(["balance", db, "--as-of", later, "--format", "json"]));
  await page.$eval('#balance-form input[name="as_of"]', (e, v) => { e.value = v; }, later);
  await page.click('#balance-form button[type="submit"]');
  await page.waitForFunction((n) => document.querySelectorAll("#balance-lines tbody tr").length === n, { timeout: 10000 },
    laterBalance.lines.length + laterBalance.vendors.length + 1);
  const laterCells = await page.$$eval("#balance-lines tbody tr", (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));
  assert.equal(await page.$("#pwned"), null, "a vendor from the database became markup");
  const hostileRow = laterCells.find((c) => c[0] === hostile);
  assert.ok(hostileRow, "the vendor is shown as text");
  assert.equal(hostileRow[12], "1 over-settled");
  await page.click("#balance-csv");
  const balanceCsv = await waitForFile(downloads, `balance-${later}.csv`);
  assert.equal(balanceCsv, run(["balance", db, "--as-of", later, "--format", "csv"]));
  assert.ok(balanceCsv.includes("'=SUM(1)\\tX\\u{202E}"), "the formula vendor is escaped and guarded");

  console.log("-- the variance, overruns first");
  await page.click("#tab-variance");
  await page.waitForFunction((n) => document.querySelectorAll("#variance-lines tbody tr").length === n, { timeout: 10000 },
    variance.lines.length);
  const summary = await page.$$eval("#variance-summary tbody tr", (r) => r.map((x) => x.children[1].textContent));
  assert.deepEqual(summary, variance.summary.map((s) => s.cinvcode));
  const beyond = await page.$$eval("#variance-lines tbody tr", (r) => r.map((x) => x.children[11].textContent));
  const rank = (b) => (b.startsWith("over") ? 0 : b.startsWith("short") ? 1 : 2);
  for (let i = 1; i < beyond.length; i++) assert.ok(rank(beyond[i - 1]) <= rank(beyond[i]), "overruns first: " + beyond);
  await page.click("#variance-summary tbody tr");
  const first = variance.summary[0];
  await page.waitForFunction((n) => document.querySelectorAll("#variance-lines tbody tr").length === n, { timeout: 10000 },
    variance.lines.filter((l) => l.vendor === first.vendor && l.cinvcode === first.cinvcode).length);
  await page.click("#variance-summary tbody tr");
  await page.waitForFunction((n) => document.querySelectorAll("#variance-lines tbody tr").length === n, { timeout: 10000 },
    variance.lines.length);
  await page.screenshot({ path: path.join(outDir, "reports-variance.png"), fullPage: true });
  await page.click("#variance-csv");
  const varianceCsv = await waitForFile(downloads, "variance.csv");
  assert.equal(varianceCsv, run(["variance", db, "--format", "csv"]));
  // The answers' events come over the browser's protocol and may follow the saved file.
  for (const deadline = Date.now() + 10000; csvAnswers.length < 2 && Date.now() < deadline;)
    await new Promise((resolve) => setTimeout(resolve, 50));
  assert.deepEqual(csvAnswers, ["/api/balance", "/api/variance"], "the page saved the server's CSV");

  console.log("-- a bad value is said, and nothing breaks");
  await page.$eval('#variance-form input[name="from"]', (e) => { e.type = "text"; e.value = "2026-02-30"; });
  await page.click('#variance-form button[type="submit"]');
  await page.waitForFunction(() => /from must be a date/.test(document.getElementById("notice").textContent));
  // The one refusal asked for, as the server and the browser report it.
  const expected = problems.filter((p) => !/HTTP 400 .*\/api\/variance|status of 400/.test(p));
  assert.deepEqual(expected, [], "the page reported problems");
}

await runTest("reports browser test", main, problems);

// The workbench in a real browser: starts `tarnwick serve` on a fresh demo database on a free port,
// drives the page in Debian's headless chromium and checks what an operator sees. The server and the
// browser are always stopped, also when a check fails.
//
//   node browser.test.mjs --tarnwick PATH/TO/tarnwick --out DIR
//
// DIR receives screenshots of an opened receipt (workbench.png at 1280 px, workbench-phone.png at
// 390 px) and the temporary files.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { arg, launchBrowser, runTest, startServer as serve, tarnwick, workDir } from "./harness.mjs";

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const outDir = arg("--out", process.cwd());

// Starts the server and resolves with the address line it prints: with a one-time code when the
// database has no operators, bare when it has.
function startServer(db) {
  return serve([db, "--port", "0", "--lang", "en-US"], /^http:\/\/127\.0\.0\.1:\d+\/(\?code=[0-9A-Za-z_-]{16,})?$/);
}

const work = workDir("tarnwick-browser-");
const db = path.join(work, "demo.db");
let browser = null;
const problems = [];
// Answers >= 400 that a step provokes on purpose: [status, pattern of the path].
const expected = [];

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
  // The same data with an operator: a server on it takes a login by name and password.
  const dbOperators = path.join(work, "operators.db");
  fs.copyFileSync(db, dbOperators);
  execFileSync(tarnwick, ["operators", "add", dbOperators, "alice", "--password-stdin"],
    { input: "correct-horse-42\n", stdio: ["pipe", "ignore", "ignore"] });

  const server = startServer(db);
  const url = await server.url;
  assert.match(url, /\?code=/, "a database without operators: the address carries a one-time code");

  browser = await launchBrowser({ extra: ["--enable-precise-memory-info"], viewport: { width: 1280, height: 900 } });
  const page = await browser.newPage();
  page.setDefaultTimeout(10000);
  const requests = [];  // [method, path] of every API call
  const opened = [];  // {session, ccode} of every session opened
  page.on("console", (m) => { if (m.type() === "error" && !/status of 4\d\d/.test(m.text())) problems.push("console: " + m.text()); });
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("requestfailed", (r) => problems.push("request failed: " + r.url()));
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith("/api/")) requests.push([r.method(), u.pathname]);
  });
  page.on("response", async (r) => {
    const u = new URL(r.url());
    if (r.status() >= 400 && !expected.some(([s, p]) => s === r.status() && p.test(u.pathname))) {
      problems.push("HTTP " + r.status() + " " + r.request().method() + " " + u.pathname);
    }
    if (r.request().method() === "POST" && /\/open$/.test(u.pathname) && r.status() === 201) {
      const body = await r.json().catch(() => null);
      if (body) opened.push({ session: body.session, ccode: body.receipt.ccode });
    }
  });

  const text = (sel) => page.$eval(sel, (e) => e.textContent);
  const value = (sel) => page.$eval(sel, (e) => e.value);
  const waitText = (sel, want) => page.waitForFunction((s, w) => {
    const e = document.querySelector(s);
    return e && e.textContent === w;
  }, { timeout: 10000 }, sel, want);
  const waitMatch = (sel, re) => page.waitForFunction((s, src) => {
    const e = document.querySelector(s);
    return e && new RegExp(src).test(e.textContent);
  }, { timeout: 10000 }, sel, re.source);
  const rowSel = (id) => `#window .row[data-autoid="${id}"]`;
  const qtySel = (id) => `${rowSel(id)} input.qty`;
  const boxSel = (id) => `${rowSel(id)} input[type=checkbox]`;
  const cellOf = (item, cls) => text(`#materials tr[data-item="${item}"] .${cls}`);
  const settledOf = (item) => cellOf(item, "settled");
  const idle = () => page.waitForNetworkIdle({ idleTime: 150, timeout: 10000 });
  const noMinusZero = async () => {
    const bad = await page.$$eval("td, .row > span, input.qty", (n) =>
      n.map((e) => e.value ?? e.textContent).filter((v) => /(^|\s)-0(\.0+)?(\s|$)/.test(v)));
    assert.deepEqual(bad, [], "a figure shows as -0");
  };
  // A call made from the page with the page's own login (its cookie and CSRF token).
  const pageFetch = (method, p, body) => page.evaluate(async (method, p, body) => {
    const headers = { "Content-Type": "application/json" };
    const me = await (await fetch("/api/whoami", { credentials: "same-origin" })).json();
    if (me.csrf) headers["X-CSRF-Token"] = me.csrf;
    const r = await fetch(p, { method, headers, credentials: "same-origin", body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: r.status, body: await r.json().catch(() => null) };
  }, method, p, body);
  const axe = async (what, pg = page) => {
    if (!(await pg.evaluate(() => typeof window.axe === "object"))) await pg.evaluate(axeSource);
    const result = await pg.evaluate(async () => {
      const r = await window.axe.run(document, { resultTypes: ["violations"] });
      return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")).slice(0, 3) }));
    });
    const grave = result.filter((v) => v.impact === "serious" || v.impact === "critical");
    console.log(`   axe on ${what}: ${result.length} violations, ${grave.length} serious or critical` +
      (result.length ? " (" + result.map((v) => v.id + ":" + v.impact).join(", ") + ")" : ""));
    assert.deepEqual(grave, [], "axe finds serious or critical violations on " + what);
  };
  const noOverflow = async (what) => {
    const [sw, iw] = await page.evaluate(() => [document.scrollingElement.scrollWidth, window.innerWidth]);
    assert.ok(sw <= iw, `${what} is ${sw} px wide on a ${iw} px screen`);
  };
  const openList = async () => {
    await page.waitForSelector("#list-view:not([hidden])");
    await page.waitForSelector('#receipts tr[data-id="1"]');
  };
  const openReceipt = async (id, ccode) => {
    await page.click(`#receipts tr[data-id="${id}"] button.open`);
    await page.waitForFunction((c) => !document.querySelector("#receipt-view").hidden &&
      document.querySelector("#receipt-title").textContent.includes(c) && !document.querySelector("#act-save").disabled,
    { timeout: 30000 }, ccode);
  };
  const closeReceipt = async () => {
    await page.click("#act-close");
    await openList();
  };
  // Types text into a row's quantity and commits it the way given; resolves when the page is quiet.
  const edit = async (id, typed, how) => {
    if (how === "keyboard") {
      // From the row's tick box: Enter goes to the quantity (its text selected), Enter commits.
      await page.focus(boxSel(id));
      await page.keyboard.press("Enter");
      await page.keyboard.type(typed);
      await page.keyboard.press("Enter");
      await idle();
      return;
    }
    await page.click(qtySel(id), { clickCount: 3 });
    await page.keyboard.press("End");
    await page.keyboard.down("Shift");
    await page.keyboard.press("Home");
    await page.keyboard.up("Shift");
    await page.keyboard.press("Backspace");
    if (typed) await page.keyboard.type(typed);
    if (how === "Enter" || how === "Tab" || how === "Escape") await page.keyboard.press(how);
    else if (how === "blur") await page.click("#materials-title");
    else if (how === "check") await page.click("#act-check");
    await idle();
  };

  step("the list of receipts: the code traded for a login at once, out of the address and the history");
  await page.goto(url);
  await openList();
  assert.equal(new URL(page.url()).search, "", "the address keeps its code");
  const cdp = await page.createCDPSession();
  const visited = (await cdp.send("Page.getNavigationHistory")).entries.map((e) => e.url);
  assert.ok(!visited.some((u) => /[?&]code=/.test(u)), "the tab's history keeps the code: " + visited);
  assert.match(await text("#operator"), /^Operator: ./);
  assert.equal(await page.$eval("#logout", (e) => e.hidden), false);
  assert.equal(await text("h1"), "Settlement workbench");
  assert.equal(await page.$$eval("#receipts tr", (r) => r.length), 9);
  assert.equal(await text('#receipts tr[data-id="2"] td.status'), "refused");
  assert.equal(await text('#receipts tr[data-id="99"] td.code'), hostile);
  assert.equal(await text('#receipts tr[data-id="99"] td:nth-child(4)'), "V<9>");
  assert.equal(await page.$("#pwned"), null, "a code from the database became markup");
  const names = await page.$$eval("#receipts button", (b) => b.map((x) => x.getAttribute("aria-label")));
  assert.equal(new Set(names).size, names.length, "two buttons of the list have one name: " + names);
  assert.ok(names.includes("Open receipt RK2026-0001"), names.join());
  await axe("the receipt list");

  step("search by vendor and by status");
  await page.type('#search input[name="vendor"]', "V003");
  await page.click('#search button[type="submit"]');
  await page.waitForFunction(() => document.querySelectorAll("#receipts tr").length === 3);
  await page.$eval('#search input[name="vendor"]', (e) => { e.value = ""; });
  await page.select('#search select[name="status"]', "refused");
  await page.click('#search button[type="submit"]');
  await page.waitForFunction(() => [...document.querySelectorAll("#receipts tr")].every(
    (r) => r.querySelector("td.status") && r.querySelector("td.status").textContent === "refused"));
  await page.select('#search select[name="status"]', "");
  await page.click('#search button[type="submit"]');
  await page.waitForFunction(() => document.querySelectorAll("#receipts tr").length === 9);

  step("an option out of range is refused at its field, not clamped");
  for (const [field, typed, reason] of [
    ["opt-tolerance", "500", /must lie in 0 \.\. 100/],
    ["opt-tolerance", "1,5", /not a number: use a point/],
    ["opt-decimals", "0x10", /not a number/],
    ["opt-decimals", "2.5", /whole number/],
    ["opt-decimals", "7", /must lie in 0 \.\. 6/],
    ["opt-period", "-1", /must lie in 0 \.\. 9999/]
  ]) {
    const before = requests.length;
    const kept = await value("#" + field);
    await page.$eval("#" + field, (e, v) => { e.value = v; e.dispatchEvent(new Event("input")); }, typed);
    await page.click('#receipts tr[data-id="1"] button.open');
    await waitMatch("#err-" + field, reason);
    assert.equal(await page.$eval("#" + field, (e) => e.getAttribute("aria-invalid")), "true");
    assert.equal(await value("#" + field), typed, "the field no longer shows what was typed");
    assert.match(await text("#list-msg"), /Correct the option/);
    assert.ok(!requests.slice(before).some(([m, p]) => /\/open$/.test(p)), "an open was sent with " + field + " = " + typed);
    await page.$eval("#" + field, (e, v) => { e.value = v; e.dispatchEvent(new Event("input")); }, kept);
    assert.equal(await text("#err-" + field), "");
  }

  step("open receipt 1: its options in the header, the options bar held");
  await openReceipt(1, "RK2026-0001");
  assert.equal(await text("#fee"), "1740.80");
  assert.equal(await settledOf(1), "48.00");
  assert.equal(await text("#receipt-options"),
    "Runs with: materials by order · attach by order · period 4 · 2 decimals · tolerance 0 %");
  assert.equal(await page.$eval("#opt-tolerance", (e) => e.disabled), true);
  await page.click("#act-clear");
  await waitText("#fee", "0.00");
  assert.equal(await settledOf(1), "0.00");
  await noMinusZero();

  step("tick and untick: the row, its item and the fee follow");
  await page.click(boxSel(1));
  await waitText("#fee", "888.00");
  assert.equal(await settledOf(1), "48.00");
  assert.equal(await value(qtySel(1)), "48.00");
  await page.click(boxSel(2));
  await page.waitForFunction((s) => document.querySelector(s).value === "0.00", {}, qtySel(2));
  assert.equal(await settledOf(1), "48.00", "the item's need is met: a second row takes nothing");
  await page.click(boxSel(1));
  await waitText("#fee", "0.00");
  await page.click(boxSel(2));
  await page.waitForFunction((s) => !document.querySelector(s).checked, {}, boxSel(2));

  step("two quick clicks: a tick and an untick, each decided on the row the one before left");
  await page.click(boxSel(5));
  await page.click(boxSel(5));
  await idle();
  assert.equal(await page.$eval(boxSel(5), (e) => e.checked), false);
  assert.equal(await text("#fee"), "0.00");

  step("the keyboard: the current row holds the tab stop, arrows move it, space ticks");
  const order = await page.$$eval("#window .row", (r) => r.sort((a, b) => a.dataset.pos - b.dataset.pos).map((e) => Number(e.dataset.autoid)));
  await page.focus(boxSel(order[0]));
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowUp");
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")),
    await page.$eval(boxSel(order[1]), (e) => e.getAttribute("aria-label")));
  assert.deepEqual(await page.$$eval("#window input[tabindex='0']", (n) => n.map((e) => e.closest(".row").dataset.autoid)),
    [String(order[1]), String(order[1])], "the tab stop is not on the current row alone");
  await page.keyboard.press("Space");
  await page.waitForFunction((s) => document.querySelector(s).checked, {}, boxSel(order[1]));
  await page.keyboard.press("Space");
  await page.waitForFunction((s) => !document.querySelector(s).checked, {}, boxSel(order[1]));
  const label = await page.$eval(boxSel(4), (e) => e.getAttribute("aria-label"));
  assert.equal(label, "Tick row 2026-01-25 M-1002");
  assert.equal(await page.$eval(qtySel(4), (e) => e.getAttribute("aria-label")), "Settled quantity of row 2026-01-25 M-1002");

  step("edits: committed by Enter, Tab, blur and Check, dropped by Esc, refused with the reason and the bound");
  // Row 1 (M-1001, open 60) and row 3 (M-1002, after row 1 in the list) ticked.
  await page.click(boxSel(1));
  await waitText("#fee", "888.00");
  await page.click(boxSel(3));
  await idle();
  const edits = [
    // typed, commit, then: the row's value (taken) or the reason (refused, the typed text kept)
    { typed: "31", how: "keyboard", taken: "31.00" },
    { typed: "33", how: "Enter", taken: "33.00" },
    { typed: "34", how: "Tab", taken: "34.00", focus: 3 },
    { typed: "35", how: "blur", taken: "35.00" },
    { typed: "36", how: "check", taken: "36.00" },
    { typed: "37", how: "Escape", taken: "36.00", dropped: true },
    { typed: "70", how: "Enter", reason: "at most 60.00, the row's open quantity" },
    { typed: "1,5", how: "Tab", reason: "“1,5” is not a number: use a point for the decimals" },
    { typed: "0x10", how: "Enter", reason: "“0x10” is not a number" },
    { typed: "abc", how: "blur", reason: "“abc” is not a number" },
    { typed: "", how: "Enter", reason: "enter a number" },
    { typed: "-3", how: "Enter", reason: "must be above 0" },
    { typed: "1.555", how: "Enter", reason: "at most 2 decimal places" },
    { typed: "48", how: "Enter", taken: "48.00" }
  ];
  for (const c of edits) {
    const name = JSON.stringify(c.typed) + " + " + c.how;
    await edit(1, c.typed, c.how);
    if (c.taken) {
      await page.waitForFunction((s, v) => document.querySelector(s).value === v, { timeout: 5000 }, qtySel(1), c.taken)
        .catch(async () => assert.fail(name + ": the row shows " + (await value(qtySel(1))) + ", not " + c.taken));
      assert.equal(await settledOf(1), c.taken, name);
      assert.equal(await text(`${rowSel(1)} .msg`), "", name);
      assert.equal(await page.$eval(qtySel(1), (e) => e.getAttribute("aria-invalid")), null, name);
    } else {
      assert.equal(await value(qtySel(1)), c.typed, name + ": the typed value is gone");
      assert.equal(await text(`${rowSel(1)} .msg`), c.reason, name);
      assert.equal(await page.$eval(qtySel(1), (e) => e.getAttribute("aria-invalid")), "true", name);
      assert.equal(await settledOf(1), "36.00", name + ": a refusal changed the item");
      // Announced, and in full below the list while the row is current.
      await page.waitForFunction((r) => document.querySelector("#status").textContent.includes(r), {}, c.reason);
      if (c.how !== "Tab") assert.equal(await text("#row-note"), "Row 2026-01-05 M-1001: " + c.reason, name);
    }
    if (c.focus) {
      assert.equal(await page.evaluate(() => document.activeElement.closest(".row")?.dataset.autoid), String(c.focus),
        name + ": Tab does not go to the next quantity");
    }
    if (c.how === "check") await page.waitForFunction(() => /short by 12\.00/.test(document.querySelector('#materials tr[data-item="1"] .mark').textContent));
  }
  await edit(1, "99", "Enter");
  await page.focus(qtySel(1));
  await page.keyboard.press("Escape");
  assert.equal(await value(qtySel(1)), "48.00");
  assert.equal(await text(`${rowSel(1)} .msg`), "");

  step("the consumption panel marks shortfall and over-consumption as the operator works");
  // Item 1 is M-1001, standard 48: row 1 (open 60) and row 2 (open 70) draw on it. The spreading
  // meets every other item.
  await page.click("#act-spread");
  await waitText("#fee", "1740.80");
  for (const c of [
    { rows: { 1: "40" }, settled: "40.00", difference: "-8.00", mark: "short by 8.00", cls: "short" },
    { rows: { 1: "48" }, settled: "48.00", difference: "0.00", mark: "meets the standard", cls: "" },
    { rows: { 1: "48", 2: "70" }, settled: "118.00", difference: "70.00", mark: "over by 70.00", cls: "over" }
  ]) {
    for (const [id, typed] of Object.entries(c.rows)) {
      if (!(await page.$eval(boxSel(id), (e) => e.checked))) {
        await page.click(boxSel(id));
        await idle();
      }
      await edit(Number(id), typed, "Enter");
    }
    assert.equal(await settledOf(1), c.settled);
    assert.equal(await cellOf(1, "difference"), c.difference);
    assert.equal(await cellOf(1, "mark"), c.mark);
    assert.equal(await page.$eval('#materials tr[data-item="1"]', (e) => e.className), c.cls);
    await noMinusZero();
  }
  await page.click("#act-check");
  await page.waitForSelector("#messages p.ok");
  assert.match(await text("#messages"), /may be saved.*materials over their standard: 1/);

  step("find, sort and total inside the issue list");
  await page.type("#find-text", "m-1002");
  await waitText("#row-count", "6 rows, 3 shown");
  assert.deepEqual(await page.$$eval("#window .row span[aria-colindex='2']", (n) => [...new Set(n.map((e) => e.textContent))]), ["M-1002"]);
  await page.$eval("#find-text", (e) => { e.value = ""; e.dispatchEvent(new Event("input")); });
  const ticked = await page.$$eval("#window .row input[type=checkbox]", (n) => n.filter((e) => e.checked).length);
  await page.select("#find-filter", "ticked");
  await waitText("#row-count", `6 rows, ${ticked} shown`);
  assert.ok(await page.$$eval("#window .row input[type=checkbox]", (n) => n.every((e) => e.checked)));
  await page.select("#find-filter", "");
  await page.click('#issues-head button[data-key="iquantity"]');
  await page.click('#issues-head button[data-key="iquantity"]');
  assert.equal(await page.$eval('#issues-head [aria-sort]', (e) => e.getAttribute("aria-sort")), "descending");
  const issued = await page.$$eval("#window .row", (r) => r.sort((a, b) => a.dataset.pos - b.dataset.pos)
    .map((e) => Number(e.querySelector("span[aria-colindex='4']").textContent)));
  assert.deepEqual(issued, [...issued].sort((a, b) => b - a));
  const [sumQty, sumAmount] = await page.$$eval("#window .row", (r) => [
    r.reduce((s, e) => s + Number(e.querySelector("input.qty").value), 0),
    r.reduce((s, e) => s + Number(e.querySelector("span[aria-colindex='9']").textContent), 0)]);
  assert.match(await text("#totals"), new RegExp(`^Total \\(6 rows, ${ticked} ticked\\)`));
  assert.equal(await text("#totals span[aria-colindex='8']"), sumQty.toFixed(2));
  assert.equal(await text("#totals span[aria-colindex='9']"), sumAmount.toFixed(2));
  assert.equal(await text("#totals span[aria-colindex='9']"), await text("#fee"));
  await page.click('#issues-head button[data-key="iquantity"]');

  step("axe on an opened receipt; the screenshot at 1280 px");
  await page.click("#act-spread");
  await waitText("#fee", "1740.80");
  await page.click("#act-check");
  await page.waitForSelector("#messages p.ok");
  await axe("an opened receipt");
  fs.mkdirSync(outDir, { recursive: true });
  await page.screenshot({ path: path.join(outDir, "workbench.png"), fullPage: true });

  step("unsaved work: a warning before the page is left");
  const warns = () => page.evaluate(() => {
    const ev = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(ev);
    return ev.defaultPrevented;
  });
  assert.equal(await warns(), true, "no warning with unsaved changes");
  // And the browser's own question on a reload, answered "stay".
  const dialogs = [];
  const stay = async (d) => { dialogs.push(d.type()); await d.dismiss(); };
  page.on("dialog", stay);
  await page.evaluate(() => { setTimeout(() => location.reload(), 0); });
  await new Promise((r) => setTimeout(r, 500));
  page.off("dialog", stay);
  assert.deepEqual(dialogs, ["beforeunload"]);
  assert.equal(await text("#fee"), "1740.80", "the receipt is gone after the reload was refused");

  step("the language switch");
  await page.select("#opt-lang", "zh-CN");
  await waitText("h1", "委外核销工作台");
  assert.equal(await text("#act-save"), "保存");
  await page.select("#opt-lang", "en-US");
  await waitText("h1", "Settlement workbench");

  await cdp.send("Network.enable");
  const latency = async (ms) => cdp.send("Network.emulateNetworkConditions",
    { offline: false, latency: ms, downloadThroughput: -1, uploadThroughput: -1 });

  step("a double Save under 400 ms latency: one save, the page busy meanwhile");
  await latency(400);
  let before = requests.length;
  await page.click("#act-save");
  await page.click("#act-save").catch(() => {});
  assert.equal(await page.$eval("#act-save", (e) => e.disabled), true, "Save stays enabled while it runs");
  await page.waitForSelector("#busy:not([hidden])");
  assert.equal(await text("#busy"), "Working…");
  assert.equal(await page.$eval("#receipt-view", (e) => e.getAttribute("aria-busy")), "true");
  await openList();
  await waitText('#receipts tr[data-id="1"] td.status', "settled");
  assert.match(await text("#notice"), /RK2026-0001 saved: 4 rows/);
  assert.equal(requests.slice(before).filter(([m, p]) => m === "POST" && /\/save$/.test(p)).length, 1, "two saves were sent");
  assert.equal(await warns(), false, "a warning after the save");

  step("Open on receipt 8 and then on 6 under latency: 6 opens and 8's session is closed");
  before = requests.length;
  const openedBefore = opened.length;
  await page.click('#receipts tr[data-id="8"] button.open');
  await page.click('#receipts tr[data-id="6"] button.open');
  assert.equal(await page.$eval("#list-busy", (e) => e.hidden), false, "the list does not say it is working");
  await page.waitForFunction(() => !document.querySelector("#receipt-view").hidden &&
    document.querySelector("#receipt-title").textContent.includes("RK2026-0006"), { timeout: 15000 });
  await idle();
  await latency(0);
  const eight = opened.slice(openedBefore).filter((o) => o.ccode === "RK2026-0008");
  for (const o of eight) {
    assert.ok(requests.some(([m, p]) => m === "DELETE" && p === "/api/sessions/" + o.session), "8's session is left open");
  }
  assert.equal(opened.slice(openedBefore).filter((o) => o.ccode === "RK2026-0006").length, 1);
  await closeReceipt();

  step("the reversal of receipt 1");
  await page.click('#receipts tr[data-id="1"] button.reverse');
  await page.waitForSelector("#receipt-view:not([hidden])");
  assert.match(await text("#receipt-title"), /reverse/);
  await page.click("#act-spread");
  await waitText("#fee", "-1740.80");
  await page.click("#act-save");
  await openList();
  await waitText('#receipts tr[data-id="1"] td.status', "not settled");

  step("Reopen after the session ended (404) and after a conflict (409), keeping the changes");
  expected.push([404, /^\/api\/sessions\//], [409, /\/save$/]);
  for (const c of [
    { name: "expired", end: async (sid) => assert.equal((await pageFetch("DELETE", "/api/sessions/" + sid)).status, 200),
      provoke: async () => page.click(boxSel(6)), kept: "Reopened: 1 of your 1 changes kept" },
    { name: "conflict", end: async () => {
      // Another operator takes row 1's quantity meanwhile.
      const other = await pageFetch("POST", "/api/receipts/1/open", {});
      assert.equal(other.status, 201);
      assert.equal((await pageFetch("POST", `/api/sessions/${other.body.session}/save`, {})).status, 200);
    }, provoke: async () => page.click("#act-save"), kept: "Reopened: 1 of your 1 changes kept" }
  ]) {
    // Receipt 3 draws on the rows of receipt 1; opening it takes 12 of row 2, the operator 20.
    console.log("   " + c.name);
    await openReceipt(3, "RK2026-0003");
    await edit(2, "20", "Enter");
    assert.equal(await value(qtySel(2)), "20.00");
    await c.end(opened[opened.length - 1].session);
    await c.provoke();
    await page.waitForSelector("#action-msg button.reopen");
    await page.click("#action-msg button.reopen");
    await waitText("#action-msg", c.kept);
    assert.equal(await value(qtySel(2)), "20.00", c.name + ": the edit is lost");
    await closeReceipt();
  }
  // Receipt 1, which the other operator saved, is reversed again for the steps after.
  const back = await pageFetch("POST", "/api/receipts/1/open", { reverse: true });
  assert.equal((await pageFetch("POST", `/api/sessions/${back.body.session}/spread`, {})).status, 200);
  assert.equal((await pageFetch("POST", `/api/sessions/${back.body.session}/save`, {})).status, 200);
  await page.click('#search button[type="submit"]');
  await waitText('#receipts tr[data-id="1"] td.status', "not settled");

  step("manual materials: the items appear as the rows are linked");
  await page.select("#opt-materials", "manual");
  await idle();
  await openList();
  await openReceipt(4, "RK2026-0004");
  assert.equal(await page.$$eval("#materials tr", (r) => r.length), 0);
  const manualRow = await page.$$eval("#window .row", (rows) =>
    Number(rows.find((r) => Number(r.querySelector("[aria-colindex='5']").textContent) >= 1).dataset.autoid));
  await page.click(boxSel(manualRow));
  await idle();
  await edit(manualRow, "1", "Enter");
  assert.equal(await page.$$eval("#materials tr", (r) => r.length), 1, "the manual item is not shown");
  assert.equal(await cellOf(1, "settled"), "1.00");
  assert.equal(await cellOf(1, "mark"), "manual: no standard");
  assert.equal(await text("#fee"), await text("#totals span[aria-colindex='9']"));
  await closeReceipt();
  await page.select("#opt-materials", "order");
  await idle();

  step("a host entry in the page's words, naming the page's controls");
  await openReceipt(5, "RK2026-0005");
  const words = await text("#messages");
  assert.match(words, /choose Materials “by BOM” or “manual” above/);
  assert.doesNotMatch(words, /--materials|[\u3400-\u9fff]/, words);
  await closeReceipt();

  step("a phone, 390 px: the list and a receipt fit, the issue list scrolls in its box with its header");
  await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
  await openList();
  await noOverflow("the receipt list");
  const openButton = await page.$eval('#receipts tr[data-id="1"] button.open', (b) => b.getBoundingClientRect().right);
  assert.ok(openButton <= 390, "Open lies off the screen at " + openButton);
  await openReceipt(1, "RK2026-0001");
  await noOverflow("an opened receipt");
  await page.$eval("#issues", (v) => { v.scrollLeft = 200; });
  const [headX, rowX] = await page.evaluate(() => [
    document.querySelector("#issues-head [aria-colindex='4']").getBoundingClientRect().left,
    document.querySelector("#window .row [aria-colindex='4']").getBoundingClientRect().left]);
  assert.ok(Math.abs(headX - rowX) < 1, `the header (${headX}) and the rows (${rowX}) scroll apart`);
  await page.$eval("#issues", (v) => { v.scrollLeft = 0; });
  await axe("an opened receipt at 390 px");
  await page.screenshot({ path: path.join(outDir, "workbench-phone.png"), fullPage: true });
  await closeReceipt();
  await page.setViewport({ width: 1280, height: 900 });

  step("50,000 issue rows: opened, scrolled and ticked in a light page");
  const many = path.join(work, "rows.csv");
  const lines = ["AutoID,cvouchtype,cbustype,ccode,ddate,cvencode,cinvcode,iquantity,isquantity,iunitcost,iomodid,iomomid"];
  for (let i = 0; i < 50000; i++) lines.push(`${100000 + i},11,委外发料,CK-BULK,2026-01-28,V001,M-1003,1,0,0.5,101,1003`);
  fs.writeFileSync(many, lines.join("\n") + "\n");
  execFileSync(tarnwick, ["import", db, "recordoutlist", many], { stdio: "ignore" });
  await page.click('#search button[type="submit"]');
  await idle();
  await openList();
  const t0 = Date.now();
  await openReceipt(3, "RK2026-0003");
  const openMs = Date.now() - t0;
  const total = await text("#row-count");
  assert.match(total, /^500\d\d rows$/);
  const inPage = await page.$$eval(".row", (r) => r.length);
  assert.ok(inPage < 120, "the page holds " + inPage + " row elements for " + total);
  await page.click("#act-clear");
  await waitText("#fee", "0.00");
  await page.$eval("#issues", (v) => { v.scrollTop = v.scrollHeight; });
  await page.waitForSelector(rowSel(149999));
  const t1 = Date.now();
  await page.click(boxSel(149999));
  await page.waitForFunction((s) => document.querySelector(s).checked, {}, boxSel(149999));
  const tickMs = Date.now() - t1;
  assert.equal(await value(qtySel(149999)), "1.00");
  // A refused value stays with its reason while its row scrolls out of the page and back.
  await edit(149999, "5", "Enter");
  assert.equal(await text(`${rowSel(149999)} .msg`), "at most 1.00, the row's open quantity");
  await page.$eval("#issues", (v) => { v.scrollTop = 0; });
  await page.waitForFunction((s) => !document.querySelector(s), {}, rowSel(149999));
  await page.$eval("#issues", (v) => { v.scrollTop = v.scrollHeight; });
  await page.waitForSelector(rowSel(149999));
  assert.equal(await value(qtySel(149999)), "5");
  assert.equal(await text(`${rowSel(149999)} .msg`), "at most 1.00, the row's open quantity");
  const t2 = Date.now();
  await page.type("#find-text", "149999");
  await waitText("#row-count", total + ", 1 shown");
  const findMs = Date.now() - t2;
  const heap = (await page.metrics()).JSHeapUsedSize / 1048576;
  console.log(`   opened ${total} in ${openMs} ms; a tick at the end in ${tickMs} ms; found one row in ${findMs} ms;` +
    ` ${inPage} row elements; JS heap ${heap.toFixed(1)} MB`);
  await closeReceipt();

  step("code mode: a spent code says what to do");
  const stranger = await browser.createBrowserContext();
  const late = await stranger.newPage();
  await late.goto(url);
  await late.waitForSelector("#code-msg:not([hidden])");
  assert.match(await late.$eval("#code-msg", (e) => e.textContent), /spent or missing: open the address tarnwick serve printed/);
  assert.equal(await late.$eval("#list-view", (e) => e.hidden), true);
  assert.equal(new URL(late.url()).search, "");
  await stranger.close();

  step("password mode: a labelled login form, one answer for a wrong name and a wrong password, CSRF on every change");
  const second = startServer(dbOperators);
  const url2 = await second.url;
  assert.doesNotMatch(url2, /\?/, "a server with operators prints a secret");
  const desk = await browser.createBrowserContext();
  const p2 = await desk.newPage();
  p2.setDefaultTimeout(10000);
  const changes = [];
  p2.on("request", (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith("/api/") && r.method() !== "GET") changes.push([r.method(), u.pathname, r.headers()["x-csrf-token"] || ""]);
  });
  p2.on("pageerror", (e) => problems.push("page error: " + e.message));
  await p2.goto(url2);
  await p2.waitForSelector("#login-view:not([hidden]) #login-form:not([hidden])");
  await axe("the login form", p2);
  const refusals = [];
  for (const [name, password] of [["alice", "wrong-password"], ["nobody", "wrong-password"]]) {
    await p2.$eval("#login-msg", (e) => { e.textContent = ""; });
    await p2.$$eval("#login-form input", (n) => n.forEach((e) => { e.value = ""; }));
    await p2.type("#login-operator", name);
    await p2.type("#login-password", password);
    await p2.click("#login-submit");
    await p2.waitForFunction(() => /Login failed/.test(document.querySelector("#login-msg").textContent));
    refusals.push(await p2.$eval("#login-msg", (e) => e.textContent));
  }
  assert.equal(refusals[0], refusals[1], "a wrong name and a wrong password read differently");
  await p2.$$eval("#login-form input", (n) => n.forEach((e) => { e.value = ""; }));
  await p2.type("#login-operator", "alice");
  await p2.type("#login-password", "correct-horse-42");
  await p2.click("#login-submit");
  await p2.waitForSelector('#receipts tr[data-id="1"]').catch(async (e) => {
    throw new Error("no list after the login: " + await p2.evaluate(() => document.querySelector("main").innerText));
  });
  assert.equal(await p2.$eval("#operator", (e) => e.textContent), "Operator: alice");
  await p2.click('#receipts tr[data-id="1"] button.open');
  await p2.waitForFunction(() => !document.querySelector("#receipt-view").hidden && !document.querySelector("#act-close").disabled);
  await p2.click("#act-check");
  await p2.waitForSelector("#messages p.ok");
  await p2.click("#act-close");
  await p2.waitForSelector("#list-view:not([hidden])");
  await p2.click("#logout");
  await p2.waitForSelector("#login-form:not([hidden])");
  const unsigned = changes.filter(([m, p, csrf]) => p !== "/api/login" && !csrf);
  assert.ok(changes.length >= 4, "too few changes seen: " + JSON.stringify(changes));
  assert.deepEqual(unsigned, [], "changes sent without X-CSRF-Token");
  await desk.close();

  step("Log out in code mode");
  await page.click("#logout");
  await page.waitForSelector("#code-msg:not([hidden])");
  assert.equal(await page.$eval("#logout", (e) => e.hidden), true);

  assert.deepEqual(problems, [], "the page reported errors");
}

await runTest("browser test", main, problems);

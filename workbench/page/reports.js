// The month-end reports of the workbench:
// - what each subcontractor still holds (GET /api/balance), with the issue rows of a line from
//   GET /api/balance/rows;
// - the consumption variance (GET /api/variance).
// Their CSV is the server's (format=csv), saved as it comes. Every text from the server goes into the
// page through textContent. The chart is SVG made here, styled by classes of reports.css: the page's
// policy allows no inline style or script.
"use strict";

(function () {
  const { chooseLanguage, $, el } = TarnwickPage;
  const TEXTS = {
    "zh-CN": {
      title: "月末报表", back: "核销", nav_reports: "报表", language: "语言", balance_tab: "委外材料余额", variance_tab: "耗用差异",
      vendor: "供应商", material: "存货编码", as_of: "截至", period: "会计期间", from: "从", to: "到",
      load: "查询", csv: "下载 CSV", lines_title: "按供应商和存货", summary_title: "按供应商和存货（超耗金额从大到小）",
      variance_lines_title: "按收货单和标准用料（超耗在前）",
      c_vendor: "供应商", c_material: "存货", c_free: "自由项", c_issued: "发料", c_returned: "退回",
      c_settled: "已核销", c_open: "未核销", c_open_value: "未核销金额", c_flag: "标记", c_voucher: "出库单号",
      c_date: "日期", c_age: "天数", c_receipts: "核销收货单", c_receipt_count: "收货单数", c_standard: "标准用量",
      c_difference: "差异", c_overrun: "超耗金额", c_receipt: "收货单", c_amount: "差异金额", c_tolerance: "容差 %",
      c_beyond: "超出", over: "超耗", short: "不足", recomputed: "（重新计算）", over_settled: "超结 {0} 行",
      over_settled_row: "超结", total: "合计", vendor_total: "小计", open_value_by_age: "按账龄的未核销金额",
      rows_of: "{0} / {1} 的发料行", none: "没有数据",
      error: "出错：{0}", only: "只看 {0} / {1}（再点一次取消）", busy: "查询中…"
    },
    "en-US": {
      title: "Month-end reports", back: "Settle", nav_reports: "Reports", language: "Language",
      balance_tab: "Material balance", variance_tab: "Consumption variance",
      vendor: "Vendor", material: "Material code", as_of: "As of", period: "Period", from: "From", to: "To",
      load: "Load", csv: "Download CSV", lines_title: "By vendor and material",
      summary_title: "By vendor and material (largest overrun first)",
      variance_lines_title: "By receipt and standard material (overruns first)",
      c_vendor: "Vendor", c_material: "Material", c_free: "Free items", c_issued: "Issued", c_returned: "Returned",
      c_settled: "Settled", c_open: "Open", c_open_value: "Open value", c_flag: "Flag", c_voucher: "Voucher",
      c_date: "Date", c_age: "Age", c_receipts: "Settled by", c_receipt_count: "Receipts", c_standard: "Standard",
      c_difference: "Difference", c_overrun: "Overrun", c_receipt: "Receipt", c_amount: "Amount",
      c_tolerance: "Tolerance %", c_beyond: "Beyond", over: "over", short: "short", recomputed: " (recomputed)",
      over_settled: "{0} over-settled", over_settled_row: "over-settled", total: "Total", vendor_total: "total",
      open_value_by_age: "Open value by age", rows_of: "Issue rows of {0} / {1}", none: "Nothing to show",
      error: "Error: {0}",
      only: "Only {0} / {1} (click again for all)", busy: "Loading…",
      login_first: "Not logged in, or the login has ended: log in on the settlement workbench, then open this page again"
    }
  };
  const BUCKETS = ["0-30", "31-60", "61-90", "91+"];

  const state = {
    lang: chooseLanguage(), token: "", balance: null, variance: null, only: null,
    balanceQuery: null, varianceQuery: null  // the queries of the reports shown, for their CSV
  };

  const t = TarnwickPage.translator(TEXTS, () => state.lang);

  function num(value, decimals) {
    if (value === null || value === undefined) return "";
    return Number(value).toLocaleString(state.lang, {
      minimumFractionDigits: decimals === undefined ? 2 : decimals,
      maximumFractionDigits: decimals === undefined ? 2 : decimals
    });
  }

  function freeText(cfree) { return (cfree || []).filter((f) => f !== null && f !== "").join("/"); }

  function applyTexts() {
    document.documentElement.lang = state.lang;
    document.querySelectorAll("[data-t]").forEach((e) => { e.textContent = t(e.dataset.t); });
    document.querySelectorAll("[data-tp]").forEach((e) => { e.placeholder = t(e.dataset.tp); });
    document.title = "Tarnwick · " + t("title");
    $("opt-lang").value = state.lang;
  }

  function notice(text, bad) {
    const n = $("notice");
    n.textContent = text || "";
    n.hidden = !text;
    n.classList.toggle("bad", !!bad);
  }

  // A GET of the API with the login's cookie (GETs need no CSRF token), and the access token where the
  // workbench was opened with one (a server without logins, or an API client's address). The answer
  // when it is a success; else an error that says why.
  async function request(path, params) {
    const query = new URLSearchParams();
    for (const [k, v] of Object.entries(params)) if (v !== "" && v !== null && v !== undefined) query.set(k, v);
    const headers = {};
    if (state.token) headers.Authorization = "Bearer " + state.token;
    const res = await fetch(path + (query.toString() ? "?" + query : ""), { headers, credentials: "same-origin" });
    if (res.ok) return res;
    let json = null;
    try { json = await res.json(); } catch (e) { json = null; }
    if (res.status === 401) {
      loggedOut();
      throw new Error(t("login_first"));
    }
    throw new Error((json && (json.detail || json.error)) || ("HTTP " + res.status));
  }

  async function get(path, params) {
    return (await request(path, params)).json();
  }

  // No login (or it ended): the workbench's page logs in; the bar's link leads there.
  function loggedOut() {
    $("back").classList.add("attention");
  }

  function formValues(form) {
    const values = {};
    for (const [k, v] of new FormData(form).entries()) values[k] = String(v).trim();
    return values;
  }

  // ---- The balance ----

  const SVG = "http://www.w3.org/2000/svg";
  function svg(tag, attrs, text) {
    const e = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
    if (text !== undefined) e.textContent = String(text);
    return e;
  }

  // Four bars of the open value by age; a negative value (returns beyond the issues) hangs below 0.
  function chart(values) {
    const W = 280, H = 130, top = 16, bottom = 20, left = 8, slot = (W - 2 * left) / 4;
    // Above 0 the value's label goes over the bar, below it under the bar, above the bucket's name.
    const room = H - top - bottom;
    const up = Math.max(0, ...values), down = Math.max(0, ...values.map((v) => -v));
    const upRoom = down > 0 ? (room - 12) * up / (up + down) : room;
    const zero = top + upRoom;
    const scale = Math.min(up > 0 ? upRoom / up : Infinity, down > 0 ? (room - 12 - upRoom) / down : Infinity,
      up + down > 0 ? Infinity : 1);
    const s = svg("svg", { class: "chart", width: W, height: H, viewBox: `0 0 ${W} ${H}`, role: "img" });
    s.appendChild(svg("title", {}, t("open_value_by_age") + ": " +
      BUCKETS.map((b, i) => b + " " + num(values[i])).join(", ")));
    values.forEach((v, i) => {
      const h = Math.abs(v) * scale;
      const x = left + i * slot + slot * 0.15;
      const y = v >= 0 ? zero - h : zero;
      s.appendChild(svg("rect", { class: "bar" + i, x, y, width: slot * 0.7, height: Math.max(h, v === 0 ? 0 : 1) }));
      s.appendChild(svg("text", { x: x + slot * 0.35, y: v >= 0 ? y - 3 : y + h + 11, "text-anchor": "middle" },
        num(v, 0)));
      s.appendChild(svg("text", { class: "label", x: x + slot * 0.35, y: H - 5, "text-anchor": "middle" }, BUCKETS[i]));
    });
    s.appendChild(svg("line", { class: "axis", x1: left, x2: W - left, y1: zero, y2: zero }));
    return s;
  }

  function vendorCard(v) {
    const card = el("div", null, "vendor-card");
    card.appendChild(el("h4", v.vendor === null ? "—" : v.vendor));
    card.appendChild(chart(BUCKETS.map((b) => v.aging_value[b])));
    const dl = el("dl");
    for (const [label, value] of [["c_issued", v.issued], ["c_returned", v.returned], ["c_settled", v.settled],
      ["c_open", v.open], ["c_open_value", v.open_value]]) {
      dl.appendChild(el("dt", t(label)));
      dl.appendChild(el("dd", num(value)));
    }
    card.appendChild(dl);
    if (v.over_settled > 0) card.appendChild(el("p", t("over_settled", v.over_settled), "flag"));
    return card;
  }

  function sumsCells(tr, s) {
    for (const v of [s.issued, s.returned, s.settled, s.open, s.open_value]) tr.appendChild(el("td", num(v), "num"));
    for (const b of BUCKETS) tr.appendChild(el("td", num(s.aging[b]), "num"));
    tr.appendChild(el("td", s.over_settled > 0 ? t("over_settled", s.over_settled) : "", "flag"));
  }

  function renderBalance() {
    const b = state.balance;
    const cards = $("vendors");
    cards.replaceChildren(...b.vendors.map(vendorCard));
    const body = $("balance-lines").tBodies[0];
    body.replaceChildren();
    if (b.lines.length === 0) {
      const tr = el("tr");
      const td = el("td", t("none"), "muted");
      td.colSpan = 13;
      tr.appendChild(td);
      body.appendChild(tr);
    }
    let v = 0;
    b.lines.forEach((line, i) => {
      const tr = el("tr");
      tr.appendChild(el("td", line.vendor === null ? "" : line.vendor));
      tr.appendChild(el("td", line.cinvcode));
      tr.appendChild(el("td", freeText(line.cfree)));
      sumsCells(tr, line);
      tr.addEventListener("click", () => {
        body.querySelectorAll("tr.selected").forEach((r) => r.classList.remove("selected"));
        tr.classList.add("selected");
        loadRows(line);
      });
      body.appendChild(tr);
      const next = b.lines[i + 1];
      if (!next || next.vendor !== line.vendor) {
        const total = el("tr", null, "total");
        total.appendChild(el("td", line.vendor === null ? "" : line.vendor));
        total.appendChild(el("td", t("vendor_total")));
        total.appendChild(el("td", ""));
        sumsCells(total, b.vendors[v++]);
        body.appendChild(total);
      }
    });
    const all = el("tr", null, "total");
    all.appendChild(el("td", t("total")));
    all.appendChild(el("td", ""));
    all.appendChild(el("td", ""));
    sumsCells(all, b.total);
    body.appendChild(all);
    $("balance-csv").disabled = false;
  }

  async function loadBalance() {
    const values = formValues($("balance-form"));
    notice(t("busy"));
    try {
      state.balance = await get("/api/balance", values);
      // The CSV is of the balance shown: of its day, also when the form named none.
      state.balanceQuery = Object.assign({}, values, { as_of: state.balance.as_of });
      if (!values.as_of) $("balance-form").elements.as_of.value = state.balance.as_of;
      notice("");
      $("rows-view").hidden = true;
      renderBalance();
    } catch (e) {
      notice(t("error", e.message), true);
    }
  }

  async function loadRows(line) {
    try {
      const answer = await get("/api/balance/rows", {
        vendor: line.vendor === null ? "" : line.vendor, material: line.cinvcode, as_of: state.balance.as_of });
      // The rows of the line: its vendor (a line without one takes the rows without one) and its free items.
      const key = JSON.stringify(line.cfree);
      const rows = answer.rows.filter((r) => r.vendor === line.vendor && JSON.stringify(r.line_cfree) === key);
      $("rows-title").textContent = t("rows_of", line.vendor === null ? "—" : line.vendor, line.cinvcode);
      const body = $("balance-rows").tBodies[0];
      body.replaceChildren();
      for (const r of rows) {
        const tr = el("tr");
        tr.appendChild(el("td", r.AutoID, "num"));
        tr.appendChild(el("td", r.ccode));
        tr.appendChild(el("td", r.ddate));
        tr.appendChild(el("td", r.age + " (" + r.bucket + ")", "num"));
        tr.appendChild(el("td", freeText(r.cfree)));
        for (const v of [r.iquantity, r.isquantity, r.open, r.open_value]) tr.appendChild(el("td", num(v), "num"));
        tr.appendChild(el("td", r.over_settled ? t("over_settled_row") : "", "flag"));
        tr.appendChild(el("td", r.receipts.map((s) => (s.ccode || s.receipt) + " (" + num(s.quantity) + ")").join(", "),
          "receipt-list"));
        body.appendChild(tr);
      }
      $("rows-view").hidden = false;
      $("rows-view").scrollIntoView({ block: "nearest" });
    } catch (e) {
      notice(t("error", e.message), true);
    }
  }

  // ---- The variance ----

  // Overruns first, the largest amount first; then the shortfalls; then the rest by receipt.
  function lineRank(l) { return l.beyond === "over" ? 0 : l.beyond === "short" ? 1 : 2; }

  function renderVariance() {
    const v = state.variance;
    const sbody = $("variance-summary").tBodies[0];
    sbody.replaceChildren();
    for (const s of v.summary) {
      const tr = el("tr");
      const chosen = state.only && state.only.vendor === s.vendor && state.only.cinvcode === s.cinvcode;
      if (chosen) tr.classList.add("selected");
      tr.appendChild(el("td", s.vendor === null ? "" : s.vendor));
      tr.appendChild(el("td", s.cinvcode));
      tr.appendChild(el("td", s.receipts, "num"));
      for (const x of [s.standard, s.settled, s.difference, s.percent]) tr.appendChild(el("td", num(x), "num"));
      tr.appendChild(el("td", num(s.overrun), s.overrun > 0 ? "num over" : "num"));
      tr.addEventListener("click", () => {
        state.only = chosen ? null : { vendor: s.vendor, cinvcode: s.cinvcode };
        renderVariance();
      });
      sbody.appendChild(tr);
    }
    const lines = v.lines
      .filter((l) => !state.only || (l.vendor === state.only.vendor && l.cinvcode === state.only.cinvcode))
      .sort((a, b) => lineRank(a) - lineRank(b) || (b.amount || 0) - (a.amount || 0) || a.receipt - b.receipt ||
        a.index - b.index);
    $("variance-filter").textContent = state.only ? t("only", state.only.vendor || "—", state.only.cinvcode) : "";
    const body = $("variance-lines").tBodies[0];
    body.replaceChildren();
    for (const l of lines) {
      const tr = el("tr");
      tr.appendChild(el("td", l.ccode || l.receipt));
      tr.appendChild(el("td", l.ddate));
      tr.appendChild(el("td", l.vendor === null ? "" : l.vendor));
      tr.appendChild(el("td", l.cinvcode));
      tr.appendChild(el("td", freeText(l.cfree)));
      for (const x of [l.standard, l.settled, l.difference, l.percent, l.amount, l.tolerance])
        tr.appendChild(el("td", num(x), "num"));
      tr.appendChild(el("td", (l.beyond ? t(l.beyond) : "") + (l.recomputed ? t("recomputed") : ""), l.beyond || ""));
      body.appendChild(tr);
    }
    if (lines.length === 0) {
      const tr = el("tr");
      const td = el("td", t("none"), "muted");
      td.colSpan = 12;
      tr.appendChild(td);
      body.appendChild(tr);
    }
    $("variance-csv").disabled = false;
  }

  async function loadVariance() {
    notice(t("busy"));
    try {
      const values = formValues($("variance-form"));
      state.variance = await get("/api/variance", values);
      state.varianceQuery = values;
      state.only = null;
      notice("");
      renderVariance();
    } catch (e) {
      notice(t("error", e.message), true);
    }
  }

  // ---- CSV: the server writes the file of `tarnwick balance|variance --format csv` ----

  // Saves the CSV of the report the query gave, under the name the server gives it.
  async function download(path, query) {
    try {
      const res = await request(path, Object.assign({}, query, { format: "csv" }));
      const named = /filename="([^"]+)"/.exec(res.headers.get("Content-Disposition") || "");
      const url = URL.createObjectURL(await res.blob());
      const a = el("a");
      a.href = url;
      a.download = named ? named[1] : "report.csv";
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 1000);
    } catch (e) {
      notice(t("error", e.message), true);
    }
  }

  // ---- Start ----

  function showTab(name) {
    $("tab-balance").classList.toggle("active", name === "balance");
    $("tab-variance").classList.toggle("active", name === "variance");
    $("balance-view").hidden = name !== "balance";
    $("variance-view").hidden = name !== "variance";
    if (name === "variance" && !state.variance) loadVariance();
  }

  function start() {
    const params = new URLSearchParams(location.search);
    const given = params.get("token");
    if (given) {
      sessionStorage.setItem("tarnwick.token", given);
      params.delete("token");
      history.replaceState(null, "", location.pathname + (params.toString() ? "?" + params : "") + location.hash);
    }
    state.token = given || sessionStorage.getItem("tarnwick.token") || "";
    applyTexts();
    $("opt-lang").addEventListener("change", (e) => {
      state.lang = e.target.value;
      localStorage.setItem("tarnwick.lang", state.lang);
      applyTexts();
      if (state.balance) renderBalance();
      if (state.variance) renderVariance();
    });
    $("balance-form").addEventListener("submit", (e) => { e.preventDefault(); loadBalance(); });
    $("variance-form").addEventListener("submit", (e) => { e.preventDefault(); loadVariance(); });
    $("balance-csv").addEventListener("click", () => download("/api/balance", state.balanceQuery));
    $("variance-csv").addEventListener("click", () => download("/api/variance", state.varianceQuery));
    $("tab-balance").addEventListener("click", () => showTab("balance"));
    $("tab-variance").addEventListener("click", () => showTab("variance"));
    const as = params.get("as_of");
    if (as) $("balance-form").elements.as_of.value = as;
    showTab(location.hash === "#variance" ? "variance" : "balance");
    loadBalance();
  }

  document.addEventListener("DOMContentLoaded", start);
})();

// The settlement workbench. Every text that comes from the server is put into the page with
// textContent (never as markup): codes and names may hold quotes, "<" and "&".
"use strict";

(function () {
  const TEXTS = {
    "zh-CN": {
      title: "委外核销工作台", materials: "标准用料", attach: "发料对应", period: "会计期间", decimals: "数量小数位", tolerance: "耗用容差 %", within: "（容差内）",
      language: "语言", m_order: "按订单", m_bom: "按 BOM", m_manual: "手工", a_order: "按订单", a_inventory: "按存货",
      s_code: "收货单号", s_vendor: "供应商", s_product: "产品", s_date: "日期 (YYYY-MM)", st_all: "全部状态",
      st_open: "未核销", st_settled: "已核销", st_refused: "不可核销", search: "查询",
      c_code: "收货单号", c_date: "日期", c_vendor: "供应商", c_product: "产品", c_free: "自由项", c_quantity: "数量",
      c_fee: "材料费", c_status: "状态", c_item: "用料行", c_material: "存货", c_standard: "标准用量",
      c_settled: "已核销数量", c_amount: "金额", c_entries: "提示", c_issued: "发料数量", c_open: "未核销数量",
      c_need: "可核销", c_tick: "选", c_settled_qty: "核销数量", c_message: "消息",
      open: "打开", reverse_open: "撤销", spread: "分摊", clear: "清空", check: "检查", save: "保存",
      reverse: "撤销核销", close: "关闭", reopen: "重新打开",
      materials_title: "标准用料", issues_title: "发料列表",
      keys: "↑↓ 移动，空格 勾选/取消，回车 修改核销数量，Esc 放弃修改",
      mode_settle: "核销", mode_reverse: "撤销", receipt: "收货单", h_vendor: "供应商", h_product: "产品",
      h_date: "日期", h_quantity: "数量", h_free: "自由项", h_fee: "已保存材料费",
      rows: "{0} 行", admissible: "可以保存", saved: "收货单 {0} 已保存：{1} 行，材料费 {2}",
      no_receipts: "没有符合条件的收货单", no_token: "地址中缺少访问令牌：请使用 tarnwick serve 打印的地址",
      session_gone: "会话已结束（已保存、已关闭或空闲超时），请重新打开收货单", error: "出错：{0}",
      busy: "处理中…"
    },
    "en-US": {
      title: "Settlement workbench", materials: "Materials", attach: "Attach", period: "Period", decimals: "Quantity decimals", tolerance: "Tolerance %", within: " (within tolerance)",
      language: "Language", m_order: "by order", m_bom: "by BOM", m_manual: "manual", a_order: "by order",
      a_inventory: "by inventory", s_code: "Receipt code", s_vendor: "Vendor", s_product: "Product",
      s_date: "Date (YYYY-MM)", st_all: "Any status", st_open: "not settled", st_settled: "settled",
      st_refused: "refused", search: "Search",
      c_code: "Code", c_date: "Date", c_vendor: "Vendor", c_product: "Product", c_free: "Free items",
      c_quantity: "Quantity", c_fee: "Material fee", c_status: "Status", c_item: "Item", c_material: "Material",
      c_standard: "Standard", c_settled: "Settled", c_amount: "Amount", c_entries: "Entries", c_issued: "Issued",
      c_open: "Open", c_need: "Need", c_tick: "✓", c_settled_qty: "Settled qty", c_message: "Message",
      open: "Open", reverse_open: "Reverse", spread: "Spread", clear: "Clear", check: "Check", save: "Save",
      reverse: "Reverse", close: "Close", reopen: "Reopen",
      materials_title: "Standard materials", issues_title: "Issue list",
      keys: "↑↓ move, Space ticks or unticks, Enter edits the settled quantity, Esc drops the edit",
      mode_settle: "settle", mode_reverse: "reverse", receipt: "Receipt", h_vendor: "Vendor", h_product: "Product",
      h_date: "Date", h_quantity: "Quantity", h_free: "Free items", h_fee: "Fee saved",
      rows: "{0} rows", admissible: "may be saved", saved: "Receipt {0} saved: {1} rows, material fee {2}",
      no_receipts: "No receipt matches", no_token: "The address carries no access token: open the one tarnwick serve printed",
      session_gone: "The session has ended (saved, closed or idle too long); open the receipt again",
      error: "Error: {0}", busy: "Working…"
    }
  };

  const ROW_H = 28;
  const OVERSCAN = 8;

  const state = {
    lang: chooseLanguage(),
    token: "",
    session: null,  // the opened receipt: {id, receipt, mode, options, materials, rows, fee, entries}
    index: new Map(),  // AutoID -> position in session.rows
    messages: new Map(),  // AutoID -> the refusal shown at the row
    itemEntries: new Map(),  // item index -> entries of the last check
    current: 0,
    editing: -1,
    queue: Promise.resolve(),
    pool: []
  };

  const $ = (id) => document.getElementById(id);

  function chooseLanguage() {
    const kept = localStorage.getItem("tarnwick.lang");
    if (kept === "zh-CN" || kept === "en-US") return kept;
    const wanted = (navigator.languages && navigator.languages[0]) || navigator.language || "zh-CN";
    return wanted.toLowerCase().startsWith("zh") ? "zh-CN" : "en-US";
  }

  function t(key, ...args) {
    const text = (TEXTS[state.lang] && TEXTS[state.lang][key]) || TEXTS["en-US"][key] || key;
    return text.replace(/\{(\d)\}/g, (_, i) => String(args[Number(i)]));
  }

  function applyTexts() {
    document.documentElement.lang = state.lang;
    document.title = t("title");
    for (const el of document.querySelectorAll("[data-t]")) el.textContent = t(el.dataset.t);
    for (const el of document.querySelectorAll("[data-tp]")) el.placeholder = t(el.dataset.tp);
    $("opt-lang").value = state.lang;
    if (state.session) renderSession();
  }

  function el(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = String(text);
    if (className) node.className = className;
    return node;
  }

  function decimals() {
    const s = state.session;
    return s ? s.options.decimals : Number($("opt-decimals").value) || 0;
  }
  const fmtQ = (v) => Number(v).toFixed(decimals());
  const fmtA = (v) => Number(v).toFixed(2);

  // ---- the API ---------------------------------------------------------------------------------

  class ApiFailure extends Error {
    constructor(status, body) {
      super((body && (body.detail || body.error)) || ("HTTP " + status));
      this.status = status;
      this.body = body || {};
    }
  }

  async function api(method, path, body) {
    const init = { method, headers: { Authorization: "Bearer " + state.token } };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    const res = await fetch(path, init);
    let json = null;
    try { json = await res.json(); } catch (e) { json = null; }
    if (!res.ok) throw new ApiFailure(res.status, json);
    return json;
  }

  // Calls on one session run one after another, in the order the operator made them.
  function enqueue(job) {
    const run = state.queue.then(job, job);
    state.queue = run.catch(() => {});
    return run;
  }

  function notice(text, bad) {
    const n = $("notice");
    n.textContent = text || "";
    n.hidden = !text;
    n.classList.toggle("bad", !!bad);
  }

  function failed(e) {
    if (e instanceof ApiFailure && e.status === 404 && e.body.error === "unknown session") {
      notice(t("session_gone"), true);
      return;
    }
    notice(t("error", e.message), true);
  }

  function options() {
    const period = Number($("opt-period").value) || 0;
    return {
      materials: $("opt-materials").value,
      attach: $("opt-attach").value,
      period: period > 0 ? period : null,
      decimals: Math.max(0, Math.min(9, Number($("opt-decimals").value) || 0)),
      tolerance: Math.max(0, Math.min(100, Number($("opt-tolerance").value) || 0)),
      lang: state.lang
    };
  }

  // ---- the receipt list ------------------------------------------------------------------------

  async function loadReceipts() {
    const form = new FormData($("search"));
    const q = new URLSearchParams();
    for (const [k, v] of form.entries()) if (v) q.set(k, v);
    const o = options();
    q.set("materials", o.materials);
    q.set("attach", o.attach);
    q.set("decimals", String(o.decimals));
    if (o.period) q.set("period", String(o.period));
    q.set("tolerance", String(o.tolerance));
    q.set("lang", o.lang);
    const data = await api("GET", "/api/receipts?" + q.toString());
    const body = $("receipts");
    body.replaceChildren();
    if (data.receipts.length === 0) {
      const tr = el("tr");
      const td = el("td", t("no_receipts"), "muted");
      td.colSpan = 9;
      tr.append(td);
      body.append(tr);
    }
    for (const r of data.receipts) {
      const tr = el("tr");
      tr.dataset.id = r.id;
      tr.append(el("td", r.ccode), el("td", r.ddate), el("td", r.cvencode), el("td", r.cinvcode),
        el("td", r.free), el("td", fmtQ(r.iquantity), "num"), el("td", fmtA(r.iMaterialFee), "num"),
        el("td", t("st_" + r.status), "status-" + r.status));
      const td = el("td");
      const b = el("button", r.status === "settled" ? t("reverse_open") : t("open"));
      b.className = r.status === "settled" ? "reverse" : "open";
      b.addEventListener("click", (ev) => { ev.stopPropagation(); openReceipt(r.id, r.status === "settled"); });
      td.append(b);
      tr.append(td);
      tr.addEventListener("click", () => openReceipt(r.id, false));
      body.append(tr);
    }
  }

  function showList() {
    state.session = null;
    $("receipt-view").hidden = true;
    $("list-view").hidden = false;
    loadReceipts().catch(failed);
  }

  // ---- one receipt -----------------------------------------------------------------------------

  async function openReceipt(id, reverse) {
    notice("");
    try {
      const body = Object.assign(options(), { reverse: !!reverse });
      const data = await api("POST", "/api/receipts/" + encodeURIComponent(id) + "/open", body);
      adopt(data);
      $("list-view").hidden = true;
      $("receipt-view").hidden = false;
      $("viewport").scrollTop = 0;
      renderSession();
      $("viewport").focus();
    } catch (e) { failed(e); }
  }

  function adopt(data) {
    state.session = data;
    state.index = new Map(data.rows.map((r, i) => [r.AutoID, i]));
    state.messages.clear();
    state.itemEntries.clear();
    state.current = 0;
    state.editing = -1;
    showMessages(data.entries, false);
  }

  function showMessages(entries, ok, okText) {
    const box = $("messages");
    box.replaceChildren();
    if (ok && okText) box.append(el("p", okText, "ok"));
    for (const e of entries || []) if (!e.item) box.append(el("p", e.text));
  }

  function renderSession() {
    const s = state.session;
    const r = s.receipt;
    $("receipt-title").textContent = t("receipt") + " " + r.ccode + " · " + t("mode_" + s.mode);
    const dl = $("receipt-header");
    dl.replaceChildren();
    for (const [k, v] of [["h_date", r.ddate], ["h_vendor", r.cvencode], ["h_product", r.cinvcode],
      ["h_free", r.free], ["h_quantity", fmtQ(r.iquantity)], ["h_fee", fmtA(r.iMaterialFee)]]) {
      dl.append(el("dt", t(k)), el("dd", v));
    }
    $("act-reverse").hidden = !(s.mode === "settle" && s.settled);
    renderMaterials();
    $("row-count").textContent = t("rows", s.rows.length);
    $("spacer").style.height = (s.rows.length * ROW_H) + "px";
    renderRows(true);
  }

  function renderMaterials() {
    const s = state.session;
    const body = $("materials");
    body.replaceChildren();
    for (const m of s.materials) {
      const tr = el("tr");
      tr.dataset.item = m.index;
      const entries = state.itemEntries.get(m.index) || [];
      if (entries.length) tr.className = "short";
      const cell = el("td", null, "entry");
      cell.textContent = entries.map((e) => e.text + (e.within_tolerance ? t("within") : "")).join("\n");
      tr.append(el("td", m.index, "num"), el("td", m.cinvcode), el("td", m.free), el("td", fmtQ(m.iquantity), "num"),
        el("td", fmtQ(m.isquantity), "num settled"), el("td", fmtA(m.ismoney), "num money"), cell);
      body.append(tr);
    }
    $("fee").textContent = fmtA(s.fee);
  }

  // ---- the issue list: only the rows in view exist in the page -----------------------------------

  function makeRow() {
    const row = el("div", null, "row");
    const cells = {};
    for (const name of ["date", "material", "free", "issued", "open", "need"]) {
      cells[name] = el("span", null, ["issued", "open", "need"].includes(name) ? "num" : "");
      row.append(cells[name]);
    }
    const tick = el("label", null, "tick");
    cells.box = el("input");
    cells.box.type = "checkbox";
    cells.box.tabIndex = -1;
    tick.append(cells.box);
    row.append(tick);
    const qty = el("span", null, "num");
    cells.qty = el("input", null, "qty");
    cells.qty.type = "text";
    cells.qty.inputMode = "decimal";
    cells.qty.tabIndex = -1;
    qty.append(cells.qty);
    row.append(qty);
    cells.amount = el("span", null, "num");
    cells.item = el("span", null, "num");
    cells.msg = el("span", null, "msg");
    row.append(cells.amount, cells.item, cells.msg);
    row.cells = cells;
    cells.box.addEventListener("click", (ev) => {
      ev.preventDefault();
      const i = Number(row.dataset.pos);
      setCurrent(i);
      toggle(i);
    });
    cells.qty.addEventListener("focus", () => {
      const i = Number(row.dataset.pos);
      state.current = i;
      state.editing = i;
      paintCurrent();
    });
    cells.qty.addEventListener("keydown", (ev) => {
      if (ev.key === "Enter") { ev.preventDefault(); commitEdit(Number(row.dataset.pos), cells.qty.value); }
      else if (ev.key === "Escape") { ev.preventDefault(); cancelEdit(); }
      ev.stopPropagation();
    });
    cells.qty.addEventListener("blur", () => {
      const i = Number(row.dataset.pos);
      if (state.editing === i) cancelEdit(true);
    });
    row.addEventListener("mousedown", (ev) => {
      if (ev.target === cells.qty || ev.target === cells.box) return;
      setCurrent(Number(row.dataset.pos));
    });
    return row;
  }

  function fillRow(row, i) {
    const r = state.session.rows[i];
    const c = row.cells;
    row.dataset.pos = i;
    row.dataset.autoid = r.AutoID;
    row.style.transform = "translateY(" + (i * ROW_H) + "px)";
    row.style.position = "absolute";
    row.style.left = "0";
    row.style.right = "0";
    row.classList.toggle("selected", !!r.bselected);
    row.classList.toggle("current", i === state.current);
    const message = state.messages.get(r.AutoID);
    row.classList.toggle("refused", !!message);
    c.date.textContent = r.ddate;
    c.material.textContent = r.cinvcode;
    c.free.textContent = r.free;
    c.issued.textContent = fmtQ(r.iquantity);
    c.open.textContent = fmtQ(r.open);
    c.need.textContent = fmtQ(r.ineedmsquantity);
    c.box.checked = !!r.bselected;
    if (state.editing !== i) c.qty.value = fmtQ(r.imsquantity);
    c.qty.disabled = !r.bselected;
    c.amount.textContent = fmtA(r.imsprice);
    c.item.textContent = r.itemindex ? String(r.itemindex) : "";
    c.msg.textContent = message || "";
    c.msg.title = message || "";
  }

  function renderRows(force) {
    const s = state.session;
    if (!s) return;
    const view = $("viewport");
    const first = Math.max(0, Math.floor(view.scrollTop / ROW_H) - OVERSCAN);
    const last = Math.min(s.rows.length, Math.ceil((view.scrollTop + view.clientHeight) / ROW_H) + OVERSCAN);
    const win = $("window");
    const needed = last - first;
    while (state.pool.length < needed) state.pool.push(makeRow());
    const kept = new Set();
    for (let k = 0; k < needed; k++) {
      const row = state.pool[k];
      if (force || Number(row.dataset.pos) !== first + k || row.parentNode !== win) fillRow(row, first + k);
      kept.add(row);
      if (row.parentNode !== win) win.append(row);
    }
    for (const row of Array.from(win.children)) if (!kept.has(row)) row.remove();
  }

  function rowElement(i) {
    for (const row of $("window").children) if (Number(row.dataset.pos) === i) return row;
    return null;
  }

  function refreshRow(i) {
    const row = rowElement(i);
    if (row) fillRow(row, i);
  }

  function paintCurrent() {
    for (const row of $("window").children) row.classList.toggle("current", Number(row.dataset.pos) === state.current);
  }

  function setCurrent(i) {
    const s = state.session;
    if (!s || s.rows.length === 0) return;
    state.current = Math.max(0, Math.min(s.rows.length - 1, i));
    const view = $("viewport");
    const top = state.current * ROW_H;
    if (top < view.scrollTop) view.scrollTop = top;
    else if (top + ROW_H > view.scrollTop + view.clientHeight) view.scrollTop = top + ROW_H - view.clientHeight;
    renderRows(false);
    paintCurrent();
  }

  // A tick, an untick or an edit: the server's CheckOMOut decides; the row, its item and the fee
  // take what it answers, and a refusal is shown at the row, which keeps its values.
  function applyChange(i, data) {
    const s = state.session;
    s.rows[i] = data.row;
    if (data.item) {
      const k = s.materials.findIndex((m) => m.index === data.item.index);
      if (k >= 0) s.materials[k] = data.item;
    }
    s.fee = data.fee;
    if (data.ok) state.messages.delete(data.row.AutoID);
    else state.messages.set(data.row.AutoID, (data.entries || []).map((e) => e.text).join(" ") || "refused");
    refreshRow(i);
    renderMaterials();
  }

  // body(row) is made when the call's turn comes, from the row as the calls before it left it.
  function change(i, makeBody) {
    const s = state.session;
    const autoId = s.rows[i].AutoID;
    return enqueue(async () => {
      if (state.session !== s) return;
      try {
        const body = makeBody(s.rows[state.index.get(autoId)]);
        body.lang = state.lang;
        const data = await api("POST", "/api/sessions/" + s.session + "/rows/" + autoId, body);
        if (state.session === s) applyChange(state.index.get(autoId), data);
      } catch (e) { failed(e); }
    });
  }

  function toggle(i) {
    return change(i, (r) => ({ bselected: !r.bselected }));
  }

  function startEdit(i) {
    const r = state.session.rows[i];
    if (!r.bselected) return;
    setCurrent(i);
    const row = rowElement(i);
    if (!row) return;
    state.editing = i;
    row.cells.qty.focus();
    row.cells.qty.select();
  }

  function cancelEdit(fromBlur) {
    const i = state.editing;
    state.editing = -1;
    if (i >= 0) refreshRow(i);
    if (!fromBlur) $("viewport").focus();
  }

  function commitEdit(i, text) {
    state.editing = -1;
    $("viewport").focus();
    const value = String(text).trim().replace(/,/g, "");
    if (value === "" || !Number.isFinite(Number(value))) {
      state.messages.set(state.session.rows[i].AutoID, t("error", value));
      refreshRow(i);
      return Promise.resolve();
    }
    return change(i, () => ({ imsquantity: Number(value) }));
  }

  function onKey(ev) {
    const s = state.session;
    if (!s || state.editing >= 0) return;
    const page = Math.max(1, Math.floor($("viewport").clientHeight / ROW_H) - 1);
    switch (ev.key) {
      case "ArrowDown": setCurrent(state.current + 1); break;
      case "ArrowUp": setCurrent(state.current - 1); break;
      case "PageDown": setCurrent(state.current + page); break;
      case "PageUp": setCurrent(state.current - page); break;
      case "Home": setCurrent(0); break;
      case "End": setCurrent(s.rows.length - 1); break;
      case " ": if (s.rows.length) toggle(state.current); break;
      case "Enter": if (s.rows.length) startEdit(state.current); break;
      default: return;
    }
    ev.preventDefault();
  }

  // ---- the actions -----------------------------------------------------------------------------

  function bulk(action) {
    const s = state.session;
    return enqueue(async () => {
      try {
        const data = await api("POST", "/api/sessions/" + s.session + "/" + action, { lang: state.lang });
        if (state.session !== s) return;
        s.rows = data.rows;
        s.materials = data.materials;
        s.fee = data.fee;
        state.index = new Map(s.rows.map((r, i) => [r.AutoID, i]));
        state.messages.clear();
        state.itemEntries.clear();
        showMessages(data.entries, false);
        renderMaterials();
        renderRows(true);
      } catch (e) { failed(e); }
    });
  }

  function showEntries(entries) {
    state.itemEntries.clear();
    for (const e of entries) {
      if (!e.item) continue;
      if (!state.itemEntries.has(e.item)) state.itemEntries.set(e.item, []);
      state.itemEntries.get(e.item).push(e);
    }
    renderMaterials();
  }

  function check() {
    const s = state.session;
    return enqueue(async () => {
      try {
        const data = await api("POST", "/api/sessions/" + s.session + "/check", { lang: state.lang });
        if (state.session !== s) return;
        showEntries(data.entries);
        showMessages(data.entries, data.admissible, t("admissible"));
      } catch (e) { failed(e); }
    });
  }

  function save() {
    const s = state.session;
    return enqueue(async () => {
      try {
        const data = await api("POST", "/api/sessions/" + s.session + "/save", { lang: state.lang });
        notice(t("saved", s.receipt.ccode, data.rows, fmtA(data.fee)), false);
        showList();
      } catch (e) {
        if (!(e instanceof ApiFailure) || e.status !== 409) { failed(e); return; }
        const entries = e.body.entries || [];
        showEntries(entries);
        showMessages(entries, false);
        if (e.body.reopen) {
          const b = el("button", t("reopen"), "reopen");
          b.addEventListener("click", async () => {
            try { await api("DELETE", "/api/sessions/" + s.session); } catch (x) { /* gone already */ }
            openReceipt(s.receipt.id, s.mode === "reverse");
          });
          $("messages").append(b);
        }
      }
    });
  }

  async function closeSession() {
    const s = state.session;
    if (s) {
      try { await api("DELETE", "/api/sessions/" + s.session); } catch (e) { /* ended already */ }
    }
    showList();
  }

  async function reverseReceipt() {
    const s = state.session;
    try { await api("DELETE", "/api/sessions/" + s.session); } catch (e) { /* ended already */ }
    openReceipt(s.receipt.id, true);
  }

  // ---- start -----------------------------------------------------------------------------------

  function start() {
    const params = new URLSearchParams(location.search);
    const given = params.get("token");
    if (given) {
      sessionStorage.setItem("tarnwick.token", given);
      // The token leaves the address bar (and the history), so that it is not shown or shared by accident.
      history.replaceState(null, "", location.pathname);
    }
    state.token = given || sessionStorage.getItem("tarnwick.token") || "";
    applyTexts();
    $("opt-lang").addEventListener("change", () => {
      state.lang = $("opt-lang").value;
      localStorage.setItem("tarnwick.lang", state.lang);
      applyTexts();
      if (!state.session) loadReceipts().catch(failed);
    });
    for (const id of ["opt-materials", "opt-attach", "opt-period", "opt-decimals", "opt-tolerance"]) {
      $(id).addEventListener("change", () => { if (!state.session) loadReceipts().catch(failed); });
    }
    $("search").addEventListener("submit", (ev) => { ev.preventDefault(); loadReceipts().catch(failed); });
    $("viewport").addEventListener("scroll", () => renderRows(false), { passive: true });
    $("viewport").addEventListener("keydown", onKey);
    window.addEventListener("resize", () => renderRows(false));
    $("act-spread").addEventListener("click", () => bulk("spread"));
    $("act-clear").addEventListener("click", () => bulk("clear"));
    $("act-check").addEventListener("click", check);
    $("act-save").addEventListener("click", save);
    $("act-close").addEventListener("click", closeSession);
    $("act-reverse").addEventListener("click", reverseReceipt);
    if (!state.token) { notice(t("no_token"), true); return; }
    loadReceipts().catch(failed);
  }

  document.addEventListener("DOMContentLoaded", start);
})();

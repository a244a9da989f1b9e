// The settlement workbench. Every text that comes from the server is put into the page with
// textContent (never as markup): codes and names may hold quotes, "<" and "&".
"use strict";

(function () {
  const { chooseLanguage, $, el } = TarnwickPage;
  const TEXTS = {
    "zh-CN": {
      title: "委外核销工作台", nav_label: "页面", nav_settle: "核销", nav_reports: "报表", options_label: "核销选项",
      materials: "标准用料", attach: "发料对应", period: "会计期间", decimals: "数量小数位", tolerance: "耗用容差 %",
      language: "语言", m_order: "按订单", m_bom: "按 BOM", m_manual: "手工", a_order: "按订单", a_inventory: "按存货",
      options_locked: "已打开的收货单按其打开时的选项运行；关闭后可更改选项",
      logout: "退出登录", operator_is: "操作员：{0}",
      login_title: "登录", login_operator: "操作员", login_password: "密码", login_submit: "登录",
      login_failed: "登录失败：{0}", login_wait: "尝试次数过多，请 {0} 秒后再试",
      code_spent: "地址中的一次性代码已用过或缺失：请打开 tarnwick serve 打印的地址（如需新代码请重启 serve）",
      logged_out: "已退出登录",
      list_title: "收货单", s_code: "收货单号", s_vendor: "供应商", s_product: "产品", s_date: "日期",
      s_date_hint: "YYYY-MM", s_status: "状态", st_all: "全部状态", st_open: "未核销", st_settled: "已核销",
      st_refused: "不可核销", search: "查询",
      c_code: "收货单号", c_date: "日期", c_vendor: "供应商", c_product: "产品", c_free: "自由项", c_quantity: "数量",
      c_fee: "材料费", c_status: "状态", c_action: "操作", c_item: "用料行", c_material: "存货",
      c_standard: "标准用量", c_settled: "已核销数量", c_difference: "差异", c_amount: "金额", c_mark: "耗用",
      c_entries: "提示", c_issued: "发料数量", c_open: "未核销数量", c_need: "可核销", c_tick: "选",
      c_settled_qty: "核销数量", c_message: "消息",
      open: "打开", reverse_open: "撤销", open_named: "打开收货单 {0}", reverse_named: "撤销收货单 {0} 的核销",
      spread: "分摊", clear: "清空", check: "检查", save: "保存", reverse: "撤销核销", close: "关闭", reopen: "重新打开",
      actions_label: "收货单操作", materials_title: "标准用料", issues_title: "发料列表",
      find_label: "在发料列表中查找", find_text: "查找（日期、存货、自由项）", find_filter: "显示",
      f_all: "全部行", f_ticked: "已勾选", f_unticked: "未勾选", f_message: "有消息的行",
      sort_by: "按{0}排序",
      keys: "↑↓ PageUp PageDown Home End 移动；空格 勾选/取消；回车 修改核销数量并确认；Tab 确认并到下一可改数量；Esc 放弃修改",
      mode_settle: "核销", mode_reverse: "撤销", receipt: "收货单", h_vendor: "供应商", h_product: "产品",
      h_date: "日期", h_quantity: "数量", h_free: "自由项", h_fee: "已保存材料费",
      runs_with: "运行选项：标准用料 {0} · 发料对应 {1} · 会计期间 {2} · 数量小数位 {3} · 耗用容差 {4}%",
      rows: "{0} 行", rows_shown: "{0} 行，显示 {1} 行", total: "合计（{0} 行，勾选 {1}）",
      tick_label: "勾选行 {0} {1}", qty_label: "行 {0} {1} 的核销数量",
      admissible: "可以保存", saved: "收货单 {0} 已保存：{1} 行，材料费 {2}", opened: "已打开收货单 {0}：{1} 行",
      no_receipts: "没有符合条件的收货单",
      session_gone: "会话已结束（空闲超时或已在别处关闭）；重新打开可保留您的修改", error: "出错：{0}",
      conflict_reopen: "重新打开收货单以按当前数据继续，您的修改尽量保留",
      reopened: "已重新打开：保留了 {0} 项修改中的 {1} 项", busy: "处理中…", working_open: "正在打开 {0}…",
      unsaved: "有未保存的修改", fix_drafts: "有 {0} 行的数量未被接受（见该行）：修改或按 Esc 放弃后再保存",
      fix_options: "请先更正选项“{0}”",
      p_not_number: "“{0}”不是数字", p_empty: "请输入数字", p_comma: "“{0}”不是数字：小数请用小数点",
      p_decimals: "最多 {0} 位小数", p_above_zero: "必须大于 0", p_below_zero: "必须小于 0（退料行）",
      p_at_most: "最多 {0}，即该行的未核销数量", p_at_least: "至少 {0}，即该行的未核销数量",
      p_whole: "必须是整数", p_range: "必须在 {0} 到 {1} 之间",
      row_refused: "行 {0} {1}：{2}", short_by: "不足 {0}", over_by: "超出 {0}", within: "，在容差内",
      meets: "符合标准", no_standard: "手工：无标准用量",
      marks_short: "{0} 项用料不足", marks_over: "{0} 项用料超耗", marks_none: "用料符合标准",
      k_not_from_order: "该收货单不是由委外订单生成，标准用料无法按订单取得：请在上方“标准用料”选项中选择“按 BOM”或“手工”，关闭后重新打开。",
      k_list_failed: "未能生成发料列表：请检查上方的“会计期间”选项。",
      refused: "被拒绝"
    },
    "en-US": {
      title: "Settlement workbench", nav_label: "Pages", nav_settle: "Settle", nav_reports: "Reports", options_label: "Settlement options",
      materials: "Materials", attach: "Attach", period: "Period", decimals: "Quantity decimals", tolerance: "Tolerance %",
      language: "Language", m_order: "by order", m_bom: "by BOM", m_manual: "manual", a_order: "by order",
      a_inventory: "by inventory",
      options_locked: "An open receipt runs with the options it was opened with; close it to change them",
      logout: "Log out", operator_is: "Operator: {0}",
      login_title: "Log in", login_operator: "Operator", login_password: "Password", login_submit: "Log in",
      login_failed: "Login failed: {0}", login_wait: "Too many attempts; try again in {0} s",
      code_spent: "The one-time code of this address is spent or missing: open the address tarnwick serve printed (restart serve for a new one)",
      logged_out: "Logged out",
      list_title: "Receipts", s_code: "Receipt code", s_vendor: "Vendor", s_product: "Product", s_date: "Date",
      s_date_hint: "YYYY-MM", s_status: "Status", st_all: "Any status", st_open: "not settled", st_settled: "settled",
      st_refused: "refused", search: "Search",
      c_code: "Code", c_date: "Date", c_vendor: "Vendor", c_product: "Product", c_free: "Free items",
      c_quantity: "Quantity", c_fee: "Material fee", c_status: "Status", c_action: "Action", c_item: "Item",
      c_material: "Material", c_standard: "Standard", c_settled: "Settled", c_difference: "Difference",
      c_amount: "Amount", c_mark: "Consumption", c_entries: "Entries", c_issued: "Issued", c_open: "Open",
      c_need: "Need", c_tick: "Tick", c_settled_qty: "Settled qty", c_message: "Message",
      open: "Open", reverse_open: "Reverse", open_named: "Open receipt {0}", reverse_named: "Reverse the settlement of receipt {0}",
      spread: "Spread", clear: "Clear", check: "Check", save: "Save", reverse: "Reverse", close: "Close", reopen: "Reopen",
      actions_label: "Receipt actions", materials_title: "Standard materials", issues_title: "Issue list",
      find_label: "Find in the issue list", find_text: "Find (date, material, free items)", find_filter: "Show",
      f_all: "all rows", f_ticked: "ticked", f_unticked: "not ticked", f_message: "rows with a message",
      sort_by: "Sort by {0}",
      keys: "↑↓ PageUp PageDown Home End move; Space ticks or unticks; Enter edits and commits the settled quantity; Tab commits and goes to the next editable quantity; Esc drops the edit",
      mode_settle: "settle", mode_reverse: "reverse", receipt: "Receipt", h_vendor: "Vendor", h_product: "Product",
      h_date: "Date", h_quantity: "Quantity", h_free: "Free items", h_fee: "Fee saved",
      runs_with: "Runs with: materials {0} · attach {1} · period {2} · {3} decimals · tolerance {4} %",
      rows: "{0} rows", rows_shown: "{0} rows, {1} shown", total: "Total ({0} rows, {1} ticked)",
      tick_label: "Tick row {0} {1}", qty_label: "Settled quantity of row {0} {1}",
      admissible: "may be saved", saved: "Receipt {0} saved: {1} rows, material fee {2}", opened: "Receipt {0} opened: {1} rows",
      no_receipts: "No receipt matches",
      session_gone: "The session has ended (idle too long, or closed elsewhere); Reopen keeps your changes where it can",
      error: "Error: {0}",
      conflict_reopen: "Reopen the receipt to go on from the data as it is now, keeping your changes where it can",
      reopened: "Reopened: {1} of your {0} changes kept", busy: "Working…", working_open: "Opening {0}…",
      unsaved: "There are unsaved changes", fix_drafts: "{0} rows hold a quantity that was not taken (see the row): change it or press Esc before saving",
      fix_options: "Correct the option “{0}” first",
      p_not_number: "“{0}” is not a number", p_empty: "enter a number", p_comma: "“{0}” is not a number: use a point for the decimals",
      p_decimals: "at most {0} decimal places", p_above_zero: "must be above 0", p_below_zero: "must be below 0 (a return row)",
      p_at_most: "at most {0}, the row's open quantity", p_at_least: "at least {0}, the row's open quantity",
      p_whole: "must be a whole number", p_range: "must lie in {0} .. {1}",
      row_refused: "Row {0} {1}: {2}", short_by: "short by {0}", over_by: "over by {0}", within: ", within the tolerance",
      meets: "meets the standard", no_standard: "manual: no standard",
      marks_short: "materials short: {0}", marks_over: "materials over their standard: {0}", marks_none: "materials meet the standard",
      k_not_from_order: "This receipt was not made from an outsourcing order, so its standard materials cannot come from an order: choose Materials “by BOM” or “manual” above, then close and open it again.",
      k_list_failed: "The issued-material list could not be built: check the Period option above.",
      refused: "refused"
    }
  };

  const ROW_H = 30;
  const OVERSCAN = 8;
  const COLUMNS = [
    { key: "ddate", label: "c_date" }, { key: "cinvcode", label: "c_material" }, { key: "free", label: "c_free" },
    { key: "iquantity", label: "c_issued", num: true }, { key: "open", label: "c_open", num: true },
    { key: "ineedmsquantity", label: "c_need", num: true }, { key: "bselected", label: "c_tick", tick: true },
    { key: "imsquantity", label: "c_settled_qty", num: true }, { key: "imsprice", label: "c_amount", num: true },
    { key: "itemindex", label: "c_item", num: true }, { key: "", label: "c_message" }
  ];

  const state = {
    lang: chooseLanguage(),
    csrf: null,  // the login's token, sent with every POST and DELETE
    operator: null,
    authMode: null,  // "password" | "code"
    session: null,  // the opened receipt: {session, receipt, mode, options, materials, rows, fee, entries}
    index: new Map(),  // AutoID -> position in session.rows
    view: [],  // positions in session.rows, as filtered and sorted
    totals: null,  // {sum, ticked} of the rows in view (sumTotals)
    messages: new Map(),  // AutoID -> the refusal shown at the row
    drafts: new Map(),  // AutoID -> {text, reason, pending}: a typed quantity not (yet) taken
    touched: new Map(),  // AutoID -> {bselected, imsquantity}: what the operator set on that row
    base: "open",  // the last bulk action: "open", "spread" or "clear"
    itemEntries: new Map(),  // item index -> entries of the last check
    sort: { key: "", dir: 1 },
    current: 0,  // position in view
    dirty: false,
    ended: false,  // the session ended under the page (404)
    action: null,  // the action running, one at a time
    openTicket: 0,
    queue: Promise.resolve(),
    pool: []
  };

  const t = TarnwickPage.translator(TEXTS, () => state.lang);

  function decimals() {
    const s = state.session;
    return s ? s.options.decimals : 2;
  }
  // A figure as the page shows it: rounded, and never "-0.00".
  function fmt(v, d) {
    const text = Number(v).toFixed(d);
    return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
  }
  const fmtQ = (v) => fmt(v, decimals());
  const fmtA = (v) => fmt(v, 2);

  function announce(text) {
    const s = $("status");
    s.textContent = "";
    // A change of text is what a screen reader hears; the same text twice is said twice.
    requestAnimationFrame(() => { s.textContent = text; });
  }

  function notice(text, bad) {
    const n = $("notice");
    n.textContent = text || "";
    n.hidden = !text;
    n.classList.toggle("bad", !!bad);
    n.setAttribute("role", bad ? "alert" : "status");
  }

  // ---- the API ---------------------------------------------------------------------------------

  class ApiFailure extends Error {
    constructor(status, body) {
      super((body && (body.detail || body.error)) || ("HTTP " + status));
      this.status = status;
      this.body = body || {};
    }
  }

  async function api(method, path, body) {
    const init = { method, headers: {}, credentials: "same-origin" };
    if (method !== "GET" && state.csrf) init.headers["X-CSRF-Token"] = state.csrf;
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    const res = await fetch(path, init);
    let json = null;
    try { json = await res.json(); } catch (e) { json = null; }
    if (!res.ok) {
      const failure = new ApiFailure(res.status, json);
      failure.retryAfter = res.headers.get("Retry-After");
      if (res.status === 401 && path !== "/api/login" && path !== "/api/whoami") loggedOut(failure.body.mode);
      throw failure;
    }
    return json;
  }

  const sessionGone = (e) => e instanceof ApiFailure && e.status === 404 && e.body.error === "unknown session";

  // Calls run one after another, in the order the operator made them.
  function enqueue(job) {
    const run = state.queue.then(job, job);
    state.queue = run.catch(() => {});
    return run;
  }

  // ---- logging in ------------------------------------------------------------------------------

  function showOnly(view) {
    for (const id of ["login-view", "list-view", "receipt-view"]) $(id).hidden = id !== view;
  }

  function showWho() {
    $("operator").textContent = state.operator ? t("operator_is", state.operator) : "";
    $("logout").hidden = !state.operator || !state.csrf;
  }

  function loggedOut(mode) {
    state.csrf = null;
    state.operator = null;
    if (mode) state.authMode = mode;
    showWho();
    showOnly("login-view");
    const password = state.authMode === "password";
    $("login-form").hidden = !password;
    $("code-msg").hidden = password;
    $("code-msg").textContent = password ? "" : t("code_spent");
    if (password) $("login-operator").focus();
  }

  async function whoami() {
    try {
      const me = await api("GET", "/api/whoami");
      state.operator = me.operator || null;
      state.csrf = me.csrf || null;
      state.authMode = me.mode || null;
    } catch (e) {
      if (e instanceof ApiFailure && e.status === 401) { loggedOut(e.body.mode || null); return false; }
      throw e;
    }
    showWho();
    return true;
  }

  async function login(ev) {
    ev.preventDefault();
    const msg = $("login-msg");
    msg.textContent = "";
    const operator = $("login-operator").value.trim();
    const password = $("login-password").value;
    $("login-submit").disabled = true;
    try {
      const r = await api("POST", "/api/login", { operator, password });
      state.operator = r.operator;
      state.csrf = r.csrf;
      $("login-password").value = "";
      showWho();
      afterLogin();
    } catch (e) {
      if (e instanceof ApiFailure && e.status === 429) msg.textContent = t("login_wait", e.retryAfter || "60");
      else msg.textContent = t("login_failed", e.message);
      $("login-password").focus();
      $("login-password").select();
    } finally {
      $("login-submit").disabled = false;
    }
  }

  async function logout() {
    if (state.dirty && state.session && !confirm(t("unsaved"))) return;
    await discardSession();
    try { await api("POST", "/api/logout", {}); } catch (e) { /* ended already */ }
    loggedOut(state.authMode);
    notice(t("logged_out"), false);
  }

  function afterLogin() {
    notice("");
    if (state.session) { showOnly("receipt-view"); return; }
    showList();
  }

  // ---- the options bar -------------------------------------------------------------------------

  // Strict reading of a whole number or a decimal: "1,5", "0x10", "1e3" and "" are not numbers.
  const NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

  function readOption(id, label, min, max, whole) {
    const input = $(id);
    const text = input.value.trim();
    let reason = "";
    if (!NUMBER.test(text)) reason = text === "" ? t("p_empty") : t(/,/.test(text) ? "p_comma" : "p_not_number", text);
    else if (whole && !/^[+-]?\d+$/.test(text)) reason = t("p_whole");
    else if (Number(text) < min || Number(text) > max) reason = t("p_range", min, max);
    input.setAttribute("aria-invalid", reason ? "true" : "false");
    $("err-" + id).textContent = reason;
    return reason ? { bad: label } : { value: Number(text) };
  }

  // The options as the bar holds them, or {bad: label} naming the first field that is wrong.
  function options() {
    const period = readOption("opt-period", t("period"), 0, 9999, true);
    const dec = readOption("opt-decimals", t("decimals"), 0, 6, true);
    const tol = readOption("opt-tolerance", t("tolerance"), 0, 100, false);
    const bad = period.bad || dec.bad || tol.bad;
    if (bad) return { bad };
    return {
      materials: $("opt-materials").value,
      attach: $("opt-attach").value,
      period: period.value > 0 ? period.value : null,
      decimals: dec.value,
      tolerance: tol.value,
      lang: state.lang
    };
  }

  function lockOptions(locked) {
    for (const id of ["opt-materials", "opt-attach", "opt-period", "opt-decimals", "opt-tolerance"]) $(id).disabled = locked;
    $("options-note").textContent = locked ? t("options_locked") : "";
  }

  // ---- the receipt list ------------------------------------------------------------------------

  function listMessage(text) {
    $("list-msg").textContent = text || "";
  }

  async function loadReceipts() {
    const o = options();
    if (o.bad) { listMessage(t("fix_options", o.bad)); return; }
    listMessage("");
    const form = new FormData($("search"));
    const q = new URLSearchParams();
    for (const [k, v] of form.entries()) if (v) q.set(k, v);
    q.set("materials", o.materials);
    q.set("attach", o.attach);
    q.set("decimals", String(o.decimals));
    if (o.period) q.set("period", String(o.period));
    q.set("tolerance", String(o.tolerance));
    q.set("lang", o.lang);
    $("list-busy").hidden = false;
    let data;
    try {
      data = await api("GET", "/api/receipts?" + q.toString());
    } catch (e) {
      if (!(e instanceof ApiFailure && e.status === 401)) listMessage(t("error", e.message));
      return;
    } finally {
      $("list-busy").hidden = true;
    }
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
      const reverse = r.status === "settled";
      tr.append(el("td", r.ccode, "code"), el("td", r.ddate), el("td", t("st_" + r.status), "status status-" + r.status),
        el("td", r.cvencode), el("td", r.cinvcode), el("td", r.free), el("td", fmt(r.iquantity, o.decimals), "num"),
        el("td", fmtA(r.iMaterialFee), "num"));
      const td = el("td", null, "act");
      const b = el("button", reverse ? t("reverse_open") : t("open"), reverse ? "reverse" : "open");
      b.type = "button";
      b.setAttribute("aria-label", t(reverse ? "reverse_named" : "open_named", r.ccode));
      b.addEventListener("click", (ev) => { ev.stopPropagation(); openReceipt(r.id, reverse, r.ccode); });
      td.append(b);
      tr.append(td);
      tr.addEventListener("click", () => openReceipt(r.id, false, r.ccode));
      body.append(tr);
    }
  }

  function showList() {
    state.session = null;
    state.dirty = false;
    lockOptions(false);
    showOnly("list-view");
    return loadReceipts();
  }

  // ---- opening and closing a receipt -----------------------------------------------------------

  function sessionPath(s, rest) {
    return "/api/sessions/" + encodeURIComponent(s.session) + (rest || "");
  }

  async function discardSession() {
    const s = state.session;
    if (!s || s.closed) return;
    s.closed = true;
    try { await api("DELETE", sessionPath(s)); } catch (e) { /* ended already */ }
  }

  // The newest Open wins: an earlier one still on its way is discarded when it arrives, and the
  // session open before is closed first, so no session is left behind.
  function openReceipt(id, reverse, code, keep) {
    const o = options();
    if (o.bad) {
      (state.session ? actionMessage : listMessage)(t("fix_options", o.bad));
      return Promise.resolve();
    }
    const ticket = ++state.openTicket;
    $("list-busy").hidden = false;
    $("list-busy").textContent = t("working_open", code || id);
    return enqueue(async () => {
      if (ticket !== state.openTicket) return;
      await discardSession();
      setAction("open");
      try {
        const data = await api("POST", "/api/receipts/" + encodeURIComponent(id) + "/open",
          Object.assign(o, { reverse: !!reverse }));
        if (ticket !== state.openTicket) {
          await api("DELETE", "/api/sessions/" + encodeURIComponent(data.session)).catch(() => {});
          return;
        }
        adopt(data);
        showOnly("receipt-view");
        lockOptions(true);
        $("issues").scrollTop = 0;
        renderSession();
        announce(t("opened", data.receipt.ccode, data.rows.length));
        if (keep) await replay(keep);
        focusCurrent();
      } catch (e) {
        if (!(e instanceof ApiFailure && e.status === 401)) (state.session ? actionMessage : listMessage)(t("error", e.message));
      } finally {
        setAction(null);
        if (ticket === state.openTicket) {
          $("list-busy").hidden = true;
          $("list-busy").textContent = t("busy");
        }
      }
    });
  }

  function adopt(data) {
    state.session = data;
    state.index = new Map(data.rows.map((r, i) => [r.AutoID, i]));
    state.messages.clear();
    state.drafts.clear();
    state.touched.clear();
    state.itemEntries.clear();
    state.base = "open";
    state.current = 0;
    state.dirty = false;
    state.ended = false;
    $("find-text").value = "";
    $("find-filter").value = "";
    state.sort = { key: "", dir: 1 };
    buildView();
    actionMessage("");
    $("row-note").textContent = "";
    showMessages(data.entries);
  }

  // Reopening keeps what the operator did: the last Clear, then each row ticked, unticked or edited.
  // What the data as it is now refuses shows at its row.
  async function replay(keep) {
    const s = state.session;
    let kept = 0;
    if (keep.base === "clear") await bulkCall(s, "clear");
    for (const [autoId, want] of keep.touched) {
      const i = state.index.get(autoId);
      if (i === undefined) continue;
      let row = s.rows[i];
      if (row.bselected !== want.bselected) {
        if (!(await rowCall(s, autoId, { bselected: want.bselected }))) continue;
        row = s.rows[state.index.get(autoId)];
      }
      if (want.bselected && Math.abs(row.imsquantity - want.imsquantity) > 1e-9) {
        if (!(await rowCall(s, autoId, { imsquantity: want.imsquantity }))) continue;
      }
      kept++;
    }
    state.dirty = keep.touched.size > 0 || keep.base !== "open";
    if (keep.touched.size) announce(t("reopened", keep.touched.size, kept));
    actionMessage(keep.touched.size ? t("reopened", keep.touched.size, kept) : "", true);
  }

  function reopen() {
    const s = state.session;
    if (!s) return;
    const keep = { base: state.base, touched: new Map(state.touched) };
    openReceipt(s.receipt.id, s.mode === "reverse", s.receipt.ccode, keep);
  }

  // ---- one receipt -----------------------------------------------------------------------------

  function entryText(e) {
    if (e.key === "Tarnwick.Host.NotFromOrder") return t("k_not_from_order");
    if (e.key === "Tarnwick.Host.ListFailed") return t("k_list_failed");
    // The host's hints name command-line options; the page has its own controls.
    return String(e.text).replace(/\s*[(（][^()（）]*--[a-z][^()（）]*[)）]/g, "");
  }

  function showMessages(entries, okText, warnText) {
    const box = $("messages");
    box.replaceChildren();
    if (okText) box.append(el("p", okText, "ok"));
    if (warnText) box.append(el("p", warnText, "warn"));
    for (const e of entries || []) if (!e.item) box.append(el("p", entryText(e)));
  }

  function actionMessage(text, ok, withReopen) {
    const box = $("action-msg");
    box.replaceChildren();
    if (!text) return;
    box.append(el("span", text, ok ? "ok" : ""));
    if (withReopen) {
      const b = el("button", t("reopen"), "reopen");
      b.type = "button";
      b.addEventListener("click", reopen);
      box.append(b);
    }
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
    const o = s.options;
    $("receipt-options").textContent = t("runs_with", t("m_" + o.materials), t("a_" + o.attach), o.period, o.decimals,
      fmt(o.tolerance, 1).replace(/\.0$/, ""));
    $("act-reverse").hidden = !(s.mode === "settle" && s.settled);
    renderHead();
    renderMaterials();
    renderRows(true);
  }

  // Shortfall and over-consumption against the standard, with the tolerance of the session: judged
  // on every change, as the operator works (Check and Save still decide).
  function markOf(m) {
    const s = state.session;
    const d = s.options.decimals;
    const eps = 0.5 * Math.pow(10, -d);
    if (s.options.materials === "manual" && Math.abs(m.iquantity) < eps) return { kind: "", text: t("no_standard") };
    const sign = m.iquantity < 0 ? -1 : 1;
    const diff = (m.isquantity - m.iquantity) * sign;
    if (Math.abs(diff) < eps) return { kind: "", text: t("meets") };
    const within = Math.abs(diff) <= Math.abs(m.iquantity) * s.options.tolerance / 100 + eps;
    const text = t(diff < 0 ? "short_by" : "over_by", fmt(Math.abs(diff), d)) + (within ? t("within") : "");
    return { kind: within ? "within" : diff < 0 ? "short" : "over", text };
  }

  function renderMaterials() {
    const s = state.session;
    const body = $("materials");
    body.replaceChildren();
    let short = 0, over = 0;
    for (const m of s.materials) {
      const tr = el("tr");
      tr.dataset.item = m.index;
      const mark = markOf(m);
      if (mark.kind) tr.classList.add(mark.kind);
      if (mark.kind === "short") short++;
      if (mark.kind === "over") over++;
      const entries = state.itemEntries.get(m.index) || [];
      const cell = el("td", null, "entry");
      cell.textContent = entries.map((e) => entryText(e) + (e.within_tolerance ? t("within") : "")).join("\n");
      tr.append(el("td", m.index, "num"), el("td", m.cinvcode), el("td", m.free), el("td", fmtQ(m.iquantity), "num standard"),
        el("td", fmtQ(m.isquantity), "num settled"), el("td", fmtQ(m.isquantity - m.iquantity), "num difference"),
        el("td", fmtA(m.ismoney), "num money"), el("td", mark.text, "mark"), cell);
      body.append(tr);
    }
    $("fee").textContent = fmtA(s.fee);
    const parts = [];
    if (short) parts.push(t("marks_short", short));
    if (over) parts.push(t("marks_over", over));
    $("marks-summary").textContent = parts.length ? parts.join(" · ") : (s.materials.length ? t("marks_none") : "");
    state.overCount = over;
  }

  // ---- find, sort and total --------------------------------------------------------------------

  function buildView() {
    const s = state.session;
    const text = $("find-text").value.trim().toLowerCase();
    const filter = $("find-filter").value;
    let view = [];
    for (let i = 0; i < s.rows.length; i++) {
      const r = s.rows[i];
      if (filter === "ticked" && !r.bselected) continue;
      if (filter === "unticked" && r.bselected) continue;
      if (filter === "message" && !state.messages.has(r.AutoID) && !state.drafts.has(r.AutoID)) continue;
      if (text && !(r.ddate + " " + r.cinvcode + " " + r.free + " " + r.AutoID).toLowerCase().includes(text)) continue;
      view.push(i);
    }
    const { key, dir } = state.sort;
    if (key) {
      const rows = s.rows;
      const cmp = typeof rows[0]?.[key] === "string"
        ? (a, b) => String(rows[a][key]).localeCompare(String(rows[b][key])) || a - b
        : (a, b) => (Number(rows[a][key]) - Number(rows[b][key])) || a - b;
      view.sort((a, b) => dir * cmp(a, b));
    }
    state.view = view;
    sumTotals();
    state.current = Math.min(state.current, Math.max(0, view.length - 1));
    const count = s.rows.length === view.length ? t("rows", s.rows.length) : t("rows_shown", s.rows.length, view.length);
    $("row-count").textContent = count;
    $("issues").setAttribute("aria-rowcount", String(view.length + 2));
    $("spacer").style.height = (view.length * ROW_H) + "px";
  }

  function refilter() {
    if (!state.session) return;
    buildView();
    renderHead();
    renderRows(true);
  }

  function renderHead() {
    const head = $("issues-head");
    head.replaceChildren();
    COLUMNS.forEach((c, k) => {
      const cell = el("span", null, c.num ? "num" : c.tick ? "tick" : "");
      cell.setAttribute("role", "columnheader");
      cell.setAttribute("aria-colindex", String(k + 1));
      if (c.key) {
        const b = el("button", t(c.label), "sort");
        b.type = "button";
        b.dataset.key = c.key;
        b.title = t("sort_by", t(c.label));
        if (state.sort.key === c.key) {
          cell.setAttribute("aria-sort", state.sort.dir > 0 ? "ascending" : "descending");
          b.textContent += state.sort.dir > 0 ? " ▲" : " ▼";
        }
        b.addEventListener("click", () => {
          state.sort = state.sort.key === c.key ? { key: c.key, dir: -state.sort.dir } : { key: c.key, dir: 1 };
          refilter();
        });
        cell.append(b);
      } else {
        cell.textContent = t(c.label);
      }
      head.append(cell);
    });
  }

  // The totals of the rows in view, added up when the rows or the view change, not at each redraw.
  function sumTotals() {
    const s = state.session;
    const sum = { iquantity: 0, open: 0, ineedmsquantity: 0, imsquantity: 0, imsprice: 0 };
    let ticked = 0;
    for (const i of state.view) {
      const r = s.rows[i];
      for (const k in sum) sum[k] += r[k];
      if (r.bselected) ticked++;
    }
    state.totals = { sum, ticked };
  }

  function renderTotals() {
    const { sum, ticked } = state.totals;
    const foot = $("totals");
    foot.setAttribute("aria-rowindex", String(state.view.length + 2));
    const cells = [t("total", state.view.length, ticked), "", "", fmtQ(sum.iquantity), fmtQ(sum.open),
      fmtQ(sum.ineedmsquantity), "", fmtQ(sum.imsquantity), fmtA(sum.imsprice), "", ""];
    if (foot.children.length !== cells.length) {
      foot.replaceChildren();
      cells.forEach((_, k) => {
        const c = el("span", null, COLUMNS[k].num ? "num" : "");
        c.setAttribute("role", "gridcell");
        c.setAttribute("aria-colindex", String(k + 1));
        foot.append(c);
      });
      foot.children[0].classList.add("total-label");
    }
    cells.forEach((text, k) => { foot.children[k].textContent = text; });
  }

  // ---- the issue list: only the rows in view exist in the page -----------------------------------

  function makeRow() {
    const row = el("div", null, "row");
    row.setAttribute("role", "row");
    const cells = {};
    const cell = (name, className) => {
      const c = el("span", null, className);
      c.setAttribute("role", "gridcell");
      c.setAttribute("aria-colindex", String(row.children.length + 1));
      row.append(c);
      cells[name] = c;
      return c;
    };
    cell("date");
    cell("material");
    cell("free");
    cell("issued", "num");
    cell("open", "num");
    cell("need", "num");
    cells.box = el("input");
    cells.box.type = "checkbox";
    cells.box.tabIndex = -1;
    cell("tick", "tick").append(cells.box);
    cells.qty = el("input", null, "qty");
    cells.qty.type = "text";
    cells.qty.inputMode = "decimal";
    cells.qty.autocomplete = "off";
    cells.qty.tabIndex = -1;
    cell("qtyCell", "num").append(cells.qty);
    cell("amount", "num");
    cell("item", "num");
    cell("msg", "msg");
    row.cells = cells;
    const autoId = () => Number(row.dataset.autoid);
    const pos = () => Number(row.dataset.pos);
    cells.box.addEventListener("click", (ev) => {
      ev.preventDefault();
      setCurrent(pos(), false);
      toggle(autoId());
    });
    cells.box.addEventListener("focus", () => setCurrent(pos(), false));
    cells.box.addEventListener("keydown", (ev) => onRowKey(ev, row, "box"));
    cells.qty.addEventListener("focus", () => {
      setCurrent(pos(), false);
      cells.qty.select();
    });
    cells.qty.addEventListener("input", () => {
      const id = autoId();
      const d = state.drafts.get(id);
      // Typing again takes the refusal away; the new value is judged when it is committed.
      state.drafts.set(id, { text: cells.qty.value, reason: "", pending: d ? d.pending : false, tried: d ? d.tried : null,
        again: d ? d.again : false });
      if (d && d.reason) {
        cells.qty.classList.remove("draft");
        cells.qty.removeAttribute("aria-invalid");
        cells.msg.textContent = state.messages.get(id) || "";
      }
    });
    cells.qty.addEventListener("keydown", (ev) => onRowKey(ev, row, "qty"));
    cells.qty.addEventListener("blur", () => {
      if (cells.qty.isConnected && Number(row.dataset.autoid) === autoId()) commitEdit(autoId(), cells.qty.value);
    });
    row.addEventListener("mousedown", (ev) => {
      if (ev.target === cells.qty || ev.target === cells.box) return;
      setCurrent(pos(), false);
    });
    return row;
  }

  function rowName(r) {
    return r.ddate + " " + r.cinvcode;
  }

  function fillRow(row, i) {
    const s = state.session;
    const r = s.rows[state.view[i]];
    const c = row.cells;
    const id = r.AutoID;
    // A row element taken for another row gives up the focus first: its blur commits what was typed.
    if (row.dataset.autoid && Number(row.dataset.autoid) !== id && row.contains(document.activeElement)) {
      document.activeElement.blur();
    }
    row.dataset.pos = i;
    row.dataset.autoid = id;
    row.id = "row-" + id;
    row.setAttribute("aria-rowindex", String(i + 2));
    row.style.transform = "translateY(" + (i * ROW_H) + "px)";
    const current = i === state.current;
    row.classList.toggle("selected", !!r.bselected);
    row.classList.toggle("current", current);
    const draft = state.drafts.get(id);
    const message = (draft && draft.reason) || state.messages.get(id) || "";
    row.classList.toggle("refused", !!message);
    c.date.textContent = r.ddate;
    c.material.textContent = r.cinvcode;
    c.free.textContent = r.free;
    c.issued.textContent = fmtQ(r.iquantity);
    c.open.textContent = fmtQ(r.open);
    c.need.textContent = fmtQ(r.ineedmsquantity);
    c.box.checked = !!r.bselected;
    c.box.setAttribute("aria-label", t("tick_label", r.ddate, r.cinvcode));
    c.qty.setAttribute("aria-label", t("qty_label", r.ddate, r.cinvcode));
    // What the operator is typing stays as it is.
    if (!(draft && document.activeElement === c.qty)) c.qty.value = draft ? draft.text : fmtQ(r.imsquantity);
    c.qty.classList.toggle("draft", !!(draft && draft.reason));
    c.qty.classList.toggle("pending", !!(draft && draft.pending));
    if (draft && draft.reason) c.qty.setAttribute("aria-invalid", "true");
    else c.qty.removeAttribute("aria-invalid");
    c.qty.disabled = !r.bselected;
    c.msg.id = "msg-" + id;
    if (message) c.qty.setAttribute("aria-describedby", c.msg.id);
    else c.qty.removeAttribute("aria-describedby");
    c.box.tabIndex = current ? 0 : -1;
    c.qty.tabIndex = current ? 0 : -1;
    c.amount.textContent = fmtA(r.imsprice);
    c.item.textContent = r.itemindex ? String(r.itemindex) : "";
    c.msg.textContent = message;
    c.msg.classList.toggle("has", !!message);
    c.msg.title = message;
    // The current row's message in full below the list, where a narrow screen shows it too.
    if (current) $("row-note").textContent = message ? t("row_refused", r.ddate, r.cinvcode, message) : "";
  }

  function renderRows(force) {
    const s = state.session;
    if (!s) return;
    const box = $("issues");
    const n = state.view.length;
    const top = Math.max(0, box.scrollTop - ROW_H);
    const first = Math.max(0, Math.floor(top / ROW_H) - OVERSCAN);
    const last = Math.min(n, Math.ceil((top + box.clientHeight) / ROW_H) + OVERSCAN);
    const win = $("window");
    const needed = Math.max(0, last - first);
    while (state.pool.length < needed) state.pool.push(makeRow());
    const kept = new Set();
    for (let k = 0; k < needed; k++) {
      const row = state.pool[k];
      if (force || Number(row.dataset.pos) !== first + k || row.parentNode !== win) fillRow(row, first + k);
      kept.add(row);
      if (row.parentNode !== win) win.append(row);
    }
    for (const row of Array.from(win.children)) if (!kept.has(row)) row.remove();
    // A scroll moves the window only; the totals change with the data.
    if (force) renderTotals();
  }

  function rowElement(i) {
    for (const row of $("window").children) if (Number(row.dataset.pos) === i) return row;
    return null;
  }

  function rowOf(autoId) {
    for (const row of $("window").children) if (Number(row.dataset.autoid) === autoId) return row;
    return null;
  }

  function refreshAutoId(autoId) {
    const row = rowOf(autoId);
    if (row) fillRow(row, Number(row.dataset.pos));
  }

  // The current row holds the list's tab stop (roving tabindex): its tick box and its quantity.
  function setCurrent(i, scroll) {
    const s = state.session;
    if (!s || state.view.length === 0) return;
    const before = state.current;
    state.current = Math.max(0, Math.min(state.view.length - 1, i));
    if (scroll !== false) {
      const box = $("issues");
      const top = state.current * ROW_H;
      const room = box.clientHeight - 3 * ROW_H;
      if (top < box.scrollTop) box.scrollTop = top;
      else if (top > box.scrollTop + room) box.scrollTop = top - room;
    }
    renderRows(false);
    if (before !== state.current) {
      const a = rowElement(before);
      if (a) fillRow(a, before);
    }
    const b = rowElement(state.current);
    if (b) fillRow(b, state.current);
  }

  function focusCurrent(which) {
    const row = rowElement(state.current);
    if (!row) return;
    const target = which === "qty" && !row.cells.qty.disabled ? row.cells.qty : row.cells.box;
    target.focus({ preventScroll: false });
  }

  function moveTo(i, which) {
    setCurrent(i);
    focusCurrent(which);
  }

  // The next row (in view order) whose quantity may be edited, from position i in direction dir.
  function nextEditable(i, dir) {
    const s = state.session;
    for (let k = i + dir; k >= 0 && k < state.view.length; k += dir) if (s.rows[state.view[k]].bselected) return k;
    return -1;
  }

  function onRowKey(ev, row, where) {
    const i = Number(row.dataset.pos);
    const id = Number(row.dataset.autoid);
    const page = Math.max(1, Math.floor($("issues").clientHeight / ROW_H) - 3);
    if (where === "qty") {
      if (ev.key === "Enter") {
        ev.preventDefault();
        commitEdit(id, row.cells.qty.value);
        row.cells.qty.select();
      } else if (ev.key === "Escape") {
        ev.preventDefault();
        dropEdit(id);
      } else if (ev.key === "Tab") {
        // The blur commits; the focus goes to the next quantity that may be edited, or leaves the list.
        const k = nextEditable(i, ev.shiftKey ? -1 : 1);
        if (k >= 0) {
          ev.preventDefault();
          moveTo(k, "qty");
        }
      } else if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
        ev.preventDefault();
        const k = Math.max(0, Math.min(state.view.length - 1, i + (ev.key === "ArrowDown" ? 1 : -1)));
        if (k === i) commitEdit(id, row.cells.qty.value);
        else moveTo(k, "qty");
      }
      return;
    }
    switch (ev.key) {
      case "ArrowDown": moveTo(i + 1); break;
      case "ArrowUp": moveTo(i - 1); break;
      case "PageDown": moveTo(i + page); break;
      case "PageUp": moveTo(i - page); break;
      case "Home": moveTo(0); break;
      case "End": moveTo(state.view.length - 1); break;
      case "Enter":
        if (!row.cells.qty.disabled) row.cells.qty.focus();
        break;
      default: return;
    }
    ev.preventDefault();
  }

  // ---- ticks and edits: the server's CheckOMOut decides ----------------------------------------

  function applyChange(data) {
    const s = state.session;
    const i = state.index.get(data.row.AutoID);
    s.rows[i] = data.row;
    if (data.item) {
      const k = s.materials.findIndex((m) => m.index === data.item.index);
      if (k >= 0) s.materials[k] = data.item;
      else {
        // Manual materials: an item appears with the first row linked to it.
        s.materials.push(data.item);
        s.materials.sort((a, b) => a.index - b.index);
      }
    }
    s.fee = data.fee;
    sumTotals();
    if (data.ok) state.messages.delete(data.row.AutoID);
    else state.messages.set(data.row.AutoID, (data.entries || []).map(entryText).join(" ") || t("refused"));
  }

  function ended(where) {
    state.ended = true;
    actionMessage(t("session_gone"), false, true);
    if (where) {
      state.messages.set(where, t("session_gone"));
      refreshAutoId(where);
    }
    announce(t("session_gone"));
  }

  // One row call on session s; true when CheckOMOut took it. The row, its item and the fee take
  // what the server answers; a refusal shows at the row, which keeps its values.
  async function rowCall(s, autoId, body) {
    body.lang = state.lang;
    let data;
    try {
      data = await api("POST", sessionPath(s, "/rows/" + encodeURIComponent(autoId)), body);
    } catch (e) {
      if (state.session !== s) return false;
      if (sessionGone(e)) ended(autoId);
      else if (!(e instanceof ApiFailure && e.status === 401)) {
        state.messages.set(autoId, t("error", e.message));
        refreshAutoId(autoId);
      }
      return false;
    }
    if (state.session !== s) return false;
    applyChange(data);
    if (data.ok) {
      const r = s.rows[state.index.get(autoId)];
      state.touched.set(autoId, { bselected: r.bselected, imsquantity: r.imsquantity });
      state.dirty = true;
    } else {
      const r = s.rows[state.index.get(autoId)];
      announce(t("row_refused", r.ddate, r.cinvcode, state.messages.get(autoId)));
    }
    refreshAutoId(autoId);
    renderMaterials();
    renderTotals();
    return data.ok;
  }

  function change(autoId, makeBody) {
    const s = state.session;
    return enqueue(async () => {
      if (state.session !== s || state.ended) {
        if (state.session === s) ended(autoId);
        return false;
      }
      const body = makeBody(s.rows[state.index.get(autoId)]);
      if (!body) return false;
      return rowCall(s, autoId, body);
    });
  }

  function toggle(autoId) {
    return change(autoId, (r) => ({ bselected: !r.bselected }));
  }

  // A typed quantity read strictly and held against the row: the reason it is refused, or "".
  function judge(r, text) {
    const s = state.session;
    if (text === "") return t("p_empty");
    if (!NUMBER.test(text)) return t(/,/.test(text) ? "p_comma" : "p_not_number", text);
    const d = s.options.decimals;
    const frac = text.split(".")[1] || "";
    if (frac.replace(/0+$/, "").length > d) return t("p_decimals", d);
    if (s.mode !== "settle") return "";
    const v = Number(text);
    if (r.open >= 0) {
      if (v <= 0) return t("p_above_zero");
      if (v > r.open + 1e-9) return t("p_at_most", fmtQ(r.open));
    } else {
      if (v >= 0) return t("p_below_zero");
      if (v < r.open - 1e-9) return t("p_at_least", fmtQ(r.open));
    }
    return "";
  }

  // Enter, Tab and blur commit what was typed; only Esc drops it. A refusal keeps the typed text
  // beside its reason until the operator changes it.
  function commitEdit(autoId, raw) {
    const s = state.session;
    if (!s) return Promise.resolve(false);
    const r = s.rows[state.index.get(autoId)];
    const text = String(raw).trim();
    const draft = state.drafts.get(autoId);
    if (!r || !r.bselected) return Promise.resolve(false);
    if (draft && draft.pending) {
      // Typed again while the last value is on its way: committed when that one is answered.
      if (draft.tried !== text) draft.again = true;
      return Promise.resolve(false);
    }
    if (draft && draft.reason && draft.tried === text) return Promise.resolve(false);
    const reason = judge(r, text);
    if (!reason && Math.abs(Number(text) - r.imsquantity) < 1e-12) {
      // The value the row holds: nothing to send.
      if (draft) {
        state.drafts.delete(autoId);
        refreshAutoId(autoId);
      }
      return Promise.resolve(false);
    }
    if (reason) {
      state.drafts.set(autoId, { text, reason, pending: false, tried: text });
      refreshAutoId(autoId);
      announce(t("row_refused", r.ddate, r.cinvcode, reason));
      return Promise.resolve(false);
    }
    state.drafts.set(autoId, { text, reason: "", pending: true, tried: text });
    refreshAutoId(autoId);
    return change(autoId, () => ({ imsquantity: Number(text) })).then((ok) => {
      const d = state.drafts.get(autoId);
      if (d && d.again) {
        d.pending = false;
        d.again = false;
        d.reason = "";
        if (ok) state.messages.delete(autoId);
        return commitEdit(autoId, d.text);
      }
      if (ok) {
        if (d && d.text.trim() === text) state.drafts.delete(autoId);
        else if (d) d.pending = false;
      } else if (d && state.session === s) {
        d.pending = false;
        d.reason = state.messages.get(autoId) || t("refused");
        state.messages.delete(autoId);
      }
      refreshAutoId(autoId);
      return ok;
    });
  }

  function dropEdit(autoId) {
    state.drafts.delete(autoId);
    const row = rowOf(autoId);
    if (row) {
      fillRow(row, Number(row.dataset.pos));
      row.cells.qty.value = fmtQ(state.session.rows[state.index.get(autoId)].imsquantity);
      row.cells.qty.select();
    }
  }

  // ---- the actions: one at a time, each shown as running ---------------------------------------

  const ACTIONS = ["act-spread", "act-clear", "act-check", "act-save", "act-reverse", "act-close"];

  let busyTimer = 0;
  function setAction(name) {
    state.action = name;
    for (const id of ACTIONS) $(id).disabled = !!name;
    $("receipt-view").setAttribute("aria-busy", name ? "true" : "false");
    clearTimeout(busyTimer);
    if (name) busyTimer = setTimeout(() => { $("busy").hidden = false; }, 120);
    else $("busy").hidden = true;
  }

  // An action runs after the row calls before it (a commit by blur comes first) and never twice.
  function runAction(name, job) {
    const s = state.session;
    if (!s || state.action) return Promise.resolve();
    if (state.ended && name !== "close") { ended(); return Promise.resolve(); }
    setAction(name);
    actionMessage("");
    return enqueue(async () => {
      try {
        if (state.session === s) await job(s);
      } catch (e) {
        if (state.session !== s) return;
        if (sessionGone(e)) ended();
        else if (!(e instanceof ApiFailure && e.status === 401)) actionMessage(t("error", e.message));
      } finally {
        if (state.action === name) setAction(null);
      }
    });
  }

  async function bulkCall(s, action) {
    const data = await api("POST", sessionPath(s, "/" + action), { lang: state.lang });
    if (state.session !== s) return;
    s.rows = data.rows;
    s.materials = data.materials;
    s.fee = data.fee;
    state.index = new Map(s.rows.map((r, i) => [r.AutoID, i]));
    state.messages.clear();
    state.drafts.clear();
    state.touched.clear();
    state.itemEntries.clear();
    state.base = action;
    state.dirty = true;
    showMessages(data.entries);
    buildView();
    renderMaterials();
    renderRows(true);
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

  async function check(s) {
    const data = await api("POST", sessionPath(s, "/check"), { lang: state.lang });
    if (state.session !== s) return;
    showEntries(data.entries);
    const warn = data.admissible && state.overCount ? t("marks_over", state.overCount) : "";
    showMessages(data.entries, data.admissible ? t("admissible") : "", warn);
    announce(data.admissible ? t("admissible") + (warn ? "; " + warn : "") : data.entries.map(entryText).join(" "));
  }

  async function save(s) {
    const drafts = [...state.drafts.values()].filter((d) => d.reason).length;
    if (drafts) { actionMessage(t("fix_drafts", drafts)); return; }
    try {
      const data = await api("POST", sessionPath(s, "/save"), { lang: state.lang });
      s.closed = true;
      const text = t("saved", s.receipt.ccode, data.rows, fmtA(data.fee));
      state.dirty = false;
      await showList();
      notice(text, false);
      announce(text);
    } catch (e) {
      if (!(e instanceof ApiFailure) || e.status !== 409) throw e;
      const entries = e.body.entries || [];
      showEntries(entries);
      showMessages(entries);
      actionMessage(e.body.reopen ? entryText({ text: e.body.detail || "" }) + " " + t("conflict_reopen") :
        entries.map(entryText).join(" ") || e.message, false, !!e.body.reopen);
      announce(e.body.detail || e.message);
    }
  }

  async function closeSession() {
    await discardSession();
    state.dirty = false;
    await showList();
  }

  function reverseReceipt() {
    const s = state.session;
    openReceipt(s.receipt.id, true, s.receipt.ccode);
  }

  // ---- start -----------------------------------------------------------------------------------

  function applyTexts() {
    document.documentElement.lang = state.lang;
    document.title = t("title");
    for (const node of document.querySelectorAll("[data-t]")) node.textContent = t(node.dataset.t);
    for (const node of document.querySelectorAll("[data-tp]")) node.placeholder = t(node.dataset.tp);
    for (const node of document.querySelectorAll("[data-ta]")) node.setAttribute("aria-label", t(node.dataset.ta));
    $("opt-lang").value = state.lang;
    showWho();
    lockOptions(!!state.session);
    if (state.session) {
      renderSession();
      showMessages(state.session.entries);
    }
  }

  async function start() {
    const params = new URLSearchParams(location.search);
    const code = params.get("code");
    // The code leaves the address at once: the history entry is replaced before anything else.
    if (code) history.replaceState(null, "", location.pathname);
    applyTexts();
    $("opt-lang").addEventListener("change", () => {
      state.lang = $("opt-lang").value;
      localStorage.setItem("tarnwick.lang", state.lang);
      applyTexts();
      if (!state.session && !$("list-view").hidden) loadReceipts();
    });
    for (const id of ["opt-materials", "opt-attach", "opt-period", "opt-decimals", "opt-tolerance"]) {
      $(id).addEventListener("change", () => { if (!state.session) loadReceipts(); });
    }
    for (const id of ["opt-period", "opt-decimals", "opt-tolerance"]) $(id).addEventListener("input", () => options());
    $("search").addEventListener("submit", (ev) => { ev.preventDefault(); loadReceipts(); });
    $("login-form").addEventListener("submit", login);
    $("logout").addEventListener("click", logout);
    $("issues").addEventListener("scroll", () => renderRows(false), { passive: true });
    window.addEventListener("resize", () => renderRows(false));
    $("find-text").addEventListener("input", refilter);
    $("find-filter").addEventListener("change", refilter);
    $("act-spread").addEventListener("click", () => runAction("spread", (s) => bulkCall(s, "spread")));
    $("act-clear").addEventListener("click", () => runAction("clear", (s) => bulkCall(s, "clear")));
    $("act-check").addEventListener("click", () => runAction("check", check));
    $("act-save").addEventListener("click", () => runAction("save", save));
    $("act-close").addEventListener("click", () => runAction("close", closeSession));
    $("act-reverse").addEventListener("click", reverseReceipt);
    window.addEventListener("beforeunload", (ev) => {
      if (!state.session || !state.dirty) return;
      ev.preventDefault();
      ev.returnValue = "";
    });
    // A page left (closed, reloaded) ends its session rather than leaving it to the idle limit.
    window.addEventListener("pagehide", () => {
      const s = state.session;
      if (!s || s.closed) return;
      const headers = {};
      if (state.csrf) headers["X-CSRF-Token"] = state.csrf;
      fetch(sessionPath(s), { method: "DELETE", headers, credentials: "same-origin", keepalive: true }).catch(() => {});
    });

    if (code) {
      try {
        const r = await api("POST", "/api/login", { code });
        state.operator = r.operator;
        state.csrf = r.csrf;
      } catch (e) { /* a spent code: whoami says what to do */ }
    }
    try {
      if (await whoami()) await showList();
    } catch (e) {
      notice(t("error", e.message), true);
    }
  }

  document.addEventListener("DOMContentLoaded", start);
})();

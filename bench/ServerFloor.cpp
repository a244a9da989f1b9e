/*
 * Settles a demo on the server through host::SettlementRun, then replays the journal that run left
 * as ready-made SQL over a bare libpq connection, and reports the seconds of both.
 * MeasureServerApplyAndFloor applies the demo twice and keeps the faster figures. FloorTexts reads
 * the second apply's schema and builds each text before the floor's clock starts, so only Exec's
 * round trips are timed. The applied schema must stand until the end, as the texts are drawn from
 * it and the floor's schema is compared with it.
 */
#include "bench/ServerFloor.h"

#include <libpq-fe.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Appliers.h"
#include "bench/ApplyReplay.h"
#include "bench/BenchData.h"
#include "host/Database.h"
#include "host/Receipts.h"
#include "host/SettlementRun.h"
#include "host/journal/JudgedMaterials.h"
#include "platform/data/OpenConnection.h"
#include "platform/data/PostgresConnection.h"
#include "suite/Schema.h"

namespace tarnwick::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Closes the connection on each way out, a throw included. An attempt that failed needs PQfinish
// too, as PQconnectdb returns an object for it.
struct PgDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
// Frees a result. FloorTexts keeps pointers into several results at once, so their owners must
// live until it returns.
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// Runs one text, which may hold several statements. PQexec then returns the last result, or that
// of the statement that failed, as the server stops at the first error; so one status check covers
// the text from BEGIN to COMMIT.
PgResult Exec(PGconn* conn, const std::string& sql) {
  PgResult r(PQexec(conn, sql.c_str()));
  // A null result counts as PGRES_FATAL_ERROR in libpq, so a lost connection ends in the throw as
  // well. The result is owned before the check and is freed when it throws.
  const ExecStatusType status = PQresultStatus(r.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error("the floor's statement failed: " + std::string(PQresultErrorMessage(r.get())));
  return r;
}

// A cell as SQL text: NULL, a number as it stands, a text quoted.
std::string Literal(const PGresult* r, int row, int column, bool text) {
  // Must come before the value is read: PQgetvalue gives an empty string for NULL, which would be
  // written as an empty text.
  if (PQgetisnull(r, row, column)) return "NULL";
  const std::string value = PQgetvalue(r, row, column);
  if (!text) return value;
  std::string quoted = "'";
  for (char c : value) {
    // A quote inside the text is doubled: a'b becomes 'a''b'.
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

// One text per receipt that writes what the applied schema's journal holds for it.
std::vector<std::string> FloorTexts(PGconn* applied) {
  // Extra digits: every double read back as the exact value written.
  Exec(applied, "SET extra_float_digits = 3");
  // Columns are read by position below: 0 is the old id, used for lookups only, and 1 to 12 go
  // into the INSERT in this order. A change here must be made in the INSERT's column list and in
  // the choice of quoted columns too.
  PgResult headers =
      Exec(applied,
           "SELECT id, receipt_id, mode, materials_mode, attach_mode, period, quantity_decimals, "
           "operator, created_at, material_fee, fee_before, row_count, tolerance FROM "
           "settlement_headers ORDER BY id");
  // The order by id matters: the search for the next write of the same issue row runs forward
  // through this result.
  PgResult rows =
      Exec(applied,
           "SELECT s.header_id, s.receipt_id, s.AutoID, s.cinvcode, s.quantity, s.amount, s.mode, "
           "s.created_at, s.isquantity_before, coalesce(s.isquantity_before, 0) + s.quantity "
           "FROM settlements s ORDER BY s.id");
  // The fee as the receipt holds it after the whole apply, not a value from the header.
  PgResult fees = Exec(applied,
                       "SELECT id, iMaterialFee FROM om_receipts WHERE id IN (SELECT receipt_id FROM "
                       "settlement_headers)");
  // The quantity each touched issue row ends with, used where the journal has no later write of
  // that row.
  PgResult settled = Exec(applied,
                          "SELECT AutoID, isquantity FROM recordoutlist WHERE AutoID IN (SELECT AutoID FROM "
                          "settlements)");
  // Keyed by the id as the server prints it, so a cell of another result serves as the key without
  // conversion.
  std::map<std::string, std::string> feeOf, settledOf;
  for (int i = 0; i < PQntuples(fees.get()); ++i)
    feeOf[PQgetvalue(fees.get(), i, 0)] = Literal(fees.get(), i, 1, false);
  for (int i = 0; i < PQntuples(settled.get()); ++i)
    settledOf[PQgetvalue(settled.get(), i, 0)] = Literal(settled.get(), i, 1, false);
  std::map<std::string, std::vector<int>> rowsOf;  // header id -> rows
  // Row indexes are appended in result order, so each header's list ascends and its rows are
  // written again in the order of their ids.
  for (int i = 0; i < PQntuples(rows.get()); ++i) rowsOf[PQgetvalue(rows.get(), i, 0)].push_back(i);
  // The judged materials: header id, then the columns after it as the journal keeps them.
  PgResult materials = Exec(applied, "SELECT " + host::JudgedMaterialColumns("") +
                                         " FROM settlement_materials ORDER BY header_id, itemindex");
  std::map<std::string, std::vector<int>> materialsOf;  // header id -> materials
  for (int i = 0; i < PQntuples(materials.get()); ++i)
    materialsOf[PQgetvalue(materials.get(), i, 0)].push_back(i);

  std::vector<std::string> texts;
  const PGresult* h = headers.get();
  const PGresult* s = rows.get();
  for (int i = 0; i < PQntuples(h); ++i) {
    // The new header's id comes from RETURNING in h, and the later parts of the statement join h
    // to use it. Without that the id would have to be fetched first, at a second round trip.
    std::string sql =
        "BEGIN ISOLATION LEVEL SERIALIZABLE; WITH h AS (INSERT INTO settlement_headers (receipt_id, "
        "mode, materials_mode, attach_mode, period, quantity_decimals, operator, created_at, "
        "material_fee, fee_before, row_count, tolerance) VALUES (";
    // Columns 2, 7 and 8 (mode, operator, created_at) are quoted, the others are written as
    // numbers.
    for (int c = 1; c <= 12; ++c) sql += (c > 1 ? ", " : "") + Literal(h, i, c, c == 2 || c == 7 || c == 8);
    sql += ") RETURNING id)";
    // Its judged materials (header_id, receipt_id, itemindex, cinvcode, ten free items, standard,
    // settled, amount), in the same statement.
    const PGresult* m = materials.get();
    // A header without materials gets an empty list here, and the w part is then left out.
    const std::vector<int>& judged = materialsOf[PQgetvalue(h, i, 0)];
    if (!judged.empty()) {
      sql += ", w AS (INSERT INTO settlement_materials (" + host::JudgedMaterialColumns("") +
             ") SELECT h.id, w.* FROM h, (VALUES ";
      for (size_t k = 0; k < judged.size(); ++k) {
        const int j = judged[k];
        sql += k > 0 ? ", (" : "(";
        // Starts at 1 because column 0 is the old header's id, which h.id replaces. The casts give
        // the VALUES columns their types: one that is NULL in each tuple would otherwise count as
        // text and be refused by a number column.
        for (int c = 1; c < PQnfields(m); ++c) {
          const bool text = c >= 3 && c <= 13;
          sql += (c > 1 ? ", " : "") + Literal(m, j, c, text) + (text ? "::text" : c >= 14 ? "::float8" : "");
        }
        sql += ")";
      }
      sql += ") w RETURNING 1)";
    }
    const std::vector<int>& mine = rowsOf[PQgetvalue(h, i, 0)];
    if (!mine.empty()) {
      // h has exactly one row, so the join with VALUES yields each tuple once, with the new
      // header's id added.
      sql +=
          " INSERT INTO settlements (receipt_id, AutoID, cinvcode, quantity, amount, mode, created_at, "
          "header_id, isquantity_before) SELECT v.r, v.a, v.c, v.q, v.m, v.o, v.t, h.id, v.b FROM h, "
          "(VALUES ";
      for (size_t k = 0; k < mine.size(); ++k) {
        const int j = mine[k];
        sql += (k > 0 ? ", (" : "(") + Literal(s, j, 1, false) + ", " + Literal(s, j, 2, false) + ", " +
               Literal(s, j, 3, true) + ", " + Literal(s, j, 4, false) + "::float8, " +
               Literal(s, j, 5, false) + "::float8, " + Literal(s, j, 6, true) + ", " +
               Literal(s, j, 7, true) + ", " + Literal(s, j, 8, false) + "::float8)";
      }
      // Sets absolute quantities rather than adding to what is there, so each tuple must carry the
      // row's value after this receipt.
      sql += ") v(r, a, c, q, m, o, t, b); UPDATE recordoutlist SET isquantity = v.q FROM (VALUES ";
      for (size_t k = 0; k < mine.size(); ++k) {
        const int j = mine[k];
        // The value the row holds after this receipt: the next write's "before", or at the end the table's.
        std::string after = settledOf[PQgetvalue(s, j, 2)];
        // The next write's "before" is what this write left. With quantities 5 and then 3 on one
        // AutoID that began at 0, the first finds 5 in the second's column 8; the second finds no
        // later write and keeps the table's 8.
        for (int later = j + 1; later < PQntuples(s); ++later) {
          if (std::string(PQgetvalue(s, later, 2)) == PQgetvalue(s, j, 2)) {
            after = Literal(s, later, 8, false);
            break;
          }
        }
        sql += (k > 0 ? ", (" : "(") + Literal(s, j, 2, false) + ", " + after + "::float8)";
      }
      sql += ") v(a, q) WHERE recordoutlist.AutoID = v.a";
    } else {
      // The WITH needs a closing statement even when the receipt has no issue rows, so a plain
      // SELECT from its last part stands in.
      sql += judged.empty() ? " SELECT 1 FROM h" : " SELECT 1 FROM w";
    }
    sql += "; UPDATE om_receipts SET iMaterialFee = " + feeOf[PQgetvalue(h, i, 1)] +
           " WHERE id = " + PQgetvalue(h, i, 1) + "; COMMIT";
    texts.push_back(std::move(sql));
  }
  return texts;
}

}  // namespace

ServerApplyFigures MeasureServerApplyAndFloor(int32_t scale) {
  ServerApplyFigures f;
  std::string appliedUri;
  // The best of two applies, each on a fresh copy (noise only ever adds time); the second's stays for the
  // floor.
  for (int sample = 0; sample < 2; ++sample) {
    appliedUri = FillServerDemo("bench_floor_apply", scale);
    ServerApplyFigures run;
    // The connection and the list of receipts are made before the clock and the trip count start,
    // so neither is part of the figures.
    const data::ConnectionRef conn = host::OpenDatabase(appliedUri, true);
    const std::vector<host::ReceiptRow> receipts = host::SelectReceipts(*conn, {}, "", false);
    // The round trips are read from the PostgreSQL class itself. The pointer owns nothing and is
    // valid as long as conn.
    auto* server = dynamic_cast<data::PostgresConnection*>(conn.get());
    if (server == nullptr) throw std::runtime_error("the floor needs a server connection");
    const Clock::time_point start = Clock::now();
    // RoundTrips is a running count, so the apply's share is the difference of two readings.
    const uint64_t tripsBefore = server->RoundTrips();
    host::SettlementRun apply(conn, BenchApplyRequest(), receipts.size());
    for (const host::ReceiptRow& receipt : receipts) run.applied += apply.Settle(receipt).applied ? 1 : 0;
    apply.Finish();
    run.roundTrips = server->RoundTrips() - tripsBefore;
    run.apply = std::chrono::duration<double>(Clock::now() - start).count();
    run.receipts = static_cast<int64_t>(receipts.size());
    // At the second sample f still holds the first. Both must settle as many receipts in as many
    // trips; only then may the faster time speak for either.
    if (sample > 0 && (run.applied != f.applied || run.roundTrips != f.roundTrips))
      throw std::runtime_error("two applies of the same demo differ");
    if (sample == 0 || run.apply < f.apply) f = run;
  }
  if (f.applied == 0) throw std::runtime_error("the apply wrote no settlement");

  // The texts name receipts and issue rows by their ids, so this schema must be filled with the
  // same demo at the same scale.
  const std::string floorUri = FillServerDemo("bench_floor_raw", scale);
  std::unique_ptr<PGconn, PgDeleter> applied(PQconnectdb(appliedUri.c_str()));
  std::unique_ptr<PGconn, PgDeleter> raw(PQconnectdb(floorUri.c_str()));
  if (PQstatus(applied.get()) != CONNECTION_OK || PQstatus(raw.get()) != CONNECTION_OK)
    throw std::runtime_error("the floor cannot connect to the server");
  // Reading the journal and building the SQL happen here, outside the timed part.
  const std::vector<std::string> texts = FloorTexts(applied.get());
  // As the apply's connection commits (host::OpenDatabase leaves the server's default).
  const Clock::time_point start = Clock::now();
  for (const std::string& text : texts) Exec(raw.get(), text);
  f.floor = std::chrono::duration<double>(Clock::now() - start).count();

  // The floor counts only if its schema reads the same as the applied one; a replay that wrote
  // less would be quicker for the wrong reason.
  const std::string expected = Written(*data::OpenConnection(appliedUri, suite::SchemaNames()));
  if (Written(*data::OpenConnection(floorUri, suite::SchemaNames())) != expected)
    throw std::runtime_error("the floor's journal differs from the apply's");
  DropServerSchema("bench_floor_apply");
  DropServerSchema("bench_floor_raw");
  return f;
}

}  // namespace tarnwick::bench

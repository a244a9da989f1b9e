// JudgedMaterials: the standard materials of a settlement as the component judged them, kept in the
// journal beside the settlement's header so that the consumption variance (host/reports/) reads what
// was decided instead of computing it again. Stored in settlement_materials (the format:
// host/journal/JournalSchema.h): one row per material item of the result, each value rounded to the
// journal's stored decimals. A release writes its items too, with the values it judged.
//
// Writing. WriteJudgedMaterials writes inside the caller's write unit (SettlementJournal's WritePlan),
// so that the items commit or roll back with the settlement: one multi-row INSERT per receipt (a
// receipt with more items than one statement binds takes more), every value bound. On a server the
// journal's one-statement write carries the same rows itself (JudgedMaterialColumns names them).
// Errors: a database error passes to the caller, whose unit is then to be rolled back.
// Thread-safety: as the connection.
#pragma once

#include <cstdint>
#include <string>

#include "host/ReceiptResult.h"
#include "platform/data/Connection.h"

namespace tarnwick::host {

struct WriteRequest;

// Writes the request's material items under the header. REQUIRES: a write transaction is open on conn;
// the header was written in it; the receipt's id fits 32 bits (PlanSettlement checked it).
void WriteJudgedMaterials(data::Connection& conn, int64_t headerId, const WriteRequest& request);

// Raises UsageError naming the database when it lacks the table (a database made before it existed,
// to be brought up to date with `tarnwick init DB`; its older settlements are then recomputed).
void RequireJudgedMaterials(data::Connection& conn);

// The table's columns as a select list, each prefixed by alias ("m.header_id, ..."): header_id,
// receipt_id, itemindex, cinvcode, cfree1..10, standard, settled, amount (17 columns; id left out).
std::string JudgedMaterialColumns(const std::string& alias);

}  // namespace tarnwick::host

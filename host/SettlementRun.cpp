#include "host/SettlementRun.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "frame/modPublic.h"
#include "host/IssueCondition.h"
#include "host/UsageError.h"
#include "host/journal/JournalSchema.h"
#include "platform/automation/Error.h"
#include "platform/data/UnitOfWork.h"

namespace tarnwick::host {
namespace {

namespace errc = automation::errc;

// The tables a settlement writes, which a preview shadows.
constexpr const char* kWrittenTables[] = {"recordoutlist", "om_receipts", journal::kRowTable,
                                          journal::kHeaderTable, journal::kMaterialTable};

// A result for a receipt whose road did not run to its end, to carry the entry that says why.
ReceiptResult Skeleton(const ReceiptRow& receipt, bool reverse) {
  ReceiptResult r;
  r.id = receipt.id;
  r.ccode = frame::NullToStr(receipt.ccode);
  r.ddate = frame::NullToStr(receipt.ddate);
  r.cvencode = frame::NullToStr(receipt.cvencode);
  r.cinvcode = frame::NullToStr(receipt.cinvcode);
  r.quantity = frame::NullToDbl(receipt.iquantity);
  r.reverse = reverse;
  return r;
}

// A database that stays locked, or that fails as a whole (disk full, I/O error, read-only): no later
// receipt would fare better, and each would wait or fail in turn.
bool EndsTheRun(const automation::Error& e) {
  return e.number() == errc::kDatabaseBusy || e.number() == errc::kDatabaseFailure;
}

// What a receipt's road and its write's plan were built on that another session's unit may change
// meanwhile: the settled and issued quantities of the issue rows any list of the receipt may offer
// (those of its vendor, by inventory, or of its order line, by order; the list narrows these further),
// the receipt's row and fee, and its journal.
struct Basis {
  struct Row {
    int64_t autoId = 0;
    std::optional<double> settled;  // isquantity
    std::optional<double> issued;   // iquantity
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows;  // by AutoID
  bool receiptFound = false;
  std::optional<double> fee;
  int64_t latestHeader = 0;
  int64_t journalRows = 0;
  bool operator==(const Basis&) const = default;

  bool HasRow(int64_t autoId) const {
    const auto it = std::lower_bound(rows.begin(), rows.end(), autoId,
                                     [](const Row& row, int64_t id) { return row.autoId < id; });
    return it != rows.end() && it->autoId == autoId;
  }
};

std::optional<double> Nullable(const data::ResultReader& r, int column) {
  return r.IsNull(column) ? std::nullopt : std::optional<double>(r.GetDouble(column));
}

// With locking, the reads that lock (REQUIRES a kLockingWrite unit): the receipt's row first, which
// every write of its journal updates, so that no other unit writes its journal until this one ends;
// then the issue rows in the order of their ids, which every such unit locks in, so that two of them
// never wait for each other.
// REQUIRES: the receipt's id fits the component's ids (so its road could be admissible).
Basis ReadBasis(data::Connection& conn, const ReceiptRow& receipt, bool locking) {
  using automation::Variant;
  const std::string lock(locking ? data::LockingClause(conn.Dialect()) : "");
  Basis basis;
  // The values as the attach modes place them into the list's condition: a Null vendor as '', a Null
  // line as 0.
  const Variant vendor(frame::NullToStr(receipt.cvencode));
  const Variant line = receipt.iomodid.IsNull() ? Variant(0) : receipt.iomodid;
  const Variant id(static_cast<int32_t>(receipt.id));
  // Ordered by the database only where its row locks are taken in that order: sorting the rows of both
  // indexes costs SQLite as much as finding them, and here a few hundred rows sort in no time. Journal
  // rows are only ever added: their count changes with every write for the receipt (counted on the
  // receipt's index; a max(id) is planned on PostgreSQL as a scan of the whole journal, which a
  // serializable unit then conflicts on with every other). The four reads go ahead together, in the
  // lock order; nothing else runs between them.
  const std::vector<data::Connection::Read> reads = {
      {"SELECT iMaterialFee FROM om_receipts WHERE id = ?" + lock, {id}},
      {"SELECT AutoID, isquantity, iquantity FROM recordoutlist WHERE cvencode = ? OR iomodid = ?" +
           (lock.empty() ? "" : " ORDER BY AutoID" + lock),
       {vendor, line}},
      {std::string("SELECT max(id) FROM ") + journal::kHeaderTable + " WHERE receipt_id = ?", {id}},
      {std::string("SELECT count(*) FROM ") + journal::kRowTable + " WHERE receipt_id = ?", {id}}};
  conn.Prefetch(reads);
  auto r = conn.QueryNative(reads[0].sql, reads[0].params);
  if (r->Next()) {
    basis.receiptFound = true;
    basis.fee = Nullable(*r, 0);
  }
  r = conn.QueryNative(reads[1].sql, reads[1].params);
  while (r->Next()) basis.rows.push_back({r->GetInt64(0), Nullable(*r, 1), Nullable(*r, 2)});
  std::sort(basis.rows.begin(), basis.rows.end(),
            [](const Basis::Row& a, const Basis::Row& b) { return a.autoId < b.autoId; });
  r = conn.QueryNative(reads[2].sql, reads[2].params);
  if (r->Next() && !r->IsNull(0)) basis.latestHeader = r->GetInt64(0);
  r = conn.QueryNative(reads[3].sql, reads[3].params);
  if (r->Next()) basis.journalRows = r->GetInt64(0);
  return basis;
}

// The write of a result: by its plan when there is one, else planned now on what the unit reads.
std::optional<Refusal> Write(data::Connection& conn, const WriteRequest& request,
                             const std::optional<SettlementPlan>& plan, WriteEnd end = WriteEnd::kOpen) {
  return plan ? WritePlan(conn, request, *plan, end) : WriteSettlement(conn, request, end);
}

// Randomized exponential back-off between the attempts of a unit that lost to a concurrent one: the
// units that collided start again at different moments instead of colliding again.
class ConflictBackoff {
 public:
  explicit ConflictBackoff(std::chrono::milliseconds bound)
      : bound_(bound), start_(std::chrono::steady_clock::now()) {}
  // Sleeps before the next attempt; false once the bound has run out.
  bool Wait() {
    if (Elapsed() >= bound_) return false;
    static thread_local std::mt19937 random{std::random_device{}()};
    ceiling_ = std::min(ceiling_ * 2, kLongest);
    std::uniform_int_distribution<int> pause(0, static_cast<int>(ceiling_.count()));
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    return true;
  }
  std::chrono::milliseconds Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  }

 private:
  static constexpr std::chrono::microseconds kLongest{50000};
  std::chrono::milliseconds bound_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::microseconds ceiling_{500};
};

// The reads a receipt's road made, turned to the next receipt: a value that was the receipt's id, line
// or vendor becomes the next one's. A read whose value could stand for two of them is left out. What
// is sent ahead is only ever used for a read of exactly that text and those values.
std::vector<data::Connection::Read> Retargeted(const std::vector<data::Connection::Read>& reads,
                                               const ReceiptRow& from, const ReceiptRow& to) {
  using automation::Variant;
  if (!FitsComponentId(to.id)) return {};
  using automation::VarType;
  const auto isNumber = [](const Variant& v) {
    return v.type() == VarType::Int16 || v.type() == VarType::Int32 || v.type() == VarType::Double;
  };
  std::vector<data::Connection::Read> next;
  next.reserve(reads.size());
  for (const data::Connection::Read& read : reads) {
    data::Connection::Read turned{read.sql, {}};
    bool clear = true;
    for (const Variant& p : read.params) {
      // What p stood for in the last receipt's road, and how many of its values it matches.
      int matches = 0;
      Variant turnedValue = p;
      if (isNumber(p) && p.ToDouble() == static_cast<double>(from.id)) {
        ++matches;
        turnedValue = Variant(static_cast<int32_t>(to.id));
      }
      if (isNumber(p) && isNumber(from.iomodid) && p.ToDouble() == from.iomodid.ToDouble()) {
        ++matches;
        turnedValue = to.iomodid;
      }
      if (p.type() == VarType::String && from.cvencode.type() == VarType::String &&
          p.AsString() == from.cvencode.AsString()) {
        ++matches;
        turnedValue = to.cvencode;
      }
      if (matches > 1) {
        clear = false;
        break;
      }
      turned.params.push_back(std::move(turnedValue));
    }
    if (clear) next.push_back(std::move(turned));
  }
  return next;
}

bool SameOptions(const JournalOptions& a, const JournalOptions& b) {
  return a.materialsMode == b.materialsMode && a.attachMode == b.attachMode && a.period == b.period &&
         a.quantityDecimals == b.quantityDecimals;
}

}  // namespace

// A write a road built, on the basis it was built on, and what became of it.
struct PendingWrite {
  const ReceiptRow* receipt = nullptr;
  const Basis* basis = nullptr;
  WriteRequest request;
  // Planned in the road's snapshot, on what the basis covers; without it, planned by the write.
  std::optional<SettlementPlan> plan;
  // written or error set by the run that writes it, then done under the gate's mutex; the write's own
  // run reads them once it sees done.
  bool written = false;
  std::exception_ptr error;
  bool done = false;
};

WriteGate::Turn::Turn(WriteGate& gate) : gate_(gate) {
  std::unique_lock lock(gate_.mutex_);
  gate_.turn_.wait(lock, [&] { return !gate_.held_; });
  if (gate_.closed_) throw RunStopped("the run is being stopped", false);
  gate_.held_ = true;
}

WriteGate::Turn::~Turn() {
  {
    std::lock_guard lock(gate_.mutex_);
    gate_.held_ = false;
  }
  gate_.turn_.notify_all();
}

size_t WriteGate::Waiting() {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

void WriteGate::Submit(PendingWrite& write, const GroupWriter& writeGroup) {
  std::unique_lock lock(mutex_);
  waiting_.push_back(&write);
  while (!write.done) {
    if (held_) {
      turn_.wait(lock);
      continue;
    }
    // Free: this run writes what waits, its own write among it.
    held_ = true;
    std::vector<PendingWrite*> group;
    group.swap(waiting_);
    lock.unlock();
    if (closed_) {
      for (PendingWrite* w : group)
        w->error = std::make_exception_ptr(RunStopped("the run is being stopped", false));
    } else {
      writeGroup(group);
    }
    lock.lock();
    for (PendingWrite* w : group) w->done = true;
    held_ = false;
    turn_.notify_all();
  }
}

SettlementRun::SettlementRun(data::ConnectionRef conn, RunRequest request, size_t receiptCount)
    : conn_(std::move(conn)), request_(std::move(request)), receiptCount_(receiptCount) {
  // Refused before the first receipt, as it would be at every list.
  RequireStandaloneIssueCondition(request_.issueWhere);
  if (!request_.apply) {
    try {
      conn_->BeginTransaction(data::TransactionMode::kRead);
    } catch (const automation::Error& e) {
      if (EndsTheRun(e)) Stop(e);
      throw;
    }
  }
  try {
    session_ = std::make_unique<SettleSession>(conn_, request_.settings);
    session_->UseInputChecks(&inputChecks_);
  } catch (...) {
    data::UnitOfWork::RollbackQuietly(*conn_);
    throw;
  }
}

SettlementRun::~SettlementRun() {
  if (!request_.apply) data::UnitOfWork::RollbackQuietly(*conn_);
}

void SettlementRun::Finish() {
  if (!request_.apply && conn_->InTransaction()) conn_->RollbackTrans();
}

void SettlementRun::Stop(const automation::Error& cause) {
  data::UnitOfWork::RollbackQuietly(*conn_);
  throw RunStopped(cause.description(), cause.number() == errc::kDatabaseBusy);
}

SettleSession& SettlementRun::SessionFor(int32_t receiptId) {
  if (!request_.reverse) return *session_;
  const std::optional<SettlementHeader> header = LatestHeader(*conn_, receiptId);
  if (!header || header->reverse) return *session_;
  SettleSettings settings = request_.settings;
  const JournalOptions& kept = header->options;
  const JournalOptions current = session_->Options();
  settings.materialsMode = request_.given.materials ? current.materialsMode : kept.materialsMode;
  settings.attachMode = request_.given.attach ? current.attachMode : kept.attachMode;
  settings.period = request_.given.period ? current.period : kept.period;
  settings.quantityDecimals =
      request_.given.quantityDecimals ? current.quantityDecimals : kept.quantityDecimals;
  const JournalOptions wanted{settings.materialsMode, settings.attachMode, settings.period,
                              settings.quantityDecimals};
  if (SameOptions(wanted, current)) return *session_;
  const std::string key = std::to_string(wanted.materialsMode) + "/" + std::to_string(wanted.attachMode) +
                          "/" + std::to_string(wanted.period) + "/" + std::to_string(wanted.quantityDecimals);
  auto& session = others_[key];
  if (!session) {
    session = std::make_unique<SettleSession>(conn_, settings);
    session->UseInputChecks(&inputChecks_);
  }
  return *session;
}

std::optional<Refusal> SettlementRun::WriteAndCommit(const WriteRequest& write,
                                                     const std::optional<SettlementPlan>& plan) {
  // Read after the road and the basis, right before the write: equal to the verdicts' stamp only when
  // nothing but reads ran since the check (a write of the road's would have moved it).
  const std::optional<uint64_t> before = conn_->ContentStamp();
  // Committed with the write (in its round trip, on a server); a refusal leaves the unit, if it is still
  // open, to the caller's rollback.
  std::optional<Refusal> refusal = Write(*conn_, write, plan, WriteEnd::kCommit);
  if (refusal) return refusal;
  // Right after the commit, before any read: the stamp of the database as this unit left it. A commit of
  // another session since is seen by the next unit's first read, which moves the stamp again.
  inputChecks_.CarryOver(before, conn_->ContentStamp());
  return std::nullopt;
}

ReceiptResult SettlementRun::Settle(const ReceiptRow& receipt) {
  const Lang lang = request_.settings.lang;
  ConflictBackoff backoff(request_.conflictBound);
  for (;;) {
    try {
      ReceiptResult result = SettleOnce(receipt);
      ++done_;
      return result;
    } catch (const automation::Error& e) {
      if (EndsTheRun(e)) Stop(e);
      if (e.number() == errc::kTransactionConflict && request_.apply) {
        // Never past it: a later receipt of its vendor or line could take the rows it needs.
        if (backoff.Wait()) continue;
        data::UnitOfWork::RollbackQuietly(*conn_);
        throw RunStopped("receipt " + std::to_string(receipt.id) + " lost to concurrent units for " +
                             std::to_string(backoff.Elapsed().count()) + " ms: " + e.description(),
                         true);
      }
      ++done_;
      ReceiptResult result = Skeleton(receipt, request_.reverse);
      result.entries.push_back(
          MakeEntry(EntryKind::Runtime, HostText(lang, Text::kApplyFailed, {e.description()}),
                    std::string(HostTextKey(Text::kApplyFailed)), {automation::Variant(e.description())}));
      return result;
    } catch (const UsageError& e) {
      // The options the journal kept no longer fit the database (a period gone from the calendar).
      ++done_;
      ReceiptResult result = Skeleton(receipt, request_.reverse);
      result.entries.push_back(MakeEntry(EntryKind::Error, e.what()));
      return result;
    }
  }
}

ReceiptResult SettlementRun::SettleOnce(const ReceiptRow& chosen) {
  if (request_.apply && request_.snapshotRoads) return SettleFromSnapshot(chosen);
  return SettleInUnit(chosen);
}

ReceiptResult SettlementRun::SettleFromSnapshot(const ReceiptRow& chosen) {
  conn_->BeginTransaction(data::TransactionMode::kRead);
  ReceiptResult result;
  std::optional<ReceiptRow> receipt;
  JournalOptions options;
  Basis basis;
  PendingWrite write;
  try {
    SendReadsAhead(chosen);
    receipt = FindReceipt(*conn_, chosen.id);
    if (!receipt) {
      // The unit would find it gone as well (or the receipt was made again since: then the unit runs).
      conn_->RollbackTrans();
      return SettleInUnit(chosen);
    }
    SettleSession& session = SessionFor(receipt->id);
    options = session.Options();
    result = session.Run(*receipt, request_.reverse, request_.issueWhere);
    if (result.Admissible()) {
      basis = ReadBasis(*conn_, *receipt, false);
      // The next receipt's basis goes ahead with its road's reads; the plan's reads name this one's rows.
      KeepReads(chosen);
      write.request = {&result, options, request_.operatorName, request_.settings.lang};
      // Planned here when the basis covers every row the write touches, so that the write unit only
      // compares the basis and writes. A refusal is left to the unit, which plans again on its state.
      const bool covered = std::all_of(result.rows.begin(), result.rows.end(),
                                       [&](const RowResult& row) { return basis.HasRow(row.autoId); });
      SettlementPlan plan;
      if (covered && !PlanSettlement(*conn_, write.request, plan)) write.plan = std::move(plan);
    } else {
      KeepReads(chosen);
    }
    // Ended by a commit, which writes nothing of the database: the road's temporary tables stay as the
    // road left them, where a rollback of their creation would make SQLite read the whole schema again
    // at the next statement.
    conn_->CommitTrans();
  } catch (...) {
    data::UnitOfWork::RollbackQuietly(*conn_);
    throw;
  }
  // Not admissible: a unit with the road inside would have rolled back what the snapshot shows.
  if (!result.Admissible()) return result;
  write.receipt = &*receipt;
  write.basis = &basis;
  if (!request_.writeGate) {
    if (WriteOnBasis(write)) {
      result.applied = true;
      return result;
    }
    // Another session changed what the road was built on: the road again, inside the unit.
    return SettleInUnit(chosen);
  }
  if (WriteAtGate(write)) {
    result.applied = true;
    return result;
  }
  // The same, holding the gate, which the unit's write lock needs.
  const WriteGate::Turn turn(*request_.writeGate);
  return SettleInUnit(chosen);
}

bool SettlementRun::WriteOnBasis(const PendingWrite& write) {
  for (int attempt = 1;; ++attempt) {
    conn_->BeginTransaction(data::TransactionMode::kLockingWrite);
    try {
      if (ReadBasis(*conn_, *write.receipt, true) == *write.basis &&
          !WriteAndCommit(write.request, write.plan))
        return true;
      if (conn_->InTransaction()) conn_->RollbackTrans();
      return false;
    } catch (const automation::Error& e) {
      data::UnitOfWork::RollbackQuietly(*conn_);
      // A unit that lost to a concurrent one: the road's result stands as long as its basis does, so
      // only the write runs again.
      if (e.number() == errc::kTransactionConflict && attempt < kWriteAttempts) continue;
      throw;
    } catch (...) {
      data::UnitOfWork::RollbackQuietly(*conn_);
      throw;
    }
  }
}

bool SettlementRun::WriteAtGate(PendingWrite& write) {
  request_.writeGate->Submit(write, [this](const std::vector<PendingWrite*>& group) { WriteGroup(group); });
  if (write.error) std::rethrow_exception(write.error);
  return write.written;
}

void SettlementRun::WriteGroup(const std::vector<PendingWrite*>& group) noexcept {
  if (group.size() > 1) {
    try {
      conn_->BeginTransaction(data::TransactionMode::kLockingWrite);
      // As WriteAndCommit: the stamp after the first read, before the first write; the writes between
      // it and the commit are all the journal's.
      std::optional<uint64_t> before;
      bool holds = true;
      for (size_t i = 0; holds && i < group.size(); ++i) {
        holds = ReadBasis(*conn_, *group[i]->receipt, true) == *group[i]->basis;
        if (i == 0) before = conn_->ContentStamp();
        holds = holds && !Write(*conn_, group[i]->request, group[i]->plan);
      }
      if (holds) {
        conn_->CommitTrans();
        inputChecks_.CarryOver(before, conn_->ContentStamp());
        for (PendingWrite* w : group) w->written = true;
        return;
      }
      conn_->RollbackTrans();
    } catch (const automation::Error& e) {
      data::UnitOfWork::RollbackQuietly(*conn_);
      if (EndsTheRun(e)) {
        for (PendingWrite* w : group) w->error = std::make_exception_ptr(e);
        return;
      }
    } catch (...) {
      data::UnitOfWork::RollbackQuietly(*conn_);
    }
  }
  // Each in a unit of its own, so that each gets its own answer (and its own error).
  for (size_t i = 0; i < group.size(); ++i) {
    try {
      group[i]->written = WriteOnBasis(*group[i]);
    } catch (const automation::Error& e) {
      group[i]->error = std::current_exception();
      if (EndsTheRun(e)) {
        // Every later one would wait or fail in turn.
        for (size_t j = i + 1; j < group.size(); ++j) group[j]->error = std::make_exception_ptr(e);
        return;
      }
    } catch (...) {
      group[i]->error = std::current_exception();
    }
  }
}

void SettlementRun::SendReadsAhead(const ReceiptRow& receipt) {
  if (readsOf_ && !reads_.empty()) conn_->Prefetch(Retargeted(reads_, *readsOf_, receipt));
  conn_->TakeSnapshotReads();
}

void SettlementRun::KeepReads(const ReceiptRow& receipt) {
  reads_ = conn_->TakeSnapshotReads();
  readsOf_ = receipt;
}

ReceiptResult SettlementRun::SettleInUnit(const ReceiptRow& chosen) {
  const Lang lang = request_.settings.lang;
  // Keyed by the vendor and the line the road reads by: the units of every run that list by the same
  // vendor or line run one after the other (the order of all locks: docs/decisions.md). A receipt whose
  // vendor or line changed since it was chosen keeps the unit's other guards.
  if (request_.apply) conn_->BeginKeyedWrite(UnitKeys(chosen));
  try {
    SendReadsAhead(chosen);
    // Read again inside the unit: the receipt may have changed or gone since it was chosen.
    const std::optional<ReceiptRow> receipt = FindReceipt(*conn_, chosen.id);
    if (!receipt) {
      ReceiptResult result = Skeleton(chosen, request_.reverse);
      result.entries.push_back(MakeEntry(EntryKind::Error,
                                         HostText(lang, Text::kReceiptGone, {std::to_string(chosen.id)}),
                                         std::string(HostTextKey(Text::kReceiptGone)),
                                         {automation::Variant(static_cast<double>(chosen.id))}));
      if (request_.apply) conn_->RollbackTrans();
      return result;
    }
    SettleSession& session = SessionFor(receipt->id);
    ReceiptResult result = session.Run(*receipt, request_.reverse, request_.issueWhere);
    KeepReads(chosen);
    std::optional<Refusal> refusal;
    if (result.Admissible()) {
      const WriteRequest write{&result, session.Options(), request_.operatorName, lang};
      if (request_.apply) {
        refusal = WriteAndCommit(write);
        if (!refusal) {
          result.applied = true;
          return result;
        }
      } else if (done_ + 1 < receiptCount_) {
        // The receipts after this one are judged on it, as apply would judge them.
        if (!shadowed_) {
          for (const char* table : kWrittenTables) conn_->ShadowTable(table);
          shadowed_ = true;
        }
        refusal = WriteSettlement(*conn_, write);
      } else {
        refusal = CheckSettlement(*conn_, write);
      }
      if (refusal) result.entries.push_back(MakeEntry(EntryKind::Error, refusal->text));
    }
    // A written result was committed above; what is left of a unit is not admissible or refused (and a
    // refused write may have ended it).
    if (request_.apply && conn_->InTransaction()) conn_->RollbackTrans();
    return result;
  } catch (...) {
    if (request_.apply) data::UnitOfWork::RollbackQuietly(*conn_);
    throw;
  }
}

}  // namespace tarnwick::host

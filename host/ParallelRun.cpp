#include "host/ParallelRun.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "frame/modPublic.h"
#include "host/StopRequest.h"

namespace tarnwick::host {
namespace {

// Union-find over the receipts, joined by the keys they share.
class Blocks {
 public:
  explicit Blocks(size_t count) : parent_(count) { std::iota(parent_.begin(), parent_.end(), size_t{0}); }
  size_t Root(size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void Join(size_t a, size_t b) {
    a = Root(a);
    b = Root(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<size_t> parent_;
};

}  // namespace

std::set<std::string> LinesOfIssueRows(data::Connection& conn) {
  std::set<std::string> lines;
  auto r = conn.QueryNative("SELECT DISTINCT iomodid FROM recordoutlist WHERE iomodid IS NOT NULL", {});
  while (r->Next()) lines.insert(frame::NullToStr(r->GetValue(0)));
  return lines;
}

std::vector<std::vector<size_t>> DealReceipts(const std::vector<ReceiptRow>& receipts, int jobs,
                                              const std::set<std::string>& lines) {
  Blocks blocks(receipts.size());
  std::map<std::string, size_t> byVendor, byLine;  // key -> the first receipt that has it
  const auto join = [&](std::map<std::string, size_t>& seen, std::string key, size_t i) {
    const auto [it, added] = seen.emplace(std::move(key), i);
    if (!added) blocks.Join(i, it->second);
  };
  for (size_t i = 0; i < receipts.size(); ++i) {
    join(byVendor, VendorKey(receipts[i]), i);
    // A line no issue row carries lists nothing, and joins nothing: receipts without an order line ask
    // for line 0.
    if (std::string line = LineKey(receipts[i]); lines.count(line) != 0) join(byLine, std::move(line), i);
  }
  // Each block's receipts in the run's order, the blocks by their first receipt.
  std::map<size_t, std::vector<size_t>> members;
  for (size_t i = 0; i < receipts.size(); ++i) members[blocks.Root(i)].push_back(i);
  std::vector<std::vector<size_t>*> bySize;
  for (auto& [root, list] : members) bySize.push_back(&list);
  std::stable_sort(bySize.begin(), bySize.end(),
                   [](const auto* a, const auto* b) { return a->size() > b->size(); });

  const size_t groups = std::min(static_cast<size_t>(std::max(jobs, 1)), bySize.size());
  std::vector<std::vector<size_t>> dealt(groups);
  for (const std::vector<size_t>* block : bySize) {
    auto smallest = std::min_element(dealt.begin(), dealt.end(),
                                     [](const auto& a, const auto& b) { return a.size() < b.size(); });
    smallest->insert(smallest->end(), block->begin(), block->end());
  }
  for (std::vector<size_t>& group : dealt) std::sort(group.begin(), group.end());
  return dealt;
}

struct ParallelRun::State {
  ConnectionOpener open;
  RunRequest request;
  std::vector<ReceiptRow> receipts;
  std::vector<std::vector<size_t>> groups;
  std::vector<std::thread> threads;

  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex:
  std::vector<std::optional<ReceiptResult>> results;
  size_t done = 0;
  size_t ready = 0;    // jobs that opened (or failed to)
  size_t running = 0;  // jobs not yet ended
  bool go = false;
  bool stop = false;
  std::exception_ptr failure;
  ParallelOutcome outcome;

  void Job(size_t job);
  void Fail(std::exception_ptr e) {
    if (!failure) failure = std::move(e);
    Stop();
  }
  void Stop() {
    stop = true;
    if (request.writeGate) request.writeGate->Close();
  }
  void StopAndJoin() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }
};

void ParallelRun::State::Job(size_t job) {
  const std::vector<size_t>& group = groups[job];
  data::ConnectionRef conn;
  std::unique_ptr<SettlementRun> run;
  bool opened = false;
  try {
    conn = open();
    run = std::make_unique<SettlementRun>(conn, request, group.size());
    opened = true;
  } catch (...) {
    std::lock_guard lock(mutex);
    Fail(std::current_exception());
  }
  {
    std::unique_lock lock(mutex);
    ++ready;
    changed.notify_all();
    changed.wait(lock, [&] { return go || stop; });
  }
  bool stoppedHere = false;
  for (size_t i = 0; opened && i < group.size(); ++i) {
    {
      std::lock_guard lock(mutex);
      // A stop requested (a signal: StopRequest.h) ends each job at its receipt boundary.
      if (stop || StopRequested()) break;
    }
    const size_t index = group[i];
    try {
      ReceiptResult result = run->Settle(receipts[index]);
      std::lock_guard lock(mutex);
      results[index] = std::move(result);
      ++done;
    } catch (const RunStopped& e) {
      std::lock_guard lock(mutex);
      stoppedHere = true;
      if (!outcome.stopped) {
        outcome.stopped = true;
        outcome.stoppedAt = index;
        outcome.message = e.what();
        outcome.busy = e.busy();
      }
      Stop();
    } catch (...) {
      std::lock_guard lock(mutex);
      Fail(std::current_exception());
    }
    changed.notify_all();
    if (stoppedHere) break;
  }
  try {
    // A stopped run's transaction is already rolled back; the destructor rolls back what is left.
    if (opened && !stoppedHere) run->Finish();
    run.reset();
    conn.reset();
  } catch (...) {
    std::lock_guard lock(mutex);
    Fail(std::current_exception());
  }
  {
    std::lock_guard lock(mutex);
    --running;
  }
  changed.notify_all();
}

ParallelRun::ParallelRun(ConnectionOpener open, RunRequest request, std::vector<ReceiptRow> receipts,
                         int jobs)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.open = std::move(open);
  s.request = std::move(request);
  s.receipts = std::move(receipts);
  {
    const data::ConnectionRef conn = s.open();
    s.groups = DealReceipts(s.receipts, std::clamp(jobs, 1, kMaxJobs), LinesOfIssueRows(*conn));
    // SQLite has one write lock per database, which a job takes only for its writes; a server engine
    // locks keys and rows, and the jobs' units run together.
    if (s.request.apply && conn->Dialect() == data::SqlDialect::kSqlite) {
      s.request.snapshotRoads = true;
      if (!s.request.writeGate) s.request.writeGate = std::make_shared<WriteGate>();
    }
  }
  s.results.resize(s.receipts.size());
  s.running = s.groups.size();
  try {
    for (size_t j = 0; j < s.groups.size(); ++j) s.threads.emplace_back([&s, j] { s.Job(j); });
  } catch (...) {
    // A thread that could not start: the others end before they run a receipt.
    {
      std::lock_guard lock(s.mutex);
      s.running -= s.groups.size() - s.threads.size();
    }
    s.StopAndJoin();
    throw;
  }
  std::exception_ptr failure;
  {
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.ready == s.groups.size(); });
    failure = s.failure;
  }
  if (failure) {
    s.StopAndJoin();
    std::rethrow_exception(failure);
  }
}

ParallelRun::~ParallelRun() {
  state_->StopAndJoin();
}

int ParallelRun::Jobs() const {
  return static_cast<int>(state_->groups.size());
}

ParallelOutcome ParallelRun::Run(const Deliver& deliver, const Progress& progress) {
  State& s = *state_;
  try {
    std::unique_lock lock(s.mutex);
    s.go = true;
    s.changed.notify_all();
    size_t next = 0;
    size_t shown = 0;
    for (;;) {
      // In the run's order, each result once every one before it is done.
      while (next < s.results.size() && s.results[next]) {
        ReceiptResult result = std::move(*s.results[next]);
        s.results[next].reset();
        lock.unlock();
        deliver(next, result);
        lock.lock();
        ++next;
      }
      if (s.done != shown) {
        shown = s.done;
        lock.unlock();
        progress(shown);
        lock.lock();
        continue;  // more may have come in meanwhile
      }
      if (s.running == 0 || next == s.results.size()) break;
      s.changed.wait(lock);
    }
    lock.unlock();
    for (std::thread& t : s.threads) t.join();
    lock.lock();
    // A run that stopped part way: what was done after the first receipt not done, still in order.
    for (; next < s.results.size(); ++next) {
      if (!s.results[next]) continue;
      ReceiptResult result = std::move(*s.results[next]);
      s.results[next].reset();
      lock.unlock();
      deliver(next, result);
      lock.lock();
    }
    if (s.failure) std::rethrow_exception(s.failure);
    s.outcome.done = s.done;
    return s.outcome;
  } catch (...) {
    s.StopAndJoin();
    throw;
  }
}

}  // namespace tarnwick::host

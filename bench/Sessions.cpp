/*
 * Keeps settlement sessions in function-local static maps keyed by the shape's materials, rows and
 * seed plus an instance number, so a repeated request returns the same object with whatever list
 * it last fetched. FetchAndSpread brings such a session to a known starting state, fetched, fully
 * ticked and standing on the first row, before anything is timed.
 */
#include "bench/Sessions.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "frame/modPublic.h"

namespace tarnwick::bench {

SettlementSession& SessionFor(const BenchShape& shape, int32_t instance) {
  static std::map<std::tuple<int32_t, int32_t, uint64_t, int32_t>, std::unique_ptr<SettlementSession>>
      sessions;
  // operator[] inserts a null pointer for a new key; if opening then throws, the entry stays null
  // and the next call tries again.
  auto& session = sessions[{shape.materials, shape.rows, shape.seed, instance}];
  if (!session) session = std::make_unique<SettlementSession>(BenchDirectory::Instance().Database(shape));
  return *session;
}

SettlementSession& ServerSessionFor(const BenchShape& shape, int32_t instance) {
  static std::map<std::tuple<int32_t, int32_t, uint64_t>, std::string> databases;
  static std::map<std::tuple<int32_t, int32_t, uint64_t, int32_t>, std::unique_ptr<SettlementSession>>
      sessions;
  // This key leaves out the instance, so instances 0 and 1 of one shape share a single generated
  // database and differ just in their session.
  std::string& uri = databases[{shape.materials, shape.rows, shape.seed}];
  if (uri.empty()) uri = GenerateServerBenchDatabase(shape);
  auto& session = sessions[{shape.materials, shape.rows, shape.seed, instance}];
  if (!session) session = std::make_unique<SettlementSession>(uri);
  return *session;
}

void FetchAndSpread(SettlementSession& session) {
  if (!session.FetchList()) throw std::runtime_error("GetOMOutListForSettle failed");
  if (!session.Spread()) throw std::runtime_error("SpreadUsedMaterialsForOMIn failed");
  // Counted by walking the list: a filter on bselected would give the list an index on that column, which
  // the next spread would have to keep up to date.
  data::Recordset& list = session.List();
  const int32_t bselected = list.FieldOrdinal("bselected");
  int32_t unticked = 0;
  for (list.MoveFirst(); !list.IsEOF(); list.MoveNext())
    unticked += frame::NullToLng(list.Value(bselected)) != 1;
  list.MoveFirst();
  if (unticked != 0) throw std::runtime_error(std::to_string(unticked) + " rows left unticked by spreading");
}

}  // namespace tarnwick::bench

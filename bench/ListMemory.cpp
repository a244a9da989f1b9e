#include "bench/ListMemory.h"

#include <system_error>

#include "frame/modPublic.h"
#include "platform/automation/Error.h"
#include "platform/data/SqliteConnection.h"
#include "suite/Schema.h"

namespace tarnwick::bench {
namespace {

using automation::Variant;

int64_t QueryInt(data::Connection& conn, const char* sql) {
  auto reader = conn.QueryNative(sql, {});
  return reader->Next() && !reader->IsNull(0) ? reader->GetInt64(0) : 0;
}

int64_t FileBytes(data::Connection& conn) {
  return QueryInt(conn, "pragma page_count") * QueryInt(conn, "pragma page_size");
}

}  // namespace

std::vector<int32_t> ListAutoIds(data::Recordset& list) {
  std::vector<int32_t> ids;
  list.SetFilter("");
  const int32_t autoId = list.FieldOrdinal("AutoID");
  for (list.MoveFirst(); !list.IsEOF(); list.MoveNext()) ids.push_back(frame::NullToLng(list.Value(autoId)));
  return ids;
}

size_t SqliteBytesOfRows(const std::filesystem::path& source, const std::vector<int32_t>& autoIds,
                         const std::filesystem::path& scratch) {
  std::error_code ignored;
  std::filesystem::remove(scratch, ignored);
  size_t bytes = 0;
  {
    auto conn = data::SqliteConnection::Open(scratch.string());
    suite::CreateSchema(*conn);
    conn->ExecuteNative("vacuum", {});
    const int64_t empty = FileBytes(*conn);
    conn->ExecuteNative("attach database ? as source", {Variant(source.string())});
    conn->ExecuteNative("create temp table listed (id integer primary key)", {});
    conn->BeginTrans();
    for (const int32_t id : autoIds) conn->ExecuteNative("insert into temp.listed values (?)", {Variant(id)});
    conn->ExecuteNative(
        "insert into main.recordoutlist select * from source.recordoutlist where AutoID in (select id from "
        "temp.listed)",
        {});
    conn->CommitTrans();
    conn->ExecuteNative("detach database source", {});
    conn->ExecuteNative("drop table temp.listed", {});
    conn->ExecuteNative("vacuum", {});
    try {
      bytes =
          static_cast<size_t>(QueryInt(*conn, "select sum(pgsize) from dbstat where name = 'recordoutlist'"));
    } catch (const automation::Error&) {
      bytes = static_cast<size_t>(FileBytes(*conn) - empty);
    }
  }
  std::filesystem::remove(scratch, ignored);
  return bytes;
}

}  // namespace tarnwick::bench

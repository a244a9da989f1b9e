// ListMemory: what the rows of an issued-material list take in an SQLite file, to set against the memory
// of the list itself.
//
// The method: the rows of recordoutlist whose AutoID the list holds are copied into a new database file of
// the suite's schema, the file is vacuumed, and the pages of the table's b-tree are summed with SQLite's
// dbstat table (interior and leaf pages, their headers and free space included; the indexes of the table
// not included). Where dbstat is not compiled in, the growth of the whole file (page_count x page_size)
// over the same file without rows stands in, which counts the table's indexes too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/data/Recordset.h"

namespace tarnwick::bench {

// The AutoIDs of the list's rows.
std::vector<int32_t> ListAutoIds(data::Recordset& list);

// The bytes of those rows of the database at source, measured in a scratch file at scratch (replaced, and
// removed afterwards).
size_t SqliteBytesOfRows(const std::filesystem::path& source, const std::vector<int32_t>& autoIds,
                         const std::filesystem::path& scratch);

}  // namespace tarnwick::bench

// The catalog's schema: its tables, and the columns the output's fields
// give, one column per field, named as the JSON keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "analysis/avi_header_walk.h"

struct sqlite3_stmt;

namespace vellorin::catalog {

// PRAGMA user_version of a catalog of this schema.
inline constexpr int kSchemaVersion = 1;

// Makes the tables and the indexes the scan itself uses (in a transaction
// of the caller's).
[[nodiscard]] std::string SchemaSql();
// Makes the indexes of the queries where they are missing: built once, at
// the end of the scan that filled a new catalog, rather than row by row.
[[nodiscard]] std::string QueryIndexSql();
// Removes them, for a catalog of an older schema.
[[nodiscard]] std::string DropSchemaSql();

// The statements that write a file's row, a new one and one there already
// (found by path_bytes): parameters 1 to 10 are path_bytes, folder, device,
// inode, stat_size, modified_ns, changed_ns, trusted, scanned_ns and result;
// the fields' follow from kFirstFieldParameter. Both take the same bindings.
inline constexpr int kFirstFieldParameter = 11;
[[nodiscard]] std::string StoreFileSql();
[[nodiscard]] std::string UpdateFileSql();
// The statement that writes a stream's row: file, stream, then the fields.
[[nodiscard]] std::string StoreStreamSql();

// Binds the fields of a file (or of its stream `index`) from `first` on.
// The values point into path and result, which must outlive the step.
void BindFileColumns(sqlite3_stmt* statement, int first, std::string_view path, const AnalysisResult& result);
void BindStreamColumns(sqlite3_stmt* statement, int first, std::string_view path, const AnalysisResult& result,
                       std::size_t index);

// A name's bytes as text: UTF-8 where they are, U+FFFD for each byte where
// they are not.
[[nodiscard]] std::string DisplayText(std::string_view bytes);

}  // namespace vellorin::catalog

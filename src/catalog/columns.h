// The catalog's schema: its tables, and the columns the output's fields
// give, one column per field, named as the JSON keys. A row stores its
// fields once, as a JSON array (its `fields` column, its streams' in it):
// the views `files` and `streams` give each field a column read from it
// when a query asks for it, so that writing a file costs one value in one
// row rather than one a field in a row a stream.
// (A table's generated columns would not do: SQLite computes every one of
// them at each insert.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/avi_header_walk.h"

namespace vellorin::catalog {

// PRAGMA user_version of a catalog of this schema.
inline constexpr int kSchemaVersion = 3;

// Makes the tables, their views and the indexes the scan itself uses (in a
// transaction of the caller's).
[[nodiscard]] std::string SchemaSql();
// The views: each one's name and the statement that makes it, as SQLite
// keeps it in the schema's table (SchemaSql makes them too).
struct View {
    std::string_view name;
    std::string sql;
};
[[nodiscard]] const std::vector<View>& Views();
// Makes the indexes of the queries where they are missing: built once, at
// the end of the scan that filled a new catalog, rather than row by row.
[[nodiscard]] std::string QueryIndexSql();

// The statement that writes the rows of `rows` files, new ones or ones
// there already (found by path_bytes): each row's kRowParameters are
// path_bytes, folder, device, inode, stat_size, modified_ns, changed_ns,
// trusted, scanned_ns, result and fields, the first row's from 1 on.
inline constexpr int kRowParameters = 11;
[[nodiscard]] std::string StoreFilesSql(int rows);

// The fields of a file as the JSON array its row's `fields` holds, its
// streams' arrays first, written over out.
void FileFields(std::string& out, std::string_view path, const AnalysisResult& result);

// A name's bytes as text: UTF-8 where they are, U+FFFD for each byte where
// they are not.
[[nodiscard]] std::string DisplayText(std::string_view bytes);

}  // namespace vellorin::catalog

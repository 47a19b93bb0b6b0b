#include "catalog/columns.h"

#include <sqlite3.h>

namespace vellorin::catalog {

std::string SchemaSql() {
    return "CREATE TABLE folders(id INTEGER PRIMARY KEY, path_bytes BLOB NOT NULL UNIQUE,"
           " parent INTEGER REFERENCES folders(id));"
           "CREATE INDEX folders_parent ON folders(parent);"
           "CREATE TABLE files(id INTEGER PRIMARY KEY, path_bytes BLOB NOT NULL UNIQUE,"
           " folder INTEGER NOT NULL REFERENCES folders(id), device INTEGER NOT NULL, inode INTEGER NOT NULL,"
           " size INTEGER NOT NULL, modified_ns INTEGER NOT NULL, changed_ns INTEGER NOT NULL,"
           " trusted INTEGER NOT NULL, scanned_ns INTEGER NOT NULL, result BLOB NOT NULL, path TEXT);"
           "CREATE INDEX files_folder ON files(folder);"
           "CREATE INDEX files_modified ON files(modified_ns);"
           "CREATE TABLE streams(file INTEGER NOT NULL REFERENCES files(id), stream INTEGER NOT NULL,"
           " PRIMARY KEY(file, stream)) WITHOUT ROWID;";
}

std::string DropSchemaSql() {
    return "DROP TABLE IF EXISTS streams; DROP TABLE IF EXISTS files; DROP TABLE IF EXISTS folders;";
}

std::string StoreFileSql() {
    return "INSERT INTO files(path_bytes, folder, device, inode, size, modified_ns, changed_ns, trusted, scanned_ns,"
           " result, path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
           " ON CONFLICT(path_bytes) DO UPDATE SET folder = excluded.folder, device = excluded.device,"
           " inode = excluded.inode, size = excluded.size, modified_ns = excluded.modified_ns,"
           " changed_ns = excluded.changed_ns, trusted = excluded.trusted, scanned_ns = excluded.scanned_ns,"
           " result = excluded.result, path = excluded.path RETURNING id";
}

std::string StoreStreamSql() { return "INSERT INTO streams(file, stream) VALUES (?1, ?2)"; }

void BindFileColumns(sqlite3_stmt* statement, int first, std::string_view path, const AnalysisResult& result) {
    (void)result;
    const std::string text = DisplayText(path);
    sqlite3_bind_text64(statement, first, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void BindStreamColumns(sqlite3_stmt* statement, int first, std::string_view path, const AnalysisResult& result,
                       std::size_t index) {
    (void)statement, (void)first, (void)path, (void)result, (void)index;
}

std::string DisplayText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length > 1) {
            // No overlong forms, no surrogates, nothing past U+10FFFF.
            std::uint32_t code = lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        if (valid) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            text += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return text;
}

}  // namespace vellorin::catalog

#include "catalog/columns.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>

#include "output/escape.h"
#include "output/fields.h"

namespace vellorin::catalog {
namespace {

using output::Field;
using output::Level;
using output::Type;
using output::Value;

// The key of the row's path is the catalog's own column: the path field's
// bytes are that column.
constexpr std::string_view kPath = "path";

// The fields a level's table holds: every field of that level but those
// that say what this machine has installed (--check), which no file holds.
void ForEachField(Level level, const std::function<void(const Field&)>& take) {
    for (const Field& field : output::Fields()) {
        if (field.level == level && (field.uses & output::kWithCheck) == 0) take(field);
    }
}

// A name's display column and, beside it, its bytes.
bool HasBytesColumn(const Field& field) {
    return field.type == Type::name && !(field.level == Level::file && field.key == kPath);
}

std::string Quoted(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    quoted += name;
    quoted += '"';
    return quoted;
}

std::string_view SqlType(Type type) {
    switch (type) {
    case Type::integer:
    case Type::boolean: return " INTEGER";
    case Type::real: return " REAL";
    case Type::text:
    case Type::name: return " TEXT";
    case Type::code: return "";  // a video code is a text, an audio tag a number
    }
    return "";
}

// The columns of a level's fields, for CREATE TABLE.
std::string ColumnDefinitions(Level level) {
    std::string columns;
    ForEachField(level, [&](const Field& field) {
        columns += ", " + Quoted(field.key) + std::string(SqlType(field.type));
        if (HasBytesColumn(field)) columns += ", " + Quoted(std::string(field.key) + "_bytes") + " BLOB";
    });
    return columns;
}

// The columns of a level's fields and their parameters from `first`, for
// INSERT.
void ColumnList(Level level, int first, std::string& names, std::string& parameters) {
    int next = first;
    const auto add = [&](const std::string& name) {
        names += ", " + Quoted(name);
        parameters += ", ?" + std::to_string(next++);
    };
    ForEachField(level, [&](const Field& field) {
        add(std::string(field.key));
        if (HasBytesColumn(field)) add(std::string(field.key) + "_bytes");
    });
}

bool Ascii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

void BindText(sqlite3_stmt* statement, int at, std::string_view text) {
    sqlite3_bind_text64(statement, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// A statement's parameters are NULL until bound (a reset statement's
// bindings are cleared): a field without a value binds nothing.
void Bind(sqlite3_stmt* statement, int& next, const Field& field, const Value& value) {
    const int at = next++;
    const int bytesAt = HasBytesColumn(field) ? next++ : 0;
    switch (value.kind()) {
    case Value::Kind::none: break;
    case Value::Kind::integer: sqlite3_bind_int64(statement, at, value.integer()); break;
    case Value::Kind::boolean: sqlite3_bind_int(statement, at, value.boolean() ? 1 : 0); break;
    case Value::Kind::real: sqlite3_bind_double(statement, at, value.real()); break;
    case Value::Kind::text:
        // ASCII is its own UTF-8, Latin-1 or not.
        if (Ascii(value.text())) {
            BindText(statement, at, value.text());
        } else {
            BindText(statement, at, output::Latin1ToUtf8(value.text()));
        }
        break;
    case Value::Kind::name:
        if (Ascii(value.text())) {
            BindText(statement, at, value.text());
        } else {
            BindText(statement, at, DisplayText(value.text()));
        }
        if (bytesAt != 0) {
            sqlite3_bind_blob64(statement, bytesAt, value.text().data(), value.text().size(), SQLITE_TRANSIENT);
        }
        break;
    }
}

}  // namespace

std::string SchemaSql() {
    return "CREATE TABLE folders(id INTEGER PRIMARY KEY, path_bytes BLOB NOT NULL UNIQUE,"
           " parent INTEGER REFERENCES folders(id));"
           "CREATE INDEX folders_parent ON folders(parent);"
           "CREATE TABLE files(id INTEGER PRIMARY KEY, path_bytes BLOB NOT NULL UNIQUE,"
           " folder INTEGER NOT NULL REFERENCES folders(id), device INTEGER NOT NULL, inode INTEGER NOT NULL,"
           " stat_size INTEGER NOT NULL, modified_ns INTEGER NOT NULL, changed_ns INTEGER NOT NULL,"
           " trusted INTEGER NOT NULL, scanned_ns INTEGER NOT NULL, result BLOB NOT NULL" +
           ColumnDefinitions(Level::file) +
           ");"
           "CREATE INDEX files_folder ON files(folder);"
           "CREATE TABLE streams(file INTEGER NOT NULL REFERENCES files(id)" +
           ColumnDefinitions(Level::stream) + ", PRIMARY KEY(file, stream)) WITHOUT ROWID;";
}

std::string QueryIndexSql() {
    return "CREATE INDEX IF NOT EXISTS files_modified ON files(modified_ns);"
           "CREATE INDEX IF NOT EXISTS files_video_format ON files(video_format);"
           "CREATE INDEX IF NOT EXISTS files_audio_format ON files(audio_format);"
           "CREATE INDEX IF NOT EXISTS streams_code ON streams(code);"
           "CREATE INDEX IF NOT EXISTS streams_format ON streams(format);";
}

std::string DropSchemaSql() {
    return "DROP TABLE IF EXISTS streams; DROP TABLE IF EXISTS files; DROP TABLE IF EXISTS folders;";
}

std::string StoreFileSql() {
    std::string names;
    std::string parameters;
    ColumnList(Level::file, kFirstFieldParameter, names, parameters);
    return "INSERT INTO files(path_bytes, folder, device, inode, stat_size, modified_ns, changed_ns, trusted,"
           " scanned_ns, result" +
           names + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10" + parameters + ")";
}

std::string UpdateFileSql() {
    std::string set;
    int next = kFirstFieldParameter;
    ForEachField(Level::file, [&](const Field& field) {
        set += ", " + Quoted(field.key) + " = ?" + std::to_string(next++);
        if (HasBytesColumn(field)) set += ", " + Quoted(std::string(field.key) + "_bytes") + " = ?" + std::to_string(next++);
    });
    return "UPDATE files SET folder = ?2, device = ?3, inode = ?4, stat_size = ?5, modified_ns = ?6,"
           " changed_ns = ?7, trusted = ?8, scanned_ns = ?9, result = ?10" +
           set + " WHERE path_bytes = ?1";
}

std::string StoreStreamSql() {
    std::string names;
    std::string parameters;
    ColumnList(Level::stream, 2, names, parameters);
    return "INSERT INTO streams(file" + names + ") VALUES (?1" + parameters + ")";
}

void BindFileColumns(sqlite3_stmt* statement, int first, std::string_view path, const AnalysisResult& result) {
    const output::FileReport report{path, result, std::nullopt};
    int next = first;
    ForEachField(Level::file, [&](const Field& field) { Bind(statement, next, field, field.read({report})); });
}

void BindStreamColumns(sqlite3_stmt* statement, int first, std::string_view path, const AnalysisResult& result,
                       std::size_t index) {
    const output::FileReport report{path, result, std::nullopt};
    const StreamInfo& stream = result.streams[index];
    int next = first;
    ForEachField(Level::stream, [&](const Field& field) {
        Bind(statement, next, field, field.For(stream.type) ? field.read({report, &stream, index}) : Value());
    });
}

std::string DisplayText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80            ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length > 1) {
            // No overlong forms, no surrogates, nothing past U+10FFFF.
            std::uint32_t code = lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                code = code << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            }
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

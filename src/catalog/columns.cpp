#include "catalog/columns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "output/escape.h"
#include "output/fields.h"
#include "output/format.h"

namespace vellorin::catalog {
namespace {

using output::Field;
using output::Level;
using output::Type;
using output::Value;

// The key of the row's path is the catalog's own column: the path field's
// bytes are that column.
constexpr std::string_view kPath = "path";
// A stream's number is its row's key: a column of its own, not a field of
// the object.
constexpr std::string_view kStream = "stream";

// The fields a level's table holds: every field of that level but those
// that say what this machine has installed (--check), which no file holds.
const std::vector<const Field*>& FieldsOf(Level level) {
    static const auto* const levels = [] {
        auto* table = new std::vector<const Field*>[2];
        for (const Field& field : output::Fields()) {
            if ((field.uses & output::kWithCheck) != 0) continue;
            if (field.level == Level::stream && field.key == kStream) continue;
            table[field.level == Level::file ? 0 : 1].push_back(&field);
        }
        return table;
    }();
    return levels[level == Level::file ? 0 : 1];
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

// A row's fields are a JSON array: a file's holds the array of its streams'
// arrays first, then a slot for each of its fields in the table's order; a
// stream's a slot for each of its fields. A name with a bytes column takes
// a second slot: its bytes where they are not its display text, as they
// are (not UTF-8: the views leave the arrays out, so that every text they
// give is UTF-8). Slots with no value at the end are left out.
std::string Slot(std::size_t slot) { return "json_extract(fields, '$[" + std::to_string(slot) + "]')"; }

// The columns of a level's fields, for its view: each read from the row's
// fields when a query asks for it, named as the JSON output's key.
std::string ViewColumns(Level level) {
    std::string columns;
    std::size_t slot = level == Level::file ? 1 : 0;
    for (const Field* field : FieldsOf(level)) {
        const std::string value = Slot(slot++);
        // JSON keeps a whole real as a whole number.
        columns += ", " + (field->type == Type::real ? "CAST(" + value + " AS REAL)" : value) + " AS " +
                   Quoted(field->key);
        if (HasBytesColumn(*field)) {
            columns += ", CAST(coalesce(" + Slot(slot++) + ", " + value + ") AS BLOB) AS " +
                       Quoted(std::string(field->key) + "_bytes");
        }
    }
    return columns;
}

bool Ascii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Bytes as a JSON string that SQLite's JSON functions give back as they
// are: a quote, a backslash and the control bytes escaped, every other
// byte itself, UTF-8 or not.
void AppendJsonBytes(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// The slots of a field in an array being written (after its first slot):
// its value, or null, and its bytes where they are not its display text.
// `kept` is where the array ends without the slots left empty since.
void AppendSlots(std::string& out, const Field& field, const Value& value, std::size_t& kept) {
    const bool bytesSlot = HasBytesColumn(field);
    const bool real = value.kind() == Value::Kind::real;
    if (value.none() || (real && !std::isfinite(value.real()))) {  // JSON has no such number
        out += bytesSlot ? ",null,null" : ",null";
        return;
    }
    // Most slots are written on the stack and appended at once: a number,
    // a truth, a text of some 80 bytes, a name in ASCII.
    char slot[512];
    char* to = slot;
    char* const last = slot + sizeof slot;
    *to++ = ',';
    switch (value.kind()) {
    case Value::Kind::none: break;
    case Value::Kind::integer: to = std::to_chars(to, last, value.integer()).ptr; break;
    case Value::Kind::real: to = output::WriteReal(to, last, value.real()); break;
    case Value::Kind::boolean: to = value.boolean() ? std::copy_n("true", 4, to) : std::copy_n("false", 5, to); break;
    case Value::Kind::text:
    case Value::Kind::name:
        if (output::JsonRoom(value.text().size()) > static_cast<std::size_t>(last - to) ||
            (value.kind() == Value::Kind::name && !Ascii(value.text()))) {
            to = nullptr;
        } else {
            to = value.kind() == Value::Kind::text ? output::WriteJsonText(to, value.text())  // each byte a character
                                                   : output::WriteJsonName(to, value.text());
        }
        break;
    }
    if (to != nullptr) {
        out.append(slot, static_cast<std::size_t>(to - slot));
    } else if (value.kind() == Value::Kind::text || Ascii(value.text())) {
        // A text or an ASCII name too long for the stack.
        out += ',';
        value.kind() == Value::Kind::text ? output::AppendJsonText(out, value.text())
                                          : output::AppendJsonName(out, value.text());
    } else {
        // A name not in ASCII: its display text, and its bytes beside it
        // where they are not that text.
        const std::string_view bytes = value.text();
        const std::string display = DisplayText(bytes);
        out += ',';
        output::AppendJsonName(out, display);
        if (bytesSlot && display != bytes) {
            out += ',';
            AppendJsonBytes(out, bytes);
            kept = out.size();
            return;
        }
    }
    kept = out.size();
    if (bytesSlot) out += ",null";
}

}  // namespace

std::string SchemaSql() {
    return "CREATE TABLE folders(id INTEGER PRIMARY KEY, path_bytes BLOB NOT NULL UNIQUE,"
           " parent INTEGER REFERENCES folders(id));"
           "CREATE INDEX folders_parent ON folders(parent);"
           "CREATE TABLE file_rows(id INTEGER PRIMARY KEY, path_bytes BLOB NOT NULL UNIQUE,"
           " folder INTEGER NOT NULL REFERENCES folders(id), device INTEGER NOT NULL, inode INTEGER NOT NULL,"
           " stat_size INTEGER NOT NULL, modified_ns INTEGER NOT NULL, changed_ns INTEGER NOT NULL,"
           " trusted INTEGER NOT NULL, scanned_ns INTEGER NOT NULL, result BLOB NOT NULL, fields TEXT NOT NULL);"
           "CREATE INDEX file_rows_folder ON file_rows(folder);" +
           [] {
               std::string views;
               for (const View& view : Views()) views += view.sql + ';';
               return views;
           }();
}

const std::vector<View>& Views() {
    static const auto* const views = new std::vector<View>{
        {"files", "CREATE VIEW files AS SELECT id, path_bytes, folder, device, inode, stat_size, modified_ns,"
                  " changed_ns, trusted, scanned_ns, result" +
                      ViewColumns(Level::file) + " FROM file_rows"},
        {"streams", "CREATE VIEW streams AS SELECT file, stream" + ViewColumns(Level::stream) +
                        " FROM (SELECT file_rows.id AS file, CAST(each.key AS INTEGER) AS stream, each.value AS fields"
                        " FROM file_rows, json_each(file_rows.fields, '$[0]') AS each)"}};
    return *views;
}

std::string QueryIndexSql() {
    // An index of the fields would read every row's object at the end of a
    // scan (a fifth of a first scan's work, for queries that read every row
    // all the same: a table of formats, a code or a name pattern).
    return "CREATE INDEX IF NOT EXISTS file_rows_modified ON file_rows(modified_ns);";
}

std::string StoreFilesSql(int rows) {
    std::string sql =
        "INSERT INTO file_rows(path_bytes, folder, device, inode, stat_size, modified_ns, changed_ns, trusted,"
        " scanned_ns, result, fields) VALUES ";
    for (int row = 0; row < rows; ++row) {
        sql += row == 0 ? "(" : ", (";
        for (int value = 1; value <= kRowParameters; ++value) {
            sql += (value == 1 ? "?" : ", ?") + std::to_string(row * kRowParameters + value);
        }
        sql += ')';
    }
    // A path held already (its file changed) keeps its row and its id.
    return sql + " ON CONFLICT(path_bytes) DO UPDATE SET folder = excluded.folder, device = excluded.device,"
                 " inode = excluded.inode, stat_size = excluded.stat_size, modified_ns = excluded.modified_ns,"
                 " changed_ns = excluded.changed_ns, trusted = excluded.trusted, scanned_ns = excluded.scanned_ns,"
                 " result = excluded.result, fields = excluded.fields";
}

void FileFields(std::string& out, std::string_view path, const AnalysisResult& result) {
    const output::FileReport report{path, result, std::nullopt};
    out.assign("[[");
    for (std::size_t index = 0; index < result.streams.size(); ++index) {
        const StreamInfo& stream = result.streams[index];
        if (index != 0) out += ',';
        const std::size_t open = out.size();
        out += "[0";  // a slot before the first, taken away below
        std::size_t kept = out.size();
        for (const Field* field : FieldsOf(Level::stream)) {
            AppendSlots(out, *field, field->For(stream.type) ? field->read({report, &stream, index}) : Value(), kept);
        }
        out.resize(kept);
        out.erase(open + 1, 2);
        out += ']';
    }
    out += ']';
    std::size_t kept = out.size();
    for (const Field* field : FieldsOf(Level::file)) AppendSlots(out, *field, field->read({report}), kept);
    out.resize(kept);
    out += ']';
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

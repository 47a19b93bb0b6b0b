#include "inventory/wine_files.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vellorin::inventory {
namespace {

constexpr long kFileNotFound = 2;
constexpr long kInvalidHandle = 6;
constexpr std::uint32_t kString = 1;
constexpr std::uint32_t kExpandString = 2;
constexpr std::uint32_t kBinary = 3;
constexpr std::uint32_t kDword = 4;
constexpr std::uint32_t kMultiString = 7;

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lower;
}

bool IsStringType(std::uint32_t type) {
    return type == kString || type == kExpandString || type == kMultiString;
}

// Code points as single-byte text; what has no single byte becomes '?'.
std::string ToSingleByte(const std::u32string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const char32_t c : text) bytes += c <= 0xFF ? static_cast<char>(c) : '?';
    return bytes;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string with Wine's escapes (\\ \" \n and the other C
// letters, \x with up to four hex digits, \ with up to three octal digits)
// starting at the opening quote; moves pos past the closing quote.
std::optional<std::u32string> ReadQuoted(std::string_view line, std::size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') return std::nullopt;
    std::u32string text;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return text;
        }
        if (c != '\\' || pos + 1 >= line.size()) {
            text += static_cast<unsigned char>(c);
            continue;
        }
        const char e = line[++pos];
        switch (e) {
        case 'a': text += U'\a'; break;
        case 'b': text += U'\b'; break;
        case 'e': text += U'\x1b'; break;
        case 'f': text += U'\f'; break;
        case 'n': text += U'\n'; break;
        case 'r': text += U'\r'; break;
        case 't': text += U'\t'; break;
        case 'v': text += U'\v'; break;
        case 'x': {
            char32_t value = 0;
            int digits = 0;
            while (digits < 4 && pos + 1 < line.size() && HexValue(line[pos + 1]) >= 0) {
                value = value * 16 + static_cast<char32_t>(HexValue(line[++pos]));
                ++digits;
            }
            text += digits > 0 ? value : U'x';
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                char32_t value = static_cast<char32_t>(e - '0');
                for (int digits = 1; digits < 3 && pos + 1 < line.size() && line[pos + 1] >= '0' &&
                                     line[pos + 1] <= '7';
                     ++digits) {
                    value = value * 8 + static_cast<char32_t>(line[++pos] - '0');
                }
                text += value;
            } else {
                text += static_cast<unsigned char>(e);  // \\ and \" and anything else: the character
            }
        }
    }
    return std::nullopt;  // no closing quote
}

// "hex:01,02,..." bytes (the text after the colon).
std::string ReadHexBytes(std::string_view text) {
    std::string bytes;
    int high = -1;
    for (const char c : text) {
        const int value = HexValue(c);
        if (value < 0) {
            high = -1;
            continue;
        }
        if (high < 0) {
            high = value;
        } else {
            bytes += static_cast<char>(high * 16 + value);
            high = -1;
        }
    }
    return bytes;
}

// UTF-16LE bytes of a string value as code points.
std::u32string FromUtf16(std::string_view bytes) {
    std::u32string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8);
        text += unit;
    }
    return text;
}

// Parses the data after "name=". Returns nothing for a form it does not know.
std::optional<RegistryFile::Value> ReadData(std::string_view data) {
    RegistryFile::Value value;
    std::size_t pos = 0;
    if (data.starts_with("\"")) {
        auto text = ReadQuoted(data, pos);
        if (!text) return std::nullopt;
        value.type = kString;
        value.data = ToSingleByte(*text + U'\0');
        return value;
    }
    if (data.starts_with("str(")) {
        const auto close = data.find("):");
        if (close == std::string_view::npos) return std::nullopt;
        value.type = static_cast<std::uint32_t>(std::strtoul(std::string(data.substr(4, close - 4)).c_str(), nullptr, 16));
        pos = close + 2;
        auto text = ReadQuoted(data, pos);
        if (!text) return std::nullopt;
        // The quoted text holds the value's own NULs; the string's own end follows.
        value.data = ToSingleByte(*text + U'\0');
        return value;
    }
    if (data.starts_with("dword:")) {
        const auto number = static_cast<std::uint32_t>(std::strtoul(std::string(data.substr(6)).c_str(), nullptr, 16));
        value.type = kDword;
        for (int i = 0; i < 4; ++i) value.data += static_cast<char>((number >> (8 * i)) & 0xFF);
        return value;
    }
    if (data.starts_with("hex:")) {
        value.type = kBinary;
        value.data = ReadHexBytes(data.substr(4));
        return value;
    }
    if (data.starts_with("hex(")) {
        const auto close = data.find("):");
        if (close == std::string_view::npos) return std::nullopt;
        value.type = static_cast<std::uint32_t>(std::strtoul(std::string(data.substr(4, close - 4)).c_str(), nullptr, 16));
        value.data = ReadHexBytes(data.substr(close + 2));
        if (IsStringType(value.type)) value.data = ToSingleByte(FromUtf16(value.data));
        return value;
    }
    return std::nullopt;
}

// The file's lines, with hex data continued over lines ending in a backslash
// joined into one.
std::vector<std::string> LogicalLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    bool continued = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (continued) {
            line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
            current += line;
        } else {
            current = std::string(line);
        }
        continued = !current.empty() && current.back() == '\\' && current.find("=hex") != std::string::npos;
        if (continued) {
            current.pop_back();
            continue;
        }
        lines.push_back(std::move(current));
        current.clear();
    }
    if (continued) lines.push_back(std::move(current));
    return lines;
}

}  // namespace

long AnswerValueName(std::string_view name, char* buffer, std::uint32_t& capacity) {
    if (name.size() + 1 > capacity) return kMoreData;
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    capacity = static_cast<std::uint32_t>(name.size());
    return kSuccess;
}

long AnswerValueData(std::string_view data, char* buffer, std::uint32_t& size) {
    const auto needed = static_cast<std::uint32_t>(data.size());
    if (buffer != nullptr && size < needed) {
        size = needed;
        return kMoreData;
    }
    if (buffer != nullptr) std::memcpy(buffer, data.data(), data.size());
    size = needed;
    return kSuccess;
}

RegistryFile::RegistryFile(std::string_view text) {
    std::vector<Value>* key = nullptr;
    for (const std::string& line : LogicalLines(text)) {
        if (line.starts_with("[")) {
            const auto close = line.rfind(']');
            if (close == std::string::npos) {
                key = nullptr;
                continue;
            }
            // Key names escape their backslashes like strings do.
            std::string quoted(1, '"');
            quoted.append(line, 1, close - 1);
            quoted += '"';
            std::size_t pos = 0;
            const auto name = ReadQuoted(quoted, pos);
            key = name ? &keys_[Lower(ToSingleByte(*name))] : nullptr;
            continue;
        }
        if (key == nullptr || (!line.starts_with("\"") && !line.starts_with("@="))) continue;
        std::string name;
        std::size_t pos = 0;
        if (line.starts_with("@=")) {
            pos = 1;
        } else {
            const auto quoted = ReadQuoted(line, pos);
            if (!quoted) continue;
            name = ToSingleByte(*quoted);
        }
        if (pos >= line.size() || line[pos] != '=') continue;
        auto value = ReadData(std::string_view(line).substr(pos + 1));
        if (!value) continue;
        value->name = std::move(name);
        key->push_back(std::move(*value));
    }
}

const std::vector<RegistryFile::Value>* RegistryFile::Values(std::string_view key) const {
    const auto found = keys_.find(Lower(key));
    return found == keys_.end() ? nullptr : &found->second;
}

long RegistryFile::OpenKey(const char* subKey, Key& key) {
    const auto* values = Values(subKey);
    if (values == nullptr) return kFileNotFound;
    open_.push_back(values);
    key = open_.size();
    return kSuccess;
}

long RegistryFile::EnumValueName(Key key, std::uint32_t index, char* name, std::uint32_t& nameCapacity) {
    if (key == 0 || key > open_.size() || open_[key - 1] == nullptr) return kInvalidHandle;
    const auto& values = *open_[key - 1];
    if (index >= values.size()) return kNoMoreItems;
    return AnswerValueName(values[index].name, name, nameCapacity);
}

long RegistryFile::QueryValue(Key key, const char* valueName, char* data, std::uint32_t& size) {
    if (key == 0 || key > open_.size() || open_[key - 1] == nullptr) return kInvalidHandle;
    const std::string wanted = Lower(valueName);
    for (const Value& value : *open_[key - 1]) {
        if (Lower(value.name) == wanted) return AnswerValueData(value.data, data, size);
    }
    return kFileNotFound;
}

long RegistryFile::CloseKey(Key key) {
    if (key == 0 || key > open_.size() || open_[key - 1] == nullptr) return kInvalidHandle;
    open_[key - 1] = nullptr;
    return kSuccess;
}

ProfileText::ProfileText(std::string_view text) {
    bool inSection = false;
    constexpr std::string_view kBlanks = " \t";
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line.remove_prefix(std::min(line.find_first_not_of(kBlanks), line.size()));
        while (!line.empty() && kBlanks.find(line.back()) != std::string_view::npos) line.remove_suffix(1);
        if (line.starts_with("[")) {
            const auto close = line.find(']');
            inSection = close != std::string_view::npos && Lower(line.substr(1, close - 1)) == "drivers32";
            continue;
        }
        if (!inSection || line.empty()) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            lines_.emplace_back(line);
            continue;
        }
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        while (!key.empty() && kBlanks.find(key.back()) != std::string_view::npos) key.remove_suffix(1);
        value.remove_prefix(std::min(value.find_first_not_of(kBlanks), value.size()));
        lines_.push_back(std::string(key) + "=" + std::string(value));
    }
}

std::uint32_t ProfileText::ReadSection(char* buffer, std::uint32_t size) {
    if (size < 2) return 0;
    std::uint32_t written = 0;
    for (const std::string& line : lines_) {
        // Room for the line, its NUL and the closing NUL.
        if (written + line.size() + 2 > size) {
            const std::uint32_t room = size - 2 - written;
            std::memcpy(buffer + written, line.data(), room);
            written += room;
            buffer[written] = '\0';
            buffer[written + 1] = '\0';
            return written;
        }
        std::memcpy(buffer + written, line.data(), line.size());
        written += static_cast<std::uint32_t>(line.size());
        buffer[written++] = '\0';
    }
    if (written == 0) {
        buffer[0] = buffer[1] = '\0';
        return 0;
    }
    buffer[written] = '\0';
    return written;
}

}  // namespace vellorin::inventory

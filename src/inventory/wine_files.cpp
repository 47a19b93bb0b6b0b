#include "inventory/wine_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace vellorin::inventory {
namespace {

using wine::WideText;

constexpr long kFileNotFound = 2;
constexpr long kInvalidHandle = 6;
constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kString = 1;
constexpr std::uint32_t kExpandString = 2;
constexpr std::uint32_t kBinary = 3;
constexpr std::uint32_t kDword = 4;
constexpr std::uint32_t kMultiString = 7;
constexpr std::size_t kMaxValueNameLength = 16383;

// The C library's isspace and isxdigit in the "C" locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsStringType(std::uint32_t type) {
    return type == kString || type == kExpandString || type == kMultiString;
}

// ---- The registry file ----------------------------------------------------

// The file's lines as Wine's loader reads them: each without its LF and a CR
// before that LF; a NUL byte ends the line there.
class LineReader {
public:
    explicit LineReader(std::string_view text, std::size_t from = 0) : text_(text), pos_(from) {}

    bool Next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const auto end = text_.find('\n', pos_);
        const bool ended = end != std::string_view::npos;
        line = text_.substr(pos_, (ended ? end : text_.size()) - pos_);
        pos_ = ended ? end + 1 : text_.size();
        if (const auto nul = line.find('\0'); nul != std::string_view::npos) {
            line = line.substr(0, nul);
        } else if (ended && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// One UTF-8 character of a registry string after its first byte: Wine's
// loader drops a byte that does not begin a well-formed character.
std::optional<char32_t> ReadUtf8InString(unsigned char first, std::string_view line, std::size_t& pos) {
    const int length = first >= 0xC2 && first <= 0xDF   ? 1
                       : first >= 0xE0 && first <= 0xEF ? 2
                       : first >= 0xF0 && first <= 0xF4 ? 3
                                                        : 0;
    if (length == 0) return std::nullopt;
    constexpr unsigned char kMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
    constexpr char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    char32_t value = first & kMask[length];
    for (int i = 0; i < length; ++i) {
        if (pos >= line.size()) return std::nullopt;
        const auto c = static_cast<unsigned char>(line[pos] ^ 0x80);
        if (c >= 0x40) return std::nullopt;
        value = value << 6 | c;
        ++pos;
    }
    if (value < kMinimum[length] || value > 0x10FFFF) return std::nullopt;
    return value;
}

// A string with Wine's escapes (\a \b \e \f \n \r \t \v, \x with up to four
// hex digits, \ with up to three octal digits; any other escaped character
// stands for itself) up to the end character, which pos is moved past.
// Nothing when the line ends first.
std::optional<WideText> ReadEscaped(std::string_view line, std::size_t& pos, char endChar) {
    WideText text;
    while (pos < line.size() && line[pos] != endChar) {
        // A run of plain ASCII is taken as it stands.
        std::size_t run = pos;
        while (run < line.size() && line[run] != endChar && line[run] != '\\' &&
               static_cast<unsigned char>(line[run]) < 0x80) {
            ++run;
        }
        if (run > pos) {
            text.append(line.begin() + static_cast<std::ptrdiff_t>(pos), line.begin() + static_cast<std::ptrdiff_t>(run));
            pos = run;
            continue;
        }
        if (line[pos] == '\\') {
            if (++pos >= line.size()) break;
            const char e = line[pos];
            static constexpr std::string_view kLetters = "abefnrtv";
            static constexpr std::u16string_view kControls = u"\a\b\x1b\f\n\r\t\v";
            if (const auto letter = kLetters.find(e); letter != std::string_view::npos) {
                text += kControls[letter];
                ++pos;
                continue;
            }
            if (e == 'x') {
                ++pos;
                if (pos >= line.size() || HexValue(line[pos]) < 0) {
                    text += u'x';
                    continue;
                }
                char16_t value = 0;
                for (int digits = 0; digits < 4 && pos < line.size() && HexValue(line[pos]) >= 0; ++digits) {
                    value = static_cast<char16_t>(value * 16 + HexValue(line[pos++]));
                }
                text += value;
                continue;
            }
            if (e >= '0' && e <= '7') {
                char16_t value = 0;
                for (int digits = 0; digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7';
                     ++digits) {
                    value = static_cast<char16_t>(value * 8 + (line[pos++] - '0'));
                }
                text += value;
                continue;
            }
            // Any other escaped character is read as it stands.
        }
        const auto c = static_cast<unsigned char>(line[pos++]);
        if (c < 0x80) {
            text += static_cast<char16_t>(c);
        } else if (const auto value = ReadUtf8InString(c, line, pos)) {
            if (*value <= 0xFFFF) {
                text += static_cast<char16_t>(*value);
            } else {
                text += static_cast<char16_t>(0xD800 | ((*value - 0x10000) >> 10));
                text += static_cast<char16_t>(0xDC00 | ((*value - 0x10000) & 0x3FF));
            }
        }
    }
    if (pos >= line.size()) return std::nullopt;
    ++pos;
    return text;
}

// strtoul with base 16 on what is left of the line, as Wine's loader calls it
// (an unsigned long of 64 bits); end receives the offset after the number.
std::uint64_t ReadNumber(std::string_view text, std::size_t& end) {
    const std::string copy(text);
    char* stop = nullptr;
    const auto value = std::strtoull(copy.c_str(), &stop, 16);
    end = static_cast<std::size_t>(stop - copy.c_str());
    return value;
}

// A hex number as strtoul reads it at a hex digit: an optional 0x, then all
// the hex digits; pos is moved past it. Values past 0xFF all read as 0x100.
unsigned ReadHexItem(std::string_view text, std::size_t& pos) {
    if (text[pos] == '0' && pos + 2 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
        HexValue(text[pos + 2]) >= 0) {
        pos += 2;
    }
    unsigned value = 0;
    for (; pos < text.size() && HexValue(text[pos]) >= 0; ++pos) {
        value = std::min(value * 16 + static_cast<unsigned>(HexValue(text[pos])), 0x100U);
    }
    return value;
}

// One "xx," item after another; continues on the next line after a
// backslash. Nothing when the bytes are malformed.
std::optional<std::string> ReadHexBytes(std::string_view rest, LineReader& lines) {
    std::string bytes;
    for (;;) {
        std::size_t pos = 0;
        while (pos < rest.size() && HexValue(rest[pos]) >= 0) {
            const unsigned value = ReadHexItem(rest, pos);
            if (value > 0xFF) return std::nullopt;
            bytes += static_cast<char>(value);
            while (pos < rest.size() && IsSpace(rest[pos])) ++pos;
            if (pos < rest.size() && rest[pos] == ',') ++pos;
            while (pos < rest.size() && IsSpace(rest[pos])) ++pos;
        }
        while (pos < rest.size() && IsSpace(rest[pos])) ++pos;
        if (pos >= rest.size()) return bytes;
        if (rest[pos] != '\\') return std::nullopt;
        if (!lines.Next(rest)) return std::nullopt;
        while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
    }
}

// The text as UTF-16LE bytes, with its terminating NUL.
std::string Utf16Bytes(std::u16string_view text) {
    std::string bytes(text.size() * 2 + 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

struct Data {
    std::uint32_t type = kNone;
    std::string bytes;
};

// The data after "=": nothing when it is malformed.
std::optional<Data> ReadData(std::string_view rest, LineReader& lines) {
    struct Tag {
        std::string_view text;
        std::uint32_t type;
        bool isString;
    };
    static constexpr Tag kTags[] = {
        {"\"", kString, true},         {"str:\"", kString, true}, {"str(2):\"", kExpandString, true},
        {"str(7):\"", kMultiString, true}, {"hex:", kBinary, false}, {"dword:", kDword, false},
    };
    Data data;
    for (const Tag& tag : kTags) {
        if (!rest.starts_with(tag.text)) continue;
        rest.remove_prefix(tag.text.size());
        data.type = tag.type;
        if (tag.isString) {
            std::size_t pos = 0;
            const auto text = ReadEscaped(rest, pos, '"');
            if (!text) return std::nullopt;
            data.bytes = Utf16Bytes(*text);
        } else if (tag.type == kDword) {
            std::size_t used = 0;
            const auto number = static_cast<std::uint32_t>(ReadNumber(rest, used));
            for (int i = 0; i < 4; ++i) data.bytes += static_cast<char>((number >> (8 * i)) & 0xFF);
        } else {
            auto bytes = ReadHexBytes(rest, lines);
            if (!bytes) return std::nullopt;
            data.bytes = std::move(*bytes);
        }
        return data;
    }
    if (rest.starts_with("hex(")) {
        std::size_t used = 0;
        data.type = static_cast<std::uint32_t>(ReadNumber(rest.substr(4), used));
        rest.remove_prefix(4 + used);
        if (!rest.starts_with("):")) return std::nullopt;
        auto bytes = ReadHexBytes(rest.substr(2), lines);
        if (!bytes) return std::nullopt;
        data.bytes = std::move(*bytes);
        return data;
    }
    return std::nullopt;
}

// A key path as the registry finds it: its parts without regard to case.
WideText KeyPath(std::u16string_view path) {
    WideText normal;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const auto end = std::min(path.find(u'\\', pos), path.size());
        if (end > pos) {
            if (!normal.empty()) normal += u'\\';
            normal += wine::ToLower(path.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return normal;
}

// A value line ("name"=data or @=data), without the blanks before it: its
// name, and its data when asked for (nothing when the data is malformed).
// Nothing when the line is not a value Wine loads.
struct ValueLine {
    WideText name;
    std::optional<Data> data;
};
enum class Read {
    name,              // the name only
    nameAndSkipData,   // the name, and lines moved past the data's continuation lines
    nameAndData,
};
std::optional<ValueLine> ReadValueLine(std::string_view line, LineReader& lines, Read read) {
    ValueLine value;
    std::size_t pos = 1;
    if (line[0] == '"') {
        auto quoted = ReadEscaped(line, pos, '"');
        if (!quoted) return std::nullopt;
        value.name = std::move(*quoted);
    }
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != '=') return std::nullopt;
    if (value.name.size() > kMaxValueNameLength) return std::nullopt;
    ++pos;
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
    // The value exists from here on, even when its data turns out malformed.
    const std::string_view rest = line.substr(pos);
    if (read == Read::name) return value;
    // Only hex data goes on over more lines; other data need not be read to pass it.
    if (read == Read::nameAndSkipData && !rest.starts_with("hex")) return value;
    auto data = ReadData(rest, lines);
    if (read == Read::nameAndData) value.data = std::move(data);
    return value;
}

std::string_view WithoutLeadingBlanks(std::string_view line) {
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    return line;
}

// How a key's values come in while the file is read: Wine writes them in
// order, so a value is mostly either the next one or the last one again.
struct Loading {
    WideText lastLower;
    bool inOrder = true;
};

using Keys = std::unordered_map<WideText, std::vector<RegistryFile::Value>>;

// The key whose lines are being read: where its values go, or that it is one
// Wine loads and the caller did not ask for (its values are passed over).
struct KeyBeingRead {
    std::vector<RegistryFile::Value>* values = nullptr;
    Loading* loading = nullptr;
    bool leftOut = false;
};

// The key a "[path]" line starts; none for a path that cannot be read.
KeyBeingRead StartKey(std::string_view line, const std::vector<WideText>& wanted, Keys& keys,
                      std::unordered_map<std::vector<RegistryFile::Value>*, Loading>& loading) {
    std::size_t pos = 1;
    const auto path = ReadEscaped(line, pos, ']');
    if (!path) return {};
    WideText normal = KeyPath(*path);
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), normal) == wanted.end()) {
        return {nullptr, nullptr, true};
    }
    auto* values = &keys[std::move(normal)];
    return {values, &loading[values]};
}

// Takes the value a value line gives, at `place` in the text. A name given
// again right after itself is the same value: its last data counts. Outside
// a key the line is passed over alone; in a key left out, with its data's
// continuation lines.
void TakeValue(std::string_view line, LineReader& lines, std::uint32_t place, KeyBeingRead& key) {
    if (key.values == nullptr && !key.leftOut) return;
    auto value = ReadValueLine(line, lines, Read::nameAndSkipData);
    if (key.values == nullptr || !value) return;
    std::vector<RegistryFile::Value>& values = *key.values;
    Loading& state = *key.loading;
    WideText lower = wine::ToLower(value->name);
    if (!values.empty() && state.inOrder && lower == state.lastLower) {
        values.back().dataAt = place;
        return;
    }
    if (!values.empty() && state.inOrder && lower < state.lastLower) state.inOrder = false;
    values.push_back(RegistryFile::Value{place, place});
    if (state.inOrder) state.lastLower = std::move(lower);
}

// Whether an "#arch=" line outside a key ends the loading: an architecture
// other than the first one seen, or one not known, does.
bool EndsTheLoading(std::string_view line, std::optional<std::string_view>& arch) {
    if (!line.starts_with("#arch=")) return false;
    const auto value = line.substr(6);
    if ((value != "win32" && value != "win64") || (arch && *arch != value)) return true;
    arch = value;
    return false;
}

}  // namespace

long AnswerValueName(std::string_view name, char* buffer, std::uint32_t& capacity) {
    if (name.size() >= capacity) {
        if (capacity > 0) {
            std::memcpy(buffer, name.data(), capacity - 1);
            buffer[capacity - 1] = '\0';
        }
        return kMoreData;
    }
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

RegistryFile::RegistryFile(std::string text, const std::vector<std::string_view>& onlyKeys) : text_(std::move(text)) {
    // Places in the text are 32-bit.
    if (text_.size() > UINT32_MAX) return;
    std::vector<WideText> wanted;
    for (const auto key : onlyKeys) wanted.push_back(KeyPath(wine::FromAnsi(key)));

    LineReader lines(text_);
    std::string_view line;
    if (!lines.Next(line) || line != "WINE REGISTRY Version 2") return;

    std::unordered_map<std::vector<Value>*, Loading> loading;
    KeyBeingRead key;
    std::optional<std::string_view> arch;
    while (lines.Next(line)) {
        line = WithoutLeadingBlanks(line);
        if (line.empty()) continue;
        const char first = line.front();
        if (first == '[') {
            key = StartKey(line, wanted, keys_, loading);
        } else if (first == '@' || first == '"') {
            TakeValue(line, lines, static_cast<std::uint32_t>(line.data() - text_.data()), key);
        } else if (first == '#' && key.values == nullptr && EndsTheLoading(line, arch)) {
            break;
        }
        // Other lines are comments and lines Wine does not know.
    }
    for (auto& [values, state] : loading) {
        if (!state.inOrder) PutInOrder(*values);
    }
}

WideText RegistryFile::NameOf(const Value& value) const {
    LineReader lines(text_, value.nameAt);
    std::string_view line;
    lines.Next(line);
    auto read = ReadValueLine(line, lines, Read::name);
    return read ? std::move(read->name) : WideText();
}

// Enumeration order: by name without regard to case, the shorter first. A
// name that stands more than once keeps its first spelling and its last data.
void RegistryFile::PutInOrder(std::vector<Value>& values) const {
    // The lower-case names, one after the other, with where each stands.
    WideText lowers;
    struct Named {
        std::size_t offset;
        std::size_t length;
        std::size_t index;
    };
    std::vector<Named> named;
    named.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const WideText lower = wine::ToLower(NameOf(values[i]));
        named.push_back(Named{lowers.size(), lower.size(), i});
        lowers += lower;
    }
    const auto nameOf = [&lowers](const Named& n) { return std::u16string_view(lowers).substr(n.offset, n.length); };
    std::stable_sort(named.begin(), named.end(), [&](const Named& a, const Named& b) { return nameOf(a) < nameOf(b); });
    std::vector<Value> ordered;
    for (std::size_t i = 0; i < named.size(); ++i) {
        const Value& value = values[named[i].index];
        if (!ordered.empty() && nameOf(named[i - 1]) == nameOf(named[i])) {
            ordered.back().dataAt = value.dataAt;
        } else {
            ordered.push_back(value);
        }
    }
    values = std::move(ordered);
}

const std::vector<RegistryFile::Value>* RegistryFile::Find(std::string_view key) const {
    const auto found = keys_.find(KeyPath(wine::FromAnsi(key)));
    return found == keys_.end() ? nullptr : &found->second;
}

long RegistryFile::OpenKey(const char* subKey, Key& key) {
    // The walk opens the description key once for every value it lists.
    if (subKey != lastPath_) {
        lastPath_ = subKey;
        lastFound_ = Find(subKey);
    }
    const auto* values = lastFound_;
    if (values == nullptr) return kFileNotFound;
    open_.push_back(values);
    key = open_.size();
    return kSuccess;
}

long RegistryFile::EnumValueName(Key key, std::uint32_t index, char* name, std::uint32_t& nameCapacity) {
    if (key == 0 || key > open_.size() || open_[key - 1] == nullptr) return kInvalidHandle;
    const auto& values = *open_[key - 1];
    if (index >= values.size()) return kNoMoreItems;
    const WideText read = NameOf(values[index]);
    lastEnumerated_ = &values[index];
    lastEnumeratedLower_ = wine::ToLower(read);
    return AnswerValueName(wine::ToAnsi(read), name, nameCapacity);
}

long RegistryFile::QueryValue(Key key, const char* valueName, char* data, std::uint32_t& size) {
    if (key == 0 || key > open_.size() || open_[key - 1] == nullptr) return kInvalidHandle;
    const auto& values = *open_[key - 1];
    const WideText wanted = wine::ToLower(wine::FromAnsi(valueName));
    const Value* found = nullptr;
    if (lastEnumerated_ != nullptr && !values.empty() && lastEnumerated_ >= values.data() &&
        lastEnumerated_ < values.data() + values.size() && lastEnumeratedLower_ == wanted) {
        found = lastEnumerated_;
    } else {
        const auto at = std::partition_point(values.begin(), values.end(),
                                             [&](const Value& value) { return wine::ToLower(NameOf(value)) < wanted; });
        if (at != values.end() && wine::ToLower(NameOf(*at)) == wanted) found = &*at;
    }
    if (found == nullptr) return kFileNotFound;

    LineReader lines(text_, found->dataAt);
    std::string_view line;
    lines.Next(line);
    const auto read = ReadValueLine(line, lines, Read::nameAndData);
    Data value;
    if (read && read->data) value = std::move(*read->data);
    if (!IsStringType(value.type)) return AnswerValueData(value.bytes, data, size);
    // Strings are handed out in the ANSI code page; an odd last byte is dropped.
    std::string ansi(value.bytes.size() / 2, '\0');
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        ansi[i] = wine::ToAnsi(static_cast<char16_t>(static_cast<unsigned char>(value.bytes[2 * i]) |
                                                     static_cast<unsigned char>(value.bytes[2 * i + 1]) << 8));
    }
    return AnswerValueData(ansi, data, size);
}

long RegistryFile::CloseKey(Key key) {
    if (key == 0 || key > open_.size() || open_[key - 1] == nullptr) return kInvalidHandle;
    open_[key - 1] = nullptr;
    return kSuccess;
}

// ---- The profile file -------------------------------------------------------

namespace {

// Blanks as the profile reader sees them: tab to CR, ^Z and the blank.
bool IsProfileSpace(char16_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20; }

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsProfileSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsProfileSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::u16string_view BeforeNul(std::u16string_view text) { return text.substr(0, text.find(u'\0')); }

WideText Utf16(std::string_view bytes, bool bigEndian) {
    WideText text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        text[i] = static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
    }
    return text;
}

// The file's text: UTF-8 after its mark, UTF-16 after its mark in either
// order, code page 1252 otherwise.
WideText DecodeProfile(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return wine::FromUtf8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) return Utf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return Utf16(bytes.substr(2), true);
    return wine::FromAnsi(bytes);
}

}  // namespace

ProfileText::ProfileText(std::string_view bytes) {
    const WideText text = DecodeProfile(bytes);
    std::u16string_view rest(text);
    enum class Where { before, inside, after } where = Where::before;
    bool previousNameEmpty = false;  // the entry before, in this section, had an empty key
    bool anyPrevious = false;
    while (!rest.empty() && where != Where::after) {
        const auto end = std::min(rest.find_first_of(u"\r\n"), rest.size());
        const std::u16string_view line = Trim(rest.substr(0, end));
        rest.remove_prefix(end);
        while (!rest.empty() && (rest.front() == u'\r' || rest.front() == u'\n')) rest.remove_prefix(1);
        if (line.empty()) continue;

        if (line.front() == u'[') {
            if (const auto close = line.rfind(u']'); close != std::u16string_view::npos) {
                const auto name = BeforeNul(Trim(line.substr(1, close - 1)));
                const bool ours = wine::ToLower(name) == u"drivers32";
                if (where == Where::inside) {
                    where = Where::after;
                } else if (ours) {
                    where = Where::inside;
                    // Entries are never longer than their lines: no growing
                    // by doubling past the file's own size.
                    section_.reserve(rest.size() + 2);
                }
                anyPrevious = false;
                continue;
            }
        }
        std::u16string_view name = line;
        std::optional<std::u16string_view> value;
        if (const auto equals = line.find(u'='); equals != std::u16string_view::npos) {
            name = Trim(line.substr(0, equals));
            value = Trim(line.substr(equals + 1));
        }
        // A line with an empty key right after another one is not kept.
        if (!name.empty() || !anyPrevious || !previousNameEmpty) {
            anyPrevious = true;
            previousNameEmpty = name.empty();
            if (where != Where::inside || name.starts_with(u';')) continue;  // a comment is left out
            section_ += wine::ToAnsi(BeforeNul(name));
            if (value) {
                section_ += '=';
                section_ += wine::ToAnsi(BeforeNul(*value));
            }
            section_ += '\0';
        }
    }
    if (!section_.empty()) section_ += '\0';
}

std::uint32_t DeliverSection(std::string_view section, char* buffer, std::uint32_t size) {
    if (size < 3) {
        if (size > 0) std::memset(buffer, 0, size);
        return 0;
    }
    if (section.empty()) {
        buffer[0] = buffer[1] = '\0';
        return 0;
    }
    if (section.size() >= size) {
        std::memcpy(buffer, section.data(), size - 2);
        buffer[size - 2] = buffer[size - 1] = '\0';
        return size - 2;
    }
    std::memcpy(buffer, section.data(), section.size());
    return static_cast<std::uint32_t>(section.size() - 1);
}

std::uint32_t ProfileText::ReadSection(char* buffer, std::uint32_t size) {
    return DeliverSection(section_, buffer, size);
}

}  // namespace vellorin::inventory

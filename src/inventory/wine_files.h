// The inventory's sources read from the files of a Wine prefix: its
// registry file system.reg and its system.ini. Windows programs run under
// Wine see these, so they list the codecs those programs can use; the two
// classes answer the inventory's calls as Wine answers the same "A" calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inventory/inventory.h"
#include "inventory/wine_text.h"

namespace vellorin::inventory {

// How the registry's ANSI calls answer, for registries held in memory: a
// value's name and its NUL into a capacity counted in characters (a name that
// does not fit is cut to the capacity, with kMoreData), and a value's data
// into a buffer of size bytes (null: the size only; too small: kMoreData and
// the size needed).
long AnswerValueName(std::string_view name, char* buffer, std::uint32_t& capacity);
long AnswerValueData(std::string_view data, char* buffer, std::uint32_t& size);

// How the profile call hands a section to a buffer of size characters: the
// entries, each with its NUL, and one more NUL (empty for no entries). A
// section that does not fit, or only just fits, is cut to size - 2
// characters and ended by two NULs. Returns the count the call returns.
std::uint32_t DeliverSection(std::string_view section, char* buffer, std::uint32_t size);

// A registry file in Wine's text format, loaded as Wine's server loads
// system.reg into HKEY_LOCAL_MACHINE: the first line "WINE REGISTRY Version 2",
// then "[key]" lines, each followed by its values ("name"=..., @=... for the
// unnamed one) with data as a string, str(2):/str(7): strings, dword:, hex:
// or hex(type): bytes continued over lines ending in a backslash. Strings are
// UTF-8 with Wine's escapes. A value that stands twice keeps its first
// spelling and its last data; a value whose data cannot be read stays, empty.
// Values are enumerated in Wine's order (by name, without regard to case).
//
// The file's text is kept, and of each value only where its name and its
// data stand in it: names and data are read again when they are asked for.
// So memory stays a small multiple of the file's size whatever its shape.
// Given keys (paths under HKEY_LOCAL_MACHINE), only those are kept.
class RegistryFile final : public RegistrySource {
public:
    explicit RegistryFile(std::string text, const std::vector<std::string_view>& onlyKeys = {});

    long OpenKey(const char* subKey, Key& key) override;
    long EnumValueName(Key key, std::uint32_t index, char* name, std::uint32_t& nameCapacity) override;
    long QueryValue(Key key, const char* valueName, char* data, std::uint32_t& size) override;
    long CloseKey(Key key) override;

    // Where a value stands in the text: the line that gave it its name (the
    // first) and the line whose data it holds (the last).
    struct Value {
        std::uint32_t nameAt;
        std::uint32_t dataAt;
    };

private:
    [[nodiscard]] const std::vector<Value>* Find(std::string_view key) const;
    [[nodiscard]] wine::WideText NameOf(const Value& value) const;
    void PutInOrder(std::vector<Value>& values) const;

    std::string text_;
    std::unordered_map<wine::WideText, std::vector<Value>> keys_;  // by path, lower case
    std::vector<const std::vector<Value>*> open_;
    std::string lastPath_;  // the path last opened, and what it found
    const std::vector<Value>* lastFound_ = nullptr;
    // The value last enumerated, which the walk then reads by its name.
    const Value* lastEnumerated_ = nullptr;
    wine::WideText lastEnumeratedLower_;
};

// The drivers32 section of a profile file, delivered as the profile call
// delivers it under Wine: the file read as UTF-8 or UTF-16 after a byte-order
// mark and as code page 1252 without; lines ended by CR or LF; blanks around
// lines, keys and values dropped; comments (";") and empty lines left out;
// the first [drivers32] section only; "key=value" lines (and lines without
// "=") each ended by a NUL, the last by a second NUL, cut to the buffer.
class ProfileText final : public ProfileSource {
public:
    // Reads the file in one pass, keeping only the section's entries.
    explicit ProfileText(std::string_view text);
    std::uint32_t ReadSection(char* buffer, std::uint32_t size) override;

private:
    std::string section_;  // the entries, each with its NUL, then one more NUL; empty for none
};

}  // namespace vellorin::inventory

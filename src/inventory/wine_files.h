// The inventory's sources read from the files of a Wine prefix: its
// registry file system.reg and its system.ini. Windows programs run under
// Wine see these, so they list the codecs those programs can use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/inventory.h"

namespace vellorin::inventory {

// How the registry's ANSI calls answer, for registries held in memory: a
// value's name and its NUL into a capacity counted in characters, and a
// value's data into a buffer of size bytes (null: the size only). Too small a
// room gives kMoreData, with the size needed for data.
long AnswerValueName(std::string_view name, char* buffer, std::uint32_t& capacity);
long AnswerValueData(std::string_view data, char* buffer, std::uint32_t& size);

// A registry file in Wine's text format: "[key] time" lines, each followed by
// its values ("name"=..., @=... for the unnamed one), data as a string,
// str(type):"...", hex:..., hex(type):... (continued over lines ending in a
// backslash) or dword:.... Keys are those under HKEY_LOCAL_MACHINE. Data is
// handed out as the ANSI calls give it: strings as single-byte text ended by
// their NULs (a character beyond U+00FF becomes '?'), other types as bytes.
class RegistryFile final : public RegistrySource {
public:
    explicit RegistryFile(std::string_view text);

    long OpenKey(const char* subKey, Key& key) override;
    long EnumValueName(Key key, std::uint32_t index, char* name, std::uint32_t& nameCapacity) override;
    long QueryValue(Key key, const char* valueName, char* data, std::uint32_t& size) override;
    long CloseKey(Key key) override;

    struct Value {
        std::string name;  // single-byte, as the ANSI calls give it
        std::uint32_t type = 0;
        std::string data;
    };
    // The values of a key, in file order; null when there is no such key.
    [[nodiscard]] const std::vector<Value>* Values(std::string_view key) const;

private:
    std::map<std::string, std::vector<Value>> keys_;  // by key path in lower case
    std::vector<const std::vector<Value>*> open_;
};

// The drivers32 section of a profile file's text, delivered as the profile
// call delivers it: one "key=value" line after the other, each ended by a
// NUL, the last by a second NUL, cut to fit the buffer. Like Wine's own
// profile reading, blanks around the key and the value are dropped.
class ProfileText final : public ProfileSource {
public:
    explicit ProfileText(std::string_view text);
    std::uint32_t ReadSection(char* buffer, std::uint32_t size) override;

private:
    std::vector<std::string> lines_;
};

}  // namespace vellorin::inventory

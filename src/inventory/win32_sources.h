// The inventory's seam on Windows: the real registry and profile calls.
#pragma once

#include <string>

#include "inventory/inventory.h"

namespace vellorin::inventory {

// Keys under HKEY_LOCAL_MACHINE, opened with KEY_READ.
class WindowsRegistry final : public RegistrySource {
public:
    long OpenKey(const char* subKey, Key& key) override;
    long EnumValueName(Key key, std::uint32_t index, char* name, std::uint32_t& nameCapacity) override;
    long QueryValue(Key key, const char* valueName, char* data, std::uint32_t& size) override;
    long CloseKey(Key key) override;
};

// The drivers32 section of a profile file; a bare file name is looked for
// in the Windows directory.
class WindowsProfile final : public ProfileSource {
public:
    explicit WindowsProfile(std::string fileName = "system.ini") : fileName_(std::move(fileName)) {}
    std::uint32_t ReadSection(char* buffer, std::uint32_t size) override;

private:
    std::string fileName_;
};

}  // namespace vellorin::inventory

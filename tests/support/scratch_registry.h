// Points HKEY_LOCAL_MACHINE at a scratch key of the current user while it
// lives, so that the real registry calls run without touching the machine's
// own keys.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vellorin::testing {

class ScratchMachineKey {
public:
    ScratchMachineKey() {
        name_ = "Software\\VellorinTest" + std::to_string(GetTickCount()) + std::to_string(GetCurrentProcessId());
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &scratch_, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch_), ERROR_SUCCESS);
    }
    ~ScratchMachineKey() {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(scratch_);
        RegDeleteTreeA(HKEY_CURRENT_USER, name_.c_str());
    }
    ScratchMachineKey(const ScratchMachineKey&) = delete;
    ScratchMachineKey& operator=(const ScratchMachineKey&) = delete;

    // Sets a value of a key under the scratch HKEY_LOCAL_MACHINE, creating the key.
    void SetValue(std::string_view key, const char* name, DWORD type, std::string_view data) const {
        HKEY opened = nullptr;
        const std::string subKey(key);
        ASSERT_EQ(RegCreateKeyExA(scratch_, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                                  nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(opened, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(opened);
    }

private:
    std::string name_;
    HKEY scratch_ = nullptr;
};

}  // namespace vellorin::testing

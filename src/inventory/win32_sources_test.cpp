// The inventory walks against the real registry and profile calls. The
// registry's HKEY_LOCAL_MACHINE is pointed at a scratch key for each test,
// and the profile read at a scratch file: nothing of the machine is read.
#include "inventory/win32_sources.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_inventory.h"
#include "support/scratch_folder.h"

namespace vellorin::inventory {
namespace {

using testing::CollectingSink;
using Items = std::vector<std::string>;

class ScratchMachineKey : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = "Software\\VellorinTest" + std::to_string(GetTickCount()) + std::to_string(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &scratch_, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch_), ERROR_SUCCESS);
    }
    void TearDown() override {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(scratch_);
        RegDeleteTreeA(HKEY_CURRENT_USER, name_.c_str());
    }

    void SetValue(std::string_view key, const char* name, DWORD type, std::string_view data) {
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

    std::string name_;
    HKEY scratch_ = nullptr;
};

TEST_F(ScratchMachineKey, ListsTheDriversOfTheRealRegistry) {
    using namespace std::string_literals;
    const std::string longData = std::string(296, 'x') + ".dll";
    SetValue(kDriversKey, nullptr, REG_SZ, "default.dll\0"s);
    SetValue(kDriversKey, "msacm.abcd", REG_SZ, "abcd.acm\0"s);
    SetValue(kDriversKey, "msacm.long", REG_SZ, longData + '\0');
    SetValue(kDriversKey, "vidc.abcd", REG_SZ, "abcd32.dll\0"s);
    SetValue(kDriversKey, "vidc.binary", REG_BINARY, "bin.dll");
    SetValue(kDriversKey, "vidc.empty", REG_SZ, ""s);
    SetValue(kDriversKey, "vidc.multi", REG_MULTI_SZ, "one.dll\0two.dll\0\0"s);
    SetValue(kDriversKey, "VIDC.UPPER", REG_SZ, "upper.dll\0"s);
    SetValue(kDescriptionsKey, "abcd32.dll", REG_SZ, "Abcd codec\0"s);
    SetValue(kDescriptionsKey, "abcd.acm", REG_SZ, "Abcd audio\0"s);

    WindowsRegistry registry;
    CollectingSink sink;
    ListRegistryDrivers(registry, sink);
    EXPECT_EQ(sink.audio, (Items{"msacm.abcd : abcd.acm : Abcd audio", "msacm.long : " + longData + " : "}));
    // This system enumerates values sorted by name; the walk keeps its order.
    EXPECT_EQ(sink.video, (Items{"vidc.abcd : abcd32.dll : Abcd codec", "vidc.binary : bin.dll : ",
                                 "vidc.multi : one.dll : "}));
}

TEST_F(ScratchMachineKey, AMissingDriverKeyListsNothing) {
    WindowsRegistry registry;
    CollectingSink sink;
    ListRegistryDrivers(registry, sink);
    EXPECT_TRUE(sink.audio.empty() && sink.video.empty());
}

TEST(WindowsProfile, ReadsTheSectionOfTheGivenFile) {
    const vellorin::testing::ScratchFolder folder;
    const auto ini = folder.Write("system.ini",
                                  "[boot]\r\nshell=x\r\n[drivers32]\r\nVIDC.ABCD=abcd32.dll\r\n"
                                  "vidc.lower=l.dll\r\nMSACM.X=x.acm\r\nVIDC.NOVALUE\r\n[other]\r\nVIDC.O=o\r\n");
    WindowsProfile profile(ini.string());
    CollectingSink sink;
    EXPECT_TRUE(ListIniDrivers(profile, sink));
    EXPECT_EQ(sink.video, Items{"VIDC.ABCD : abcd32.dll"});
    EXPECT_EQ(sink.audio, Items{"MSACM.X : x.acm"});

    const auto noSection = folder.Write("other.ini", "[boot]\r\nVIDC.A=a\r\n");
    for (const std::filesystem::path& path : {noSection, folder.Path() / "missing.ini"}) {
        WindowsProfile missing(path.string());
        CollectingSink nothing;
        EXPECT_FALSE(ListIniDrivers(missing, nothing));
        EXPECT_TRUE(nothing.audio.empty() && nothing.video.empty());
    }
}

}  // namespace
}  // namespace vellorin::inventory

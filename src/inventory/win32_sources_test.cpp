// The inventory walks against the real registry and profile calls, on a
// scratch HKEY_LOCAL_MACHINE and a scratch profile file.
#include "inventory/win32_sources.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_inventory.h"
#include "support/scratch_folder.h"
#include "support/scratch_registry.h"

namespace vellorin::inventory {
namespace {

using testing::CollectingSink;
using Items = std::vector<std::string>;

using vellorin::testing::ScratchMachineKey;

TEST(WindowsRegistry, ListsTheDriversOfTheRealRegistry) {
    const ScratchMachineKey machine;
    using namespace std::string_literals;
    const std::string longData = std::string(296, 'x') + ".dll";
    // The unnamed default value has data but is never listed, since the walk skips an empty name.
    machine.SetValue(kDriversKey, nullptr, REG_SZ, "default.dll\0"s);
    machine.SetValue(kDriversKey, "msacm.abcd", REG_SZ, "abcd.acm\0"s);
    machine.SetValue(kDriversKey, "msacm.long", REG_SZ, longData + '\0');
    machine.SetValue(kDriversKey, "vidc.abcd", REG_SZ, "abcd32.dll\0"s);
    // Binary data without a NUL is still read as text, whatever its type.
    machine.SetValue(kDriversKey, "vidc.binary", REG_BINARY, "bin.dll");
    // Empty data is not listed.
    machine.SetValue(kDriversKey, "vidc.empty", REG_SZ, ""s);
    // A multi-string is cut at its first NUL, so only one.dll shows.
    machine.SetValue(kDriversKey, "vidc.multi", REG_MULTI_SZ, "one.dll\0two.dll\0\0"s);
    // The prefix test is case-sensitive, so VIDC.UPPER is left out.
    machine.SetValue(kDriversKey, "VIDC.UPPER", REG_SZ, "upper.dll\0"s);
    // Descriptions are found under the driver's file name, not under its value name.
    machine.SetValue(kDescriptionsKey, "abcd32.dll", REG_SZ, "Abcd codec\0"s);
    machine.SetValue(kDescriptionsKey, "abcd.acm", REG_SZ, "Abcd audio\0"s);

    WindowsRegistry registry;
    CollectingSink sink;
    ListRegistryDrivers(registry, sink);
    EXPECT_EQ(sink.audio, (Items{"msacm.abcd : abcd.acm : Abcd audio", "msacm.long : " + longData + " : "}));
    // This system enumerates values sorted by name; the walk keeps its order.
    EXPECT_EQ(sink.video, (Items{"vidc.abcd : abcd32.dll : Abcd codec", "vidc.binary : bin.dll : ",
                                 "vidc.multi : one.dll : "}));
}

// Nothing is set under the scratch key, so the walk finds no drivers key to open.
TEST(WindowsRegistry, AMissingDriverKeyListsNothing) {
    const ScratchMachineKey machine;
    WindowsRegistry registry;
    CollectingSink sink;
    ListRegistryDrivers(registry, sink);
    EXPECT_TRUE(sink.audio.empty() && sink.video.empty());
}

TEST(WindowsProfile, ReadsTheSectionOfTheGivenFile) {
    const vellorin::testing::ScratchFolder folder;
    // Only the drivers32 section counts. vidc.lower fails the case-sensitive prefix, VIDC.NOVALUE
    // has no =, and VIDC.O sits in another section.
    const auto ini = folder.Write("system.ini",
                                  "[boot]\r\nshell=x\r\n[drivers32]\r\nVIDC.ABCD=abcd32.dll\r\n"
                                  "vidc.lower=l.dll\r\nMSACM.X=x.acm\r\nVIDC.NOVALUE\r\n[other]\r\nVIDC.O=o\r\n");
    WindowsProfile profile(ini.string());
    CollectingSink sink;
    EXPECT_TRUE(ListIniDrivers(profile, sink));
    EXPECT_EQ(sink.video, Items{"VIDC.ABCD : abcd32.dll"});
    EXPECT_EQ(sink.audio, Items{"MSACM.X : x.acm"});

    const auto noSection = folder.Write("other.ini", "[boot]\r\nVIDC.A=a\r\n");
    // A file without the section and a file that does not exist both answer false and list
    // nothing.
    for (const std::filesystem::path& path : {noSection, folder.Path() / "missing.ini"}) {
        WindowsProfile missing(path.string());
        CollectingSink nothing;
        EXPECT_FALSE(ListIniDrivers(missing, nothing));
        EXPECT_TRUE(nothing.audio.empty() && nothing.video.empty());
    }
}

}  // namespace
}  // namespace vellorin::inventory

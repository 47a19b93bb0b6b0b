// The inventory walks against the real registry and profile calls, on a
// scratch HKEY_LOCAL_MACHINE and a scratch profile file.
#include "inventory/win32_sources.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <random>

#include "inventory/wine_text.h"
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
    machine.SetValue(kDriversKey, nullptr, REG_SZ, "default.dll\0"s);
    machine.SetValue(kDriversKey, "msacm.abcd", REG_SZ, "abcd.acm\0"s);
    machine.SetValue(kDriversKey, "msacm.long", REG_SZ, longData + '\0');
    machine.SetValue(kDriversKey, "vidc.abcd", REG_SZ, "abcd32.dll\0"s);
    machine.SetValue(kDriversKey, "vidc.binary", REG_BINARY, "bin.dll");
    machine.SetValue(kDriversKey, "vidc.empty", REG_SZ, ""s);
    machine.SetValue(kDriversKey, "vidc.multi", REG_MULTI_SZ, "one.dll\0two.dll\0\0"s);
    machine.SetValue(kDriversKey, "VIDC.UPPER", REG_SZ, "upper.dll\0"s);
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

TEST(WindowsRegistry, AMissingDriverKeyListsNothing) {
    const ScratchMachineKey machine;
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

// The prefix reader converts texts with tables of its own; the system's
// conversions must give the same for every UTF-16 unit and every byte.
TEST(WineText, ConvertsEveryCharacterAsTheSystemDoes) {
    ASSERT_EQ(GetACP(), 1252U) << "the tables are those of code page 1252";
    using DowncaseChar = WCHAR(WINAPI*)(WCHAR);
    const auto downcase = reinterpret_cast<DowncaseChar>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDowncaseUnicodeChar")));
    ASSERT_NE(downcase, nullptr);
    int ansiDiffer = 0;
    int lowerDiffer = 0;
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        const wchar_t wide = static_cast<wchar_t>(unit);
        char byte = 0;
        WideCharToMultiByte(CP_ACP, 0, &wide, 1, &byte, 1, nullptr, nullptr);
        const std::string ours = wine::ToAnsi(std::u16string(1, static_cast<char16_t>(unit)));
        if (ours != std::string(1, byte) && ++ansiDiffer <= 5) ADD_FAILURE() << "ToAnsi of U+" << std::hex << unit;
        if (wine::ToLower(static_cast<char16_t>(unit)) != downcase(wide) && ++lowerDiffer <= 5) {
            ADD_FAILURE() << "ToLower of U+" << std::hex << unit;
        }
    }
    for (unsigned b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t wide = 0;
        MultiByteToWideChar(CP_ACP, 0, &byte, 1, &wide, 1);
        EXPECT_EQ(wine::FromAnsi(std::string(1, byte)), std::u16string(1, static_cast<char16_t>(wide))) << b;
    }
    EXPECT_EQ(ansiDiffer, 0);
    EXPECT_EQ(lowerDiffer, 0);
}

TEST(WineText, DecodesUtf8AsTheSystemDoes) {
    // Short random strings from the bytes that matter: ASCII, continuation
    // bytes, every kind of lead byte.
    const unsigned char pool[] = {'a', '|', 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                  0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    std::mt19937 random(20261216);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(1 + random() % 6, '\0');
        for (char& c : bytes) c = static_cast<char>(pool[random() % sizeof pool]);
        const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
        const std::u16string system(wide.begin(), wide.end());
        ASSERT_EQ(wine::FromUtf8(bytes), system) << ::testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace vellorin::inventory

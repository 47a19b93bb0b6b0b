// The prefix reader's text conversions against the system's own, for every
// UTF-16 unit and every byte (Windows only: the system's calls are the judge).
#include "inventory/wine_text.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vellorin::inventory {
namespace {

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

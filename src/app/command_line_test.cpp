#include "app/command_line.h"

#include <gtest/gtest.h>

namespace vellorin::app {
namespace {

struct PathCase {
    const wchar_t* argument;
    std::optional<std::wstring> path;
};

TEST(CommandLinePath, FollowsTheQuoteRules) {
    const PathCase cases[] = {
        {L"", std::nullopt},
        {L"   ", std::nullopt},
        {LR"(C:\films\a.avi)", LR"(C:\films\a.avi)"},
        {LR"("C:\My Films\a.avi")", LR"(C:\My Films\a.avi)"},
        // Only the very first and very last characters are looked at.
        {LR"("C:\My Films\a.avi)", LR"(C:\My Films\a.avi)"},
        {LR"(C:\My Films\a.avi")", LR"(C:\My Films\a.avi)"},
        {LR"("C:\My Films\a.avi" )", LR"(C:\My Films\a.avi" )"},
        {LR"( "C:\a.avi")", LR"( "C:\a.avi)"},
        {LR"(C:\a "b" c.avi)", LR"(C:\a "b" c.avi)"},
        // One quote: removed as the first character, leaving nothing to remove.
        {L"\"", L""},
        {L"\"\"", L""},
        {L"\"\"\"", L"\""},
        // Blanks are kept: the trimmed copy only decides whether there is an argument.
        {L"  a.avi ", L"  a.avi "},
        // Only code 32 counts as blank.
        {L"\t", L"\t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommandLinePath(c.argument), c.path) << testing::PrintToString(std::wstring(c.argument));
    }
}

TEST(ArgumentText, IsEverythingAfterTheProgramName) {
    EXPECT_EQ(ArgumentText(L"vellorin.exe"), L"");
    EXPECT_EQ(ArgumentText(LR"(vellorin.exe C:\a b.avi)"), LR"(C:\a b.avi)");
    EXPECT_EQ(ArgumentText(LR"("C:\Program Files\vellorin.exe"  "C:\a b.avi" )"), LR"("C:\a b.avi" )");
    EXPECT_EQ(ArgumentText(L"\"C:\\odd name.exe\""), L"");
    EXPECT_EQ(ArgumentText(L"vellorin.exe\t\"x\""), L"\"x\"");
}

}  // namespace
}  // namespace vellorin::app

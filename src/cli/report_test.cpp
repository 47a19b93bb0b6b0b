// How one file's analysis is shown: escapes and the text of a code.
#include "cli/report.h"

#include <gtest/gtest.h>

#include <string>

namespace vellorin::cli {
namespace {

using namespace std::string_literals;

TEST(Report, EscapeForTerminal) {
    EXPECT_EQ(EscapeForTerminal("DIVX"), "DIVX");
    EXPECT_EQ(EscapeForTerminal("a\\b"), "a\\\\b");
    EXPECT_EQ(EscapeForTerminal("\0\x1F\x7F\x80\xFF"s), "\\x00\\x1F\\x7F\\x80\\xFF");
}

TEST(Report, Latin1ToUtf8MapsEachByteToTheSameCodePoint) {
    EXPECT_EQ(Latin1ToUtf8("\0A\x7F\x80\xE9\xFF"s), "\0A\x7F\u0080\u00E9\u00FF"s);
}

}  // namespace
}  // namespace vellorin::cli

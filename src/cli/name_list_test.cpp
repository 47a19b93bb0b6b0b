#include "cli/name_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace vellorin::cli {
namespace {

using namespace std::string_literals;

// What a list gives, fed in pieces of `piece` bytes: per name, the name as
// the system takes it (UTF-8 bytes, or UTF-16 units written as UTF-8) or
// "!" and why not, and the name as shown.
struct Given {
    std::string name;
    std::string shown;
    bool operator==(const Given&) const = default;
};

std::vector<Given> Names(const std::string& list, char end, Conventions conventions, std::size_t piece) {
    std::vector<Given> given;
    NameList names(end, conventions);
    const NameList::Take take = [&](const ListedName& name) {
        std::string taken = name.bytes;
        if (!name.problem.empty()) {
            taken = "!" + name.problem;
        } else if (conventions == Conventions::windows) {
            for (const char16_t unit : name.units) {
                // Enough for the tests: the units as numbers, in \u form past ASCII.
                if (unit < 0x80) {
                    taken += static_cast<char>(unit);
                } else {
                    char text[8];
                    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(unit));
                    taken += text;
                }
            }
        }
        given.push_back({taken, name.shown});
    };
    for (std::size_t i = 0; i < list.size(); i += piece) names.Feed(std::string_view(list).substr(i, piece), take);
    names.End(take);
    return given;
}

std::string Utf16(const std::u16string& text, bool littleEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

constexpr auto kPosix = Conventions::posix;
constexpr auto kWindows = Conventions::windows;

// The same three names however the list was written; "caf\u00e9" and an
// emoji outside the first plane (a surrogate pair in UTF-16).
TEST(NameListTest, EveryWayOfWritingAListGivesItsNames) {
    const std::string cafe = "caf\xC3\xA9.avi", smile = "\xF0\x9F\x98\x80.avi";
    const std::u16string cafe16 = u"caf\u00e9.avi", smile16 = u"\U0001F600.avi";
    struct Case {
        const char* what;
        std::string list;
        char end;
    };
    const Case cases[] = {
        {"UTF-8 lines", "a.avi\n" + cafe + "\n" + smile + "\n", '\n'},
        {"UTF-8 without a last line end, blank lines", "\na.avi\n\n" + cafe + "\n" + smile, '\n'},
        {"UTF-8 with its mark (Notepad)", "\xEF\xBB\xBF" "a.avi\r\n" + cafe + "\r\n" + smile + "\r\n", '\n'},
        {"UTF-8 NUL-ended", "a.avi\0"s + cafe + "\0"s + smile + "\0"s, '\0'},
        {"UTF-16 LE with its mark (PowerShell 5.1's >)",
         "\xFF\xFE" + Utf16(u"a.avi\r\n" + cafe16 + u"\r\n" + smile16 + u"\r\n", true), '\n'},
        {"UTF-16 BE with its mark", "\xFE\xFF" + Utf16(u"a.avi\n" + cafe16 + u"\n" + smile16, false), '\n'},
        {"UTF-16 LE NUL-ended", "\xFF\xFE" + Utf16(u"a.avi"s + u'\0' + cafe16 + u'\0' + smile16 + u'\0', true), '\0'},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(Names(c.list, c.end, kPosix, piece),
                      (std::vector<Given>{{"a.avi", "a.avi"}, {cafe, cafe}, {smile, smile}}));
            EXPECT_EQ(Names(c.list, c.end, kWindows, piece),
                      (std::vector<Given>{
                          {"a.avi", "a.avi"}, {"caf\\u00E9.avi", cafe}, {"\\uD83D\\uDE00.avi", smile}}));
        }
    }
}

// A name that cannot be taken is that name's problem; the names around it
// are taken.
TEST(NameListTest, ANameThatCannotBeTakenLeavesTheOthers) {
    const auto only = [](const std::string& list, Conventions conventions, char end = '\n') {
        const auto names = Names(list, end, conventions, 4096);
        EXPECT_EQ(names.size(), 3U) << list;
        EXPECT_EQ(names.front().name, "a.avi");
        EXPECT_EQ(names.back().name, "b.avi");
        return names.size() == 3 ? names[1] : Given{};
    };
    // A byte that is not UTF-8 (a list in the console's code page): a name
    // of bytes on POSIX, no name Windows can hold.
    EXPECT_EQ(only("a.avi\n\xFF.avi\nb.avi\n", kPosix), (Given{"\xFF.avi", "\xFF.avi"}));
    EXPECT_EQ(only("a.avi\n\xFF.avi\nb.avi\n", kWindows).name,
              "!the name is not UTF-8 (save the list as UTF-8, or as UTF-16 with its byte-order mark)");
    EXPECT_EQ(only("a.avi\n\xED\xA0\x80.avi\nb.avi\n", kWindows).name.front(), '!');  // a surrogate in UTF-8
    EXPECT_EQ(only("a.avi\n\xE0\x80\xAE.avi\nb.avi\n", kWindows).name.front(), '!');  // an overlong form
    // A NUL in a list of lines (-0 forgotten): shown up to the NUL.
    for (const auto conventions : {kPosix, kWindows}) {
        EXPECT_EQ(only("a.avi\nx.avi\0y.avi\0\nb.avi\n"s, conventions),
                  (Given{"!the name holds a NUL byte (names that end in NUL, as find -print0 writes them, need -0)",
                         "x.avi\0"s}));
        EXPECT_EQ(only("\xFF\xFE" + Utf16(u"a.avi\nx.avi"s + u'\0' + u"y\nb.avi", true), conventions).shown,
                  "x.avi\0"s);
    }
    // Half of a UTF-16 pair: Windows takes the units as they are, a POSIX
    // name cannot hold them.
    const std::string lone = "\xFF\xFE" + Utf16(u"a.avi\nx\xD800.avi\nb.avi", true);
    EXPECT_EQ(only(lone, kWindows), (Given{"x\\uD800.avi", "x\xED\xA0\x80.avi"}));
    EXPECT_EQ(only(lone, kPosix).name.front(), '!');
    // A line longer than any path: refused, and not kept whole.
    const Given longest = only("a.avi\n" + std::string(NameList::kLongestName + 1, 'x') + "\nb.avi\n", kPosix);
    EXPECT_EQ(longest.name, "!the name is longer than any path");
    EXPECT_EQ(longest.shown.size(), NameList::kLongestName);
}

// CR LF ends a line on Windows and in any list with a byte-order mark;
// elsewhere a CR belongs to the name, as a POSIX name may hold one.
TEST(NameListTest, CarriageReturnsWhereListsEndLinesThatWay) {
    EXPECT_EQ(Names("a.avi\r\n", '\n', kPosix, 4096), (std::vector<Given>{{"a.avi\r", "a.avi\r"}}));
    EXPECT_EQ(Names("a.avi\r\n", '\n', kWindows, 4096), (std::vector<Given>{{"a.avi", "a.avi"}}));
    EXPECT_EQ(Names("\xEF\xBB\xBF" "a.avi\r\n", '\n', kPosix, 4096), (std::vector<Given>{{"a.avi", "a.avi"}}));
    // With -0 a CR is part of the name.
    EXPECT_EQ(Names("\xEF\xBB\xBF" "a.avi\r\0"s, '\0', kPosix, 4096), (std::vector<Given>{{"a.avi\r", "a.avi\r"}}));
    // A list that is only a mark, or a mark cut short, or nothing.
    for (const std::string& list : {"\xFF\xFE"s, "\xEF\xBB\xBF"s, ""s, "\n\r\n"s}) {
        EXPECT_EQ(Names(list, '\n', kWindows, 1), std::vector<Given>{}) << list;
    }
    // A UTF-16 list that ends within a unit.
    const auto cut = Names("\xFF\xFE" + Utf16(u"a.avi\nb", true) + "c", '\n', kPosix, 4096);
    ASSERT_EQ(cut.size(), 2U);
    EXPECT_EQ(cut[1].name, "!the list ends within a UTF-16 character");
}

// However the bytes arrive (a pipe gives what has come), the names are those
// of the whole list: marks, UTF-16 units and line ends cut across pieces.
TEST(NameListTest, PiecesOfAnySizeGiveWhatTheWholeListGives) {
    std::mt19937 random(7);
    const std::string alphabet = "a\n\r\0\xFF\xFE\xEF\xBB\xBF\xD8\xDC\xC3\xA9"s;
    for (int round = 0; round < 2000; ++round) {
        std::string list;
        const std::size_t size = random() % 24;
        for (std::size_t i = 0; i < size; ++i) list += alphabet[random() % alphabet.size()];
        if (round % 3 == 0) list.insert(0, round % 2 == 0 ? "\xFF\xFE" : "\xEF\xBB\xBF");
        const std::size_t piece = 1 + random() % 5;
        for (const char end : {'\n', '\0'}) {
            for (const auto conventions : {kPosix, kWindows}) {
                ASSERT_EQ(Names(list, end, conventions, piece), Names(list, end, conventions, list.size() + 1))
                    << "round " << round << ", pieces of " << piece;
            }
        }
    }
}

}  // namespace
}  // namespace vellorin::cli

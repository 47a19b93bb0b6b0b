/*
 * Tests that RegistryFile and ProfileText give the answers Wine gave for the same files. SeeKey
 * plays a program walking one key through the ANSI calls: it opens the key, enumerates each index
 * with a capacity of 200, asks each value's data size with a null buffer, then reads the data by
 * the name the enumeration returned. The registry tests cover value shapes, names that are cut or
 * too long, files Wine would not load, the key filter and the driver walk. The profile tests
 * deliver the drivers32 section into buffers, checking the returned count, the bytes and that
 * nothing lands past the buffer.
 */
#include "inventory/wine_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fake_inventory.h"

namespace vellorin::inventory {
namespace {

using testing::CollectingSink;
using Items = std::vector<std::string>;
using namespace std::string_literals;

// What a program sees of a key through the ANSI calls: each value's
// enumeration answer and name (capacity 200), and its data read by that name.
struct Seen {
    // The enumeration's return: kSuccess, or kMoreData when the name was cut to the capacity.
    long answer;
    std::string name;
    std::string data;
    bool operator==(const Seen&) const = default;
};
// Lets gtest print a Seen when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "{" << seen.answer << ", \"" << seen.name << "\", \"" << seen.data << "\"}";
}

// Returns an empty list when the key does not open, and stops at the first kNoMoreItems. A query
// by a name that finds no value leaves the data empty in the expectations below.
std::vector<Seen> SeeKey(RegistrySource& registry, const char* path) {
    std::vector<Seen> seen;
    RegistrySource::Key key = 0;
    if (registry.OpenKey(path, key) != kSuccess) return seen;
    for (std::uint32_t index = 0;; ++index) {
        // Blanks, as the walk offers it: a name not written leaves them.
        char name[256];
        std::memset(name, ' ', sizeof name - 1);
        name[sizeof name - 1] = '\0';
        // 200 counts the NUL, so a 199-character name fits exactly and a longer one comes back cut
        // with kMoreData.
        std::uint32_t capacity = 200;
        const long answer = registry.EnumValueName(key, index, name, capacity);
        if (answer == kNoMoreItems) break;
        std::uint32_t size = 0;
        registry.QueryValue(key, name, nullptr, size);
        // Sized by the first query, so string data keeps its NUL: "u" is read as two bytes, "u\0".
        std::string data(size, ' ');
        registry.QueryValue(key, name, data.data(), size);
        seen.push_back({answer, name, data});
    }
    // Closes the handle OpenKey gave, once the walk has ended.
    registry.CloseKey(key);
    return seen;
}

// The version line the loader requires first, a comment, and "#arch=win64", which sets the
// architecture that a later contradicting #arch line is checked against.
constexpr std::string_view kHeader = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";

// Each of these was read by Wine's own registry and ANSI calls first; the
// expected answers are what Wine gave.
TEST(RegistryFile, AnswersAsWineDoesForEachShapeOfValue) {
    // Each "\\\\" here puts two backslashes in the file, which the format reads as one separator.
    // The last block, "[software\\TEST\\]", differs from the first only in case and a trailing
    // backslash, so its "second" joins the same key.
    const std::string text = std::string(kHeader) +
                             "[Software\\\\Test] 1700000000\n"
                             "#time=1d9\n"
                             "\"b\"=\"2\"\n"
                             "\"A\"=\"1\"\n"
                             "\"_u\"=\"u\"\n"
                             "\"a_\"=\"dup-first\"\n"
                             "\"A_\"=\"dup-second\"\n"
                             "\"raw\xe9\"=\"r\xe9\"\n"
                             "\"u\xc3\xa9\"=\"d\xc3\xa9\xe2\x98\xba\"\n"
                             "\"e\\xe9\"=\"e\\x20ac\\x100\\x263a\"\n"
                             "\"h1\"=hex:1,2,3\n"
                             "\"h2\"=hex:123,4\n"
                             "\"h3\"=hex:0x41,42\n"
                             "\"s3\"=str(3):\"x\"\n"
                             "\"sp\" = \"spaced\"\n"
                             "  \"lead\"=\"lead\"\n"
                             "\"bad\"=nonsense\n"
                             "\"A\"=alsobad\n"
                             "\"hx\"=hex(1):41,00,42,00,\\\n   43,00\n"
                             "\"d1\"=dword:1ffffffff\n"
                             "\"d2\"=dword:  -1\n"
                             "\"nul\"=hex(1):41,00,00,00,42,00\n"
                             "\"odd\"=hex(1):41,00,42\n"
                             "\"esc\"=\"a\\qb\\x\\\"c\"\n"
                             "\"oct\"=\"\\101\\0B\"\n"
                             "\"unterm\"=\"abc\n"
                             "@ = \"default\"\n"
                             "\n[software\\\\TEST\\\\] 5\n"
                             "\"second\"=\"block\"\n";
    // No key list, so every key in the file is kept.
    RegistryFile registry(text);
    // Names sort in lower case, so "_u" (0x5F) comes before "A" (compared as 'a', 0x61). "a_" and
    // "A_" are one value: its first spelling, its last data. The expectations include: "hex:123,4"
    // reads as no bytes, "0x41" reads as a byte, and dword data over 32 bits or negative reads as
    // FF FF FF FF.
    const std::vector<Seen> expected = {
        {kSuccess, "", "default\0"s},
        {kSuccess, "_u", "u\0"s},
        {kSuccess, "A", ""},  // its second line was malformed: it stays, empty
        {kSuccess, "a_", "dup-second\0"s},
        {kSuccess, "b", "2\0"s},
        {kSuccess, "bad", ""},
        {kSuccess, "d1", "\xFF\xFF\xFF\xFF"},
        {kSuccess, "d2", "\xFF\xFF\xFF\xFF"},
        {kSuccess, "esc", "aqbx\"c\0"s},
        {kSuccess, "e\xE9", "e\x80" "A?\0"s},  // best fit for U+0100, '?' for U+263A
        {kSuccess, "h1", "\x01\x02\x03"},
        {kSuccess, "h2", ""},
        {kSuccess, "h3", "AB"},
        {kSuccess, "hx", "ABC"},
        {kSuccess, "lead", "lead\0"s},
        {kSuccess, "nul", "A\0B"s},
        {kSuccess, "oct", "A\0B\0"s},
        {kSuccess, "odd", "A"},
        {kSuccess, "raw", "r\0"s},  // a byte that is not UTF-8 is dropped
        {kSuccess, "s3", ""},
        {kSuccess, "second", "block\0"s},
        {kSuccess, "sp", "spaced\0"s},
        {kSuccess, "unterm", ""},
        {kSuccess, "u\xE9", "d\xE9?\0"s},
    };
    // The path is matched without regard to case.
    EXPECT_EQ(SeeKey(registry, "SOFTWARE\\test"), expected);
    EXPECT_EQ(SeeKey(registry, "Software\\Test\\"), expected) << "a trailing backslash names the same key";
}

// The 205-character name is cut to its first 199. That cut name is the same as the other value's
// name, so the query reads "exact199".
TEST(RegistryFile, ALongNameIsCutToTheCapacityAndReadUnderTheCutName) {
    const std::string n199(199, 'n');
    RegistryFile registry(std::string(kHeader) + "[Software\\\\Test]\n\"" + n199 + "nnnnnn\"=\"long\"\n\"" + n199 +
                          "\"=\"exact199\"\n");
    EXPECT_EQ(SeeKey(registry, "Software\\Test"),
              (std::vector<Seen>{{kSuccess, n199, "exact199\0"s}, {kMoreData, n199, "exact199\0"s}}));
}

// 16383 characters is the longest name loaded: the 16384-character value is absent. The one value
// left comes back cut to 199 characters, and that cut name finds no data.
TEST(RegistryFile, ANameLongerThanTheRegistryTakesIsNotLoaded) {
    RegistryFile registry(std::string(kHeader) + "[Software\\\\Test]\n\"" + std::string(16383, 'a') + "\"=\"max\"\n\"" +
                          std::string(16384, 'b') + "\"=\"over\"\n");
    const auto seen = SeeKey(registry, "Software\\Test");
    EXPECT_EQ(seen, (std::vector<Seen>{{kMoreData, std::string(199, 'a'), ""}}));
}

TEST(RegistryFile, AQueryByANameWithoutItsCharactersFindsNothing) {
    // Under Wine the name comes back as "vidc.?", which names no value.
    RegistryFile registry(std::string(kHeader) +
                          "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Drivers32]\n"
                          "\"vidc.\\x263a\"=\"smile.dll\"\n\"vidc.\\x20ac\"=\"euro.dll\"\n");
    // The euro sign becomes byte 0x80 and is found again by that name. U+263A has no code page
    // 1252 character, so the walk skips it and lists only euro.dll.
    CollectingSink sink;
    ListRegistryDrivers(registry, sink);
    EXPECT_EQ(sink.video, Items{"vidc.\x80 : euro.dll : "});
}

// Each text fails the header check: a wrong version, another format, no header line at all, or a
// blank before the header.
TEST(RegistryFile, FilesWineWouldNotLoadGiveNoKeys) {
    const std::string key = "[Software\\\\Test]\n\"a\"=\"1\"\n";
    for (const std::string& text : {"WINE REGISTRY Version 1\n" + key, "REGEDIT4\n" + key, key,
                                    " WINE REGISTRY Version 2\n" + key}) {
        RegistryFile registry(text);
        EXPECT_TRUE(SeeKey(registry, "Software\\Test").empty()) << text;
    }
    // An architecture that contradicts the first one ends the loading there.
    RegistryFile mixed(std::string(kHeader) + key + "[Software\\\\Other]\n\"b\"=\"2\"\n");
    EXPECT_EQ(SeeKey(mixed, "Software\\Other").size(), 1U);
    // The key read before the contradicting "#arch=win32" stays.
    RegistryFile stopped("WINE REGISTRY Version 2\n#arch=win64\n" + key + "\n#arch=win32\n");
    EXPECT_EQ(SeeKey(stopped, "Software\\Test").size(), 1U);
    // A contradiction before any key leaves the registry empty.
    RegistryFile stoppedEarly("WINE REGISTRY Version 2\n#arch=win64\n#arch=win32\n" + key);
    EXPECT_TRUE(SeeKey(stoppedEarly, "Software\\Test").empty());
}

// Hex data goes on over lines that end in a backslash, whatever the next line
// looks like; a value line outside any key is a line alone. Asking for some
// keys only reads the others' lines all the same, so it changes nothing of
// the keys asked for.
TEST(RegistryFile, ReadsTheLinesOfEveryKeyWhetherAskedForOrNot) {
    // The continuation after "outside" does not carry onto the "[Software\\First]" line, so First
    // is a key. The one after "h" takes in the "[Software\\Hidden]" line, so Hidden is never a
    // key.
    const std::string text = std::string(kHeader) +
                             "\"outside\"=hex:01,\\\n"
                             "[Software\\\\First]\n"
                             "\"a\"=\"1\"\n"
                             "[Software\\\\Other]\n"
                             "\"h\"=hex:01,\\\n"
                             "[Software\\\\Hidden]\n"
                             "\"w\"=\"2\"\n";
    RegistryFile whole(text);
    // Keys are given as paths under HKEY_LOCAL_MACHINE, with single backslashes.
    RegistryFile some(text, {"Software\\First", "Software\\Hidden"});
    for (RegistryFile* registry : {&whole, &some}) {
        EXPECT_EQ(SeeKey(*registry, "Software\\First").size(), 1U) << "a line after a value outside any key";
        EXPECT_TRUE(SeeKey(*registry, "Software\\Hidden").empty()) << "a line that continues hex data";
    }
}

// The expected lists show the walk's rules. The default value is left out. A description is found
// in drivers.desc whatever the file's case ("L3CODECA.ACM"), and is empty when none is found.
// hex(2) data reads as "wide.acm", str(7) data yields its first string, and dword 1 is listed as
// byte 0x01.
TEST(RegistryFile, ServesTheRegistryWalk) {
    RegistryFile registry(std::string(kHeader) +
                          "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Drivers32] 1797374399\n"
                          "@=\"default.dll\"\n"
                          "\"vidc.cvid\"=\"iccvid.dll\"\n"
                          "\"msacm.wide\"=hex(2):77,00,69,00,64,00,65,00,2e,00,61,00,63,00,6d,00,\\\n"
                          "  00,00\n"
                          "\"msacm.l3acm\"=\"l3codeca.acm\"\n"
                          "\"vidc.multi\"=str(7):\"one.dll\\0two.dll\\0\"\n"
                          "\"vidc.num\"=dword:00000001\n"
                          "\n[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\drivers.desc] 1797374399\n"
                          "\"iccvid.dll\"=\"Cinepak Codec by Radius\"\n"
                          "\"L3CODECA.ACM\"=\"MPEG Layer-3 Codec\"\n");
    CollectingSink sink;
    ListRegistryDrivers(registry, sink);
    EXPECT_EQ(sink.audio, (Items{"msacm.l3acm : l3codeca.acm : MPEG Layer-3 Codec", "msacm.wide : wide.acm : "}));
    EXPECT_EQ(sink.video, (Items{"vidc.cvid : iccvid.dll : Cinepak Codec by Radius", "vidc.multi : one.dll : ",
                                 "vidc.num : \x01 : "}));
}

// A section as the profile call delivers it into a buffer of 64 characters.
struct ProfileCase {
    const char* what;
    std::string file;
    // What ReadSection returns: the entries and their NULs, without the closing NUL.
    std::uint32_t count;
    std::string section;  // up to and including the closing NULs
};

// Each file was read by Wine's own GetPrivateProfileSectionA first; the
// expected answers are what Wine gave.
TEST(ProfileText, DeliversTheSectionAsWineDoes) {
    // In the first case the count is 28: "VIDC.A=a" and its NUL (9), "=x" (3, its blank key
    // dropped), "VIDC.B" (7) and "VIDC.C=c" (9). A character outside code page 1252 arrives as
    // '?', and each byte of malformed UTF-8 arrives as '?'.
    const ProfileCase cases[] = {
        {"comments and empty keys, blanks, lines without '=', the first section only",
         "[drivers32]\r\n; comment\r\nVIDC.A=a\r\n =x\r\nVIDC.B\r\n  VIDC.C  =  c  \r\n[drivers32]\r\nVIDC.D=d\r\n",
         28, "VIDC.A=a\0=x\0VIDC.B\0VIDC.C=c\0\0"s},
        {"a UTF-8 mark", "\xef\xbb\xbf[drivers32]\nVIDC.A=a\xc3\xa9\n", 10, "VIDC.A=a\xE9\0\0"s},
        {"CR line ends", "[drivers32]\rVIDC.A=a\rVIDC.B=b\r", 18, "VIDC.A=a\0VIDC.B=b\0\0"s},
        {"a header without ']' is a line; blanks inside the brackets do not count; code page bytes",
         "[drivers32\nVIDC.X=x\n[ drivers32 ]\nVIDC.A=a\xe9\x80\x81\n[other]\n", 12, "VIDC.A=a\xE9\x80\x81\0\0"s},
        {"UTF-16 with its mark", "\xff\xfe[\0d\0r\0i\0v\0e\0r\0s\0003\0002\0]\0\n\0V\0=\0\x3a\x26\n\0"s, 4,
         "V=?\0\0"s},
        {"UTF-16 big-endian", "\xfe\xff\0[\0d\0r\0i\0v\0e\0r\0s\0003\0002\0]\0\n\0V\0=\0x"s, 4, "V=x\0\0"s},
        {"a NUL byte ends a value; ^Z and tabs are blanks, U+00A0 is not",
         "[drivers32]\nVIDC.A=a\0b\nVIDC.B=\x1a b \x0b\nVIDC.C=\xa0" "c\xa0\n\x85VIDC.D=d\n"s, 39,
         "VIDC.A=a\0VIDC.B=b\0VIDC.C=\xA0" "c\xA0\0\x85VIDC.D=d\0\0"s},
        {"UTF-8 that is not well formed", "\xef\xbb\xbf[drivers32]\nA=1\xc3|\nB=2\xe2\x98|\nC=3\xff|\nD=4\xc0\xaf|\n", 25,
         "A=1?|\0B=2?|\0C=3?|\0D=4??|\0\0"s},
        {"more UTF-8 that is not well formed",
         "\xef\xbb\xbf[drivers32]\nE=5\xed\xa0\x80|\nF=6\xf0\x9f\x98\x80|\nG=7\xe2\x98\xba\xc3\xa9|\nH=8\xf4\x90\x80\x80|\n"
         "I=9\xe0\x80\x80|\n",
         36, "E=5??|\0F=6??|\0G=7?\xE9|\0H=8???|\0I=9??|\0\0"s},
        {"text after the header, a second empty key in a row, a sequence cut by the end",
         "\xef\xbb\xbf[drivers32] junk\nA=1\n=x\n=y\nB=2\n=z\nC=\xe2|", 18, "A=1\0=x\0B=2\0=z\0C=?\0\0"s},
        {"no such section", "[drivers]\nVIDC.A=a\n", 0, "\0\0"s},
        {"only comments", "[drivers32]\n;VIDC.A=a\n  ; b\n", 0, "\0\0"s},
        {"an empty file", "", 0, "\0\0"s},
    };
    // A fresh buffer each time. Only the expected prefix is compared, as 64 characters is more
    // than any case needs.
    for (const ProfileCase& c : cases) {
        ProfileText profile(c.file);
        std::string buffer(64, ' ');
        EXPECT_EQ(profile.ReadSection(buffer.data(), 64), c.count) << c.what;
        EXPECT_EQ(buffer.substr(0, c.section.size()), c.section) << c.what;
    }
}

// The whole section is 30 characters and fits only when the buffer is larger. A buffer of exactly
// 30 is cut too, as the header's "only just fits" says. For size 10 the buffer holds "VIDC.A=1"
// and two NULs, and the count is 8.
TEST(ProfileText, ASectionThatDoesNotFitIsCutAndNeverWrittenPastTheBuffer) {
    // What Wine gave for these 30 characters (with the closing NUL) in
    // buffers of 10 to 32 characters.
    ProfileText profile("[drivers32]\nVIDC.A=1234567890\nVIDC.B=abc\n");
    const std::string whole = "VIDC.A=1234567890\0VIDC.B=abc\0\0"s;
    for (std::uint32_t size = 3; size <= 40; ++size) {
        // The 16 '#' after the buffer show any write past it.
        std::string buffer(size + 16, '#');
        const std::uint32_t count = profile.ReadSection(buffer.data(), size);
        const bool fits = whole.size() < size;
        EXPECT_EQ(count, fits ? whole.size() - 1 : size - 2) << size;
        const std::string expected = fits ? whole : whole.substr(0, size - 2) + "\0\0"s;
        EXPECT_EQ(buffer.substr(0, expected.size()), expected) << size;
        EXPECT_EQ(buffer.substr(size), std::string(16, '#')) << "written past a buffer of " << size;
    }
}

// "VIDC.a=" plus 1015 characters is 1022, then its NUL, then the closing NUL: 1024, exactly the
// buffer. So the section is cut to 1022 characters.
TEST(ProfileText, LinesThatJustFillTheBufferNeverOverrunIt) {
    // 1023 characters of lines, then one more line: once made the copy write
    // far past the buffer.
    ProfileText profile("[drivers32]\nVIDC.a=" + std::string(1015, 'x') + "\nVIDC.b=c\n");
    std::string buffer(1024 + 64, '#');
    EXPECT_EQ(profile.ReadSection(buffer.data(), 1024), 1022U);
    EXPECT_EQ(buffer.substr(1024), std::string(64, '#'));

    CollectingSink sink;
    EXPECT_TRUE(ListIniDrivers(profile, sink));
    // Both lines are listed, the first value shown as its first 100 characters.
    EXPECT_EQ(sink.video, (Items{"VIDC.a : " + std::string(100, 'x'), "VIDC.b : c"}));
}

}  // namespace
}  // namespace vellorin::inventory

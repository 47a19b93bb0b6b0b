/*
 * Checks the driver walks against in-memory fakes. FakeRegistry maps key names to ordered
 * name/data values, counts opens, closes and enumerations, and can be told to fail chosen
 * enumeration answers. FakeProfile holds a section's lines and records each buffer size it is
 * asked to fill. CollectingSink keeps audio and video items in arrival order, so every expectation
 * checks order as well as content. Table-driven tests run each row on a fresh registry and sink,
 * and SCOPED_TRACE names the row that failed.
 */
#include "inventory/inventory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_inventory.h"

namespace vellorin::inventory {
namespace {

using testing::CollectingSink;
using testing::FakeProfile;
using testing::FakeRegistry;
using testing::FakeValue;
using Items = std::vector<std::string>;

// String copies of the two key names, so they can index the fake registry's keys map.
const std::string kDrivers(kDriversKey);
const std::string kDescriptions(kDescriptionsKey);

// Builds a string with embedded NULs: Bytes("abcd32.dll\0", 11) holds 11 bytes ending in a NUL,
// where the const char* constructor alone would stop before it.
std::string Bytes(const char* text, std::size_t size) { return std::string(text, size); }

// One table row: the values placed under the drivers key and under the descriptions key, and the
// items the sink must then hold.
struct RegistryCase {
    const char* what;
    std::vector<FakeValue> drivers;
    std::vector<FakeValue> descriptions;
    Items audio;
    Items video;
};

// The registry's drivers come first, then the section's; the answer is the
// section's, whatever the registry holds.
TEST(ListInstalledDrivers, ListsTheRegistryThenTheSection) {
    // No descriptions key is set here, so each registry item ends in an empty description.
    FakeRegistry registry;
    registry.keys[kDrivers] = {{"vidc.reg", "reg.dll"}, {"msacm.reg", "reg.acm"}};
    for (const bool withSection : {true, false}) {
        FakeProfile profile = withSection ? FakeProfile({"VIDC.INI=ini.dll", "MSACM.INI=ini.acm"}) : FakeProfile::Missing();
        CollectingSink sink;
        EXPECT_EQ(ListInstalledDrivers(registry, profile, sink), withSection);
        EXPECT_EQ(sink.video, withSection ? Items({"vidc.reg : reg.dll : ", "VIDC.INI : ini.dll"})
                                          : Items({"vidc.reg : reg.dll : "}));
        EXPECT_EQ(sink.audio, withSection ? Items({"msacm.reg : reg.acm : ", "MSACM.INI : ini.acm"})
                                          : Items({"msacm.reg : reg.acm : "}));
    }
}

TEST(ListRegistryDrivers, ListsDriversByTheirNames) {
    // This is 300 characters, longer than the 200-character name capacity. Data is sized by a
    // first query, so it is not cut.
    const std::string longData = std::string(296, 'x') + ".dll";
    const RegistryCase cases[] = {
        {"a video driver with its description",
         {{"vidc.abcd", Bytes("abcd32.dll\0", 11)}},
         {{"abcd32.dll", Bytes("Abcd codec\0", 11)}},
         {},
         {"vidc.abcd : abcd32.dll : Abcd codec"}},
        {"no description: the item ends in the separator",
         {{"vidc.abcd", Bytes("abcd32.dll\0", 11)}},
         {},
         {},
         {"vidc.abcd : abcd32.dll : "}},
        {"audio drivers, also one named exactly msacm; a name shorter than the prefix is not",
         {{"msacm.abcd", "abcd.acm"}, {"msacm", "plain.acm"}, {"msac", "short.acm"}, {"vid", "v.dll"}},
         {},
         {"msacm.abcd : abcd.acm : ", "msacm : plain.acm : "},
         {}},
        {"prefixes are case-sensitive",
         {{"VIDC.abcd", "a.dll"}, {"Vidc.abcd", "b.dll"}, {"MSACM.abcd", "c.acm"}, {"msAcm.x", "d.acm"},
          {"wavemapper", "msacm32.drv"}},
         {},
         {},
         {}},
        {"empty data is not listed; the unnamed default value never is",
         {{"vidc.empty", ""}, {"vidc.nul", Bytes("\0rest", 5)}, {"", "default.dll"}},
         {},
         {},
         {}},
        {"data is cut at its first NUL, and the description looked up under the cut text",
         {{"vidc.cut", Bytes("abcd32.dll\0junk", 15)}},
         {{"abcd32.dll", Bytes("Abcd\0codec", 10)}},
         {},
         {"vidc.cut : abcd32.dll : Abcd"}},
        {"data without a NUL and data longer than 200 bytes are taken whole",
         {{"vidc.whole", "abcd32.dll"}, {"vidc.long", longData}},
         {},
         {},
         {"vidc.whole : abcd32.dll : ", "vidc.long : " + longData + " : "}},
        {"nothing is trimmed; video keeps the enumeration order",
         {{"vidc.b ", " b.dll "}, {"vidc.a", "a.dll"}, {"vidc.b ", " b.dll "}},
         {{" b.dll ", " B "}},
         {},
         {"vidc.b  :  b.dll  :  B ", "vidc.a : a.dll : ", "vidc.b  :  b.dll  :  B "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRegistry registry;
        // Both keys are created for every row, even rows with no values, unlike
        // MissingKeysAddNothingOrNoDescription.
        registry.keys[kDrivers] = c.drivers;
        registry.keys[kDescriptions] = c.descriptions;
        CollectingSink sink;
        ListRegistryDrivers(registry, sink);
        EXPECT_EQ(sink.audio, c.audio);
        EXPECT_EQ(sink.video, c.video);
        // Each OpenedKey closes its key when its scope ends. That includes the descriptions key,
        // which is opened once per value with a name and data.
        EXPECT_EQ(registry.opens, registry.closes) << "every key opened is closed";
    }
}

TEST(ListRegistryDrivers, LooksUpADescriptionForEveryValueWithNameAndData) {
    FakeRegistry registry;
    registry.keys[kDrivers] = {{"vidc.a", "a.dll"}, {"other", "o.dll"}, {"msacm.b", ""}, {"", "d.dll"}};
    registry.keys[kDescriptions] = {};
    CollectingSink sink;
    ListRegistryDrivers(registry, sink);
    // Only vidc.a and other have both a name and data, so only they reach the description lookup,
    // which runs before the vidc and msacm prefix tests. msacm.b has empty data and the unnamed
    // value is skipped.
    EXPECT_EQ(registry.opensByKey[kDescriptions], 2);
    EXPECT_EQ(registry.opens, registry.closes);
}

TEST(ListRegistryDrivers, MissingKeysAddNothingOrNoDescription) {
    FakeRegistry noKeys;
    CollectingSink sink;
    ListRegistryDrivers(noKeys, sink);
    EXPECT_TRUE(sink.audio.empty() && sink.video.empty());
    // OpenKey fails on the missing drivers key, so the walk returns before any enumeration.
    EXPECT_EQ(noKeys.enumerations, 0U);

    FakeRegistry noDescriptions;
    noDescriptions.keys[kDrivers] = {{"msacm.x", "x.acm"}};
    ListRegistryDrivers(noDescriptions, sink);
    EXPECT_EQ(sink.audio, Items{"msacm.x : x.acm : "});
    EXPECT_EQ(noDescriptions.opens, noDescriptions.closes);
}

TEST(ListRegistryDrivers, FailedEnumerationsAreSkippedAndTheWalkGoesOn) {
    FakeRegistry registry;
    registry.keys[kDrivers] = {{"vidc.a", "a.dll"}, {"vidc.b", "b.dll"}, {"vidc.c", "c.dll"},
                               {std::string(199, 'v'), "long.dll"}, {"vidc" + std::string(196, 'x'), "x"}};
    // The 199 v's get a vidc prefix, so the name that just fits is one the walk lists as video.
    registry.keys[kDrivers][3].name.replace(0, 4, "vidc");
    registry.enumAnswers[1] = 5;  // access denied at one index
    CollectingSink sink;
    // Index 1 fails and is skipped, and the success at index 2 resets the failure count. Index 4's
    // 200-character name does not fit and is not listed.
    ListRegistryDrivers(registry, sink);
    // The name of 199 characters fits the capacity of 200; one of 200 does not.
    EXPECT_EQ(sink.video, (Items{"vidc.a : a.dll : ", "vidc.c : c.dll : ",
                                 registry.keys[kDrivers][3].name + " : long.dll : "}));
}

TEST(ListRegistryDrivers, EndsWhenEveryIndexFails) {
    FakeRegistry registry;
    registry.keys[kDrivers] = {{"vidc.a", "a.dll"}, {"vidc.b", "b.dll"}};
    // Every index from 1 on fails, so the walk stops after 16 failures in a row instead of running
    // on toward INT32_MAX. The bound of 100 only checks that it stopped early.
    registry.failFrom = 1;
    CollectingSink sink;
    ListRegistryDrivers(registry, sink);
    EXPECT_EQ(sink.video, Items{"vidc.a : a.dll : "});
    EXPECT_LT(registry.enumerations, 100U);
    EXPECT_EQ(registry.opens, registry.closes);
}

struct IniCase {
    const char* what;
    std::vector<std::string> lines;
    Items audio;
    Items video;
};

TEST(ListIniDrivers, ListsEntriesByTheirKeys) {
    const std::string value150(150, 'v');
    const IniCase cases[] = {
        {"one of each", {"VIDC.ABCD=abcd32.dll", "MSACM.ABCD=abcd.acm"}, {"MSACM.ABCD : abcd.acm"},
         {"VIDC.ABCD : abcd32.dll"}},
        {"prefixes are case-sensitive", {"vidc.abcd=abcd32.dll", "Msacm.x=y", "wave=x.drv"}, {}, {}},
        {"an entry without = adds nothing, and the next is still listed",
         {"VIDC.ABCD", "VIDC.NEXT=n.dll"}, {}, {"VIDC.NEXT : n.dll"}},
        {"an empty value", {"VIDC.ABCD="}, {}, {"VIDC.ABCD : "}},
        {"a value is cut to 100 characters, the key never",
         {"VIDC." + std::string(120, 'K') + "=" + value150}, {},
         {"VIDC." + std::string(120, 'K') + " : " + value150.substr(0, 100)}},
        {"the key ends at the first =", {"VIDC.A=B=C"}, {}, {"VIDC.A : B=C"}},
        {"blanks beside = stay", {"VIDC.A = a.dll "}, {}, {"VIDC.A  :  a.dll "}},
        {"section order, duplicates kept", {"VIDC.B=b", "VIDC.A=a", "VIDC.B=b"}, {},
         {"VIDC.B : b", "VIDC.A : a", "VIDC.B : b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProfile profile(c.lines);
        CollectingSink sink;
        // Every row has at least one line, so the section counts as present even when nothing is
        // listed from it.
        EXPECT_TRUE(ListIniDrivers(profile, sink));
        EXPECT_EQ(sink.audio, c.audio);
        EXPECT_EQ(sink.video, c.video);
    }
}

TEST(ListIniDrivers, AMissingOrEmptySectionYieldsNothing) {
    CollectingSink sink;
    FakeProfile missing = FakeProfile::Missing();
    EXPECT_FALSE(ListIniDrivers(missing, sink));
    FakeProfile empty(std::vector<std::string>{});
    EXPECT_FALSE(ListIniDrivers(empty, sink));
    EXPECT_TRUE(sink.audio.empty() && sink.video.empty());
}

TEST(ListIniDrivers, ASectionLongerThanTheBufferIsReadWhole) {
    // Entries of 36 characters and a NUL: the first 1024 characters end in the
    // middle of the 28th; the walk asks again with more room and lists all 40.
    std::vector<std::string> lines;
    // Numbering from 10 keeps every key at two digits, so each entry is 6 + 2 + 1 + 27 = 36
    // characters.
    for (int i = 0; i < 40; ++i) lines.push_back("VIDC.E" + std::to_string(10 + i) + "=" + std::string(27, 'd'));
    FakeProfile profile(lines);
    CollectingSink sink;
    EXPECT_TRUE(ListIniDrivers(profile, sink));
    ASSERT_EQ(sink.video.size(), 40U);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(sink.video[i], "VIDC.E" + std::to_string(10 + i) + " : " + std::string(27, 'd'));
    // The first read is cut, so the size doubles. The 2048 characters hold all 40 × 37 = 1480, so
    // no third read follows.
    EXPECT_EQ(profile.sizes, (std::vector<std::uint32_t>{1024, 2048}));
}

TEST(ListIniDrivers, ASectionThatJustFitsIsReadAgainToMakeSure) {
    // 1023 characters with the closing NUL: the platform answers 1022 as it
    // does for a cut section, and the second read shows nothing was lost.
    FakeProfile profile({"VIDC.A=" + std::string(1013, 'x'), "VIDC.B=c"});
    CollectingSink sink;
    EXPECT_TRUE(ListIniDrivers(profile, sink));
    // The first value's 1013 characters show only as their first 100.
    EXPECT_EQ(sink.video, (Items{"VIDC.A : " + std::string(100, 'x'), "VIDC.B : c"}));
    EXPECT_EQ(profile.sizes, (std::vector<std::uint32_t>{1024, 2048}));
}

TEST(ListIniDrivers, APlatformThatAlwaysSaysCutStopsTheReadsAtABound) {
    FakeProfile endless(std::string("VIDC.A=a\0\0", 10), 0);
    // The data ends in two NULs, but alwaysCut makes every read look cut, so only the bound on
    // doubling ends the reads.
    endless.alwaysCut = true;
    CollectingSink sink;
    EXPECT_TRUE(ListIniDrivers(endless, sink));
    EXPECT_EQ(sink.video, Items{"VIDC.A : a"});
    ASSERT_FALSE(endless.sizes.empty());
    // Sizes from 2^10 to 2^26, doubling each time, make 17 reads. The entry is still listed
    // exactly once.
    EXPECT_EQ(endless.sizes.size(), 17U) << "1024 doubled up to 64 Mi characters";
}

TEST(ListIniDrivers, ABufferWithoutTwoNulsInARowGivesNoEntries) {
    // The 1024 bytes have one NUL after the first entry and never two in a row, so no section end
    // is found and nothing is listed, yet the answer is true.
    FakeProfile broken(std::string(1024, 'V').replace(0, 11, std::string("VIDC.A=a\0VI", 11)), 1000);
    CollectingSink sink;
    EXPECT_TRUE(ListIniDrivers(broken, sink));
    EXPECT_TRUE(sink.video.empty());
}

}  // namespace
}  // namespace vellorin::inventory

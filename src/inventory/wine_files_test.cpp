#include "inventory/wine_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_inventory.h"

namespace vellorin::inventory {
namespace {

using testing::CollectingSink;
using Items = std::vector<std::string>;
using namespace std::string_literals;

// Shaped like the registry file of a real prefix.
constexpr std::string_view kSystemReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32] 1797374399
#time=1dd8ce53741621a
@="default.dll"
"msacm.l3acm"="l3codeca.acm"
"msacm.wide"=hex(2):77,00,69,00,64,00,65,00,2e,00,61,00,63,00,6d,00,\
  00,00
"vidc.cvid"="iccvid.dll"
"vidc.esc"="a\\b \"q\" \x263a \xe9\t.dll"
"vidc.multi"=str(7):"one.dll\0two.dll\0"
"vidc.bin"=hex:62,69,6e,\
  2e,64,6c,6c
"vidc.num"=dword:00000001

[Software\\Microsoft\\Windows NT\\CurrentVersion\\drivers.desc] 1797374399
"iccvid.dll"="Cinepak Codec by Radius"
"L3CODECA.ACM"="MPEG Layer-3 Codec"
)";

TEST(RegistryFile, ReadsKeysAndValuesInWinesFormat) {
    RegistryFile registry(kSystemReg);
    const auto* values = registry.Values("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers32");
    ASSERT_NE(values, nullptr) << "key names do not depend on case";
    struct Expected {
        std::string name;
        std::uint32_t type;
        std::string data;
    };
    const Expected expected[] = {
        {"", 1, "default.dll\0"s},
        {"msacm.l3acm", 1, "l3codeca.acm\0"s},
        {"msacm.wide", 2, "wide.acm\0"s},
        {"vidc.cvid", 1, "iccvid.dll\0"s},
        {"vidc.esc", 1, "a\\b \"q\" ? \xe9\t.dll\0"s},
        {"vidc.multi", 7, "one.dll\0two.dll\0\0"s},
        {"vidc.bin", 3, "bin.dll"},
        {"vidc.num", 4, "\x01\0\0\0"s},
    };
    ASSERT_EQ(values->size(), std::size(expected));
    for (std::size_t i = 0; i < values->size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ((*values)[i].name, expected[i].name);
        EXPECT_EQ((*values)[i].type, expected[i].type);
        EXPECT_EQ((*values)[i].data, expected[i].data);
    }
}

TEST(RegistryFile, ServesTheRegistryWalk) {
    RegistryFile registry(kSystemReg);
    CollectingSink sink;
    ListRegistryDrivers(registry, sink);
    EXPECT_EQ(sink.audio, (Items{"msacm.l3acm : l3codeca.acm : MPEG Layer-3 Codec", "msacm.wide : wide.acm : "}));
    EXPECT_EQ(sink.video, (Items{"vidc.cvid : iccvid.dll : Cinepak Codec by Radius",
                                 "vidc.esc : a\\b \"q\" ? \xe9\t.dll : ", "vidc.multi : one.dll : ",
                                 "vidc.bin : bin.dll : ", "vidc.num : \x01 : "}));

    RegistryFile empty("WINE REGISTRY Version 2\n");
    CollectingSink nothing;
    ListRegistryDrivers(empty, nothing);
    EXPECT_TRUE(nothing.audio.empty() && nothing.video.empty());
}

TEST(ProfileText, DeliversTheDriversSectionAsTheProfileCallDoes) {
    ProfileText profile(
        "[mci]\r\nVIDC.MCI=no\r\n[Drivers32]\r\nmsacm.imaadpcm=imaadp32.acm\r\n  VIDC.A = a.dll  \r\n"
        "; VIDC.COMMENT=c\r\n\r\nMSACM.B=b.acm\r\nVIDC.NOVALUE\r\n[other]\r\nVIDC.O=o\r\n");
    char buffer[64];
    const std::uint32_t count = profile.ReadSection(buffer, sizeof buffer);
    const std::string expected = "msacm.imaadpcm=imaadp32.acm\0VIDC.A=a.dll\0; VIDC.COMMENT=c\0MSACM.B=b.acm\0"s;
    ASSERT_EQ(count, 62U) << "cut to fit, two NULs at the end";
    EXPECT_EQ(std::string(buffer, 64), expected.substr(0, 62) + "\0\0"s);

    CollectingSink sink;
    EXPECT_TRUE(ListIniDrivers(profile, sink));
    EXPECT_EQ(sink.video, Items{"VIDC.A : a.dll"});
    EXPECT_EQ(sink.audio, Items{"MSACM.B : b.acm"});

    for (const char* text : {"", "[boot]\nVIDC.A=a\n", "[drivers32]\n\n"}) {
        ProfileText missing(text);
        CollectingSink none;
        EXPECT_FALSE(ListIniDrivers(missing, none)) << text;
    }
}

}  // namespace
}  // namespace vellorin::inventory

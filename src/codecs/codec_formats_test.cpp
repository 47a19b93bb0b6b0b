// The format table: keys as the lookups need them, and the lookup exact.
#include "codecs/codec_formats.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace vellorin {
namespace {

using namespace std::string_literals;

TEST(FormatTable, EveryKeyIsUniqueAndOfItsSize) {
    std::set<std::string_view> codes;
    for (const auto& row : VideoFormatTable()) {
        EXPECT_EQ(row.code.size(), 4U) << row.code;
        EXPECT_TRUE(codes.insert(row.code).second) << "twice: " << row.code;
        EXPECT_FALSE(row.format.empty()) << row.code;
    }
    std::set<std::uint16_t> tags;
    for (const auto& row : AudioFormatTable()) {
        EXPECT_TRUE(tags.insert(row.tag).second) << "twice: " << row.tag;
        EXPECT_FALSE(row.format.empty()) << row.tag;
    }
    std::set<std::string_view> guids;
    for (const auto& row : GuidFormatTable()) {
        EXPECT_TRUE(guids.insert(row.guid).second) << "twice: " << row.guid;
        ASSERT_EQ(row.guid.size(), 38U) << row.guid;
        for (std::size_t i = 1; i < 37; ++i) {
            const char c = row.guid[i];
            const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
            EXPECT_TRUE(dash ? c == '-' : (std::isdigit(c) || (c >= 'A' && c <= 'F'))) << row.guid;
        }
    }
    // Spellings of one code that differ in case alone are of one family, so
    // that a spelling the table lacks has one answer.
    const auto folded = [](std::string_view code) {
        std::string upper(code);
        for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        return upper;
    };
    for (const auto& a : VideoFormatTable()) {
        for (const auto& b : VideoFormatTable()) {
            if (folded(a.code) == folded(b.code)) {
                EXPECT_EQ(a.format, b.format) << a.code << " " << b.code;
            }
        }
    }
    // Tags without a family of their own: unknown, and extensible (its SubFormat's).
    EXPECT_FALSE(tags.contains(0x0000));
    EXPECT_FALSE(tags.contains(0xFFFE));
}

// A code is looked up as it stands, then with the letters a-z taken as A-Z
// (as decoders find their codec); no other byte is taken for another.
TEST(FormatTable, LooksUpCodesExactlyThenWithoutRegardToCase) {
    const struct {
        std::string code;
        std::optional<std::string_view> format;
    } video[] = {
        {"XVID", "MPEG-4 Visual"}, {"xvid", "MPEG-4 Visual"}, {"DIV3", "Microsoft MPEG-4 v3"},
        {"avc1", "H.264"}, {"HEVC", "HEVC"}, {"VP90", "VP9"}, {"AV01", "AV1"}, {"\0\0\0\0"s, "Uncompressed"},
        {"\0\0\0\1"s, std::nullopt}, {"dvsd", "DV"}, {"DVR ", "MPEG-2 Video"}, {"DVR\0"s, std::nullopt},
        {"MPG", std::nullopt}, {"", std::nullopt}, {"XVIDX", std::nullopt}, {"xvid1", std::nullopt},
        // Spellings the table does not hold as they stand
        {"xViD", "MPEG-4 Visual"}, {"Xvid", "MPEG-4 Visual"}, {"Dx50", "MPEG-4 Visual"}, {"vp80", "VP8"},
        {"Mjpg", "Motion JPEG"}, {"hfyu", "Huffyuv"}, {"ffv1", "FFV1"}, {"RAW ", "Uncompressed"},
        {"dvr ", "MPEG-2 Video"}, {"q1.0", "QPEG"},
        // Bytes that are not letters are never folded: not blanks into NULs,
        // nor '@' into '`', nor accented letters.
        {"    ", std::nullopt}, {"!   ", std::nullopt}, {"DVR\x80"s, std::nullopt}, {"XVI\xC4"s, std::nullopt},
        {"Q1\x0E" "0"s, std::nullopt},
        // Codes that had no family
        {"MP41", "Microsoft MPEG-4 v1"}, {"RV40", "RealVideo 4"}, {"RGB2", "Uncompressed"}, {"AVS2", "AVS2"},
        {"CAVS", "AVS"}, {"DXSB", "XSUB"}, {"FLV4", "VP6"},
    };
    for (const auto& c : video) EXPECT_EQ(VideoFormat(c.code), c.format) << c.code;
    EXPECT_EQ(AudioFormat(0x0001), "PCM");
    EXPECT_EQ(AudioFormat(0x0055), "MPEG Audio Layer 3");
    EXPECT_EQ(AudioFormat(0x2000), "AC-3");
    EXPECT_EQ(AudioFormat(0x00FF), "AAC");
    EXPECT_EQ(AudioFormat(0x0161), "WMA");
    EXPECT_EQ(AudioFormat(0x0000), std::nullopt);
    EXPECT_EQ(AudioFormat(0xFFFE), std::nullopt);
    EXPECT_EQ(AudioFormat(0x5500), std::nullopt);
    EXPECT_EQ(AudioFormat(0x0166), "XMA2");
    EXPECT_EQ(AudioFormat(0x2048), "Sonic");
    EXPECT_EQ(AudioFormat(0x6C75), "mu-law");
    EXPECT_EQ(SubFormatFormat("{38FAC13A-1D81-6143-A40D-CE53CA607CD1}"), "DFPWM");
    EXPECT_EQ(SubFormatFormat("{A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}"), "E-AC-3");
    EXPECT_EQ(SubFormatFormat("{a7fb87af-2d02-42fb-a4d4-05cd93843bdd}"), std::nullopt) << "as the stream gives it";
}

}  // namespace
}  // namespace vellorin

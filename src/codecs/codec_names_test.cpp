#include "codecs/codec_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vellorin {
namespace {

using namespace std::string_literals;

struct NameCase {
    std::string code;
    std::string expected;
};

class VideoCodecNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(VideoCodecNameTest, NamesTheCode) {
    const auto name = VideoCodecName(GetParam().code);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoCodecNameTest,
    testing::Values(
        NameCase{"DIVX", "Open DivX;-) Codec"}, NameCase{"DX50", "DivX 5.0"},
        // Case matters: these differ only in case and have different names.
        NameCase{"div3", "DivX;-) 3"}, NameCase{"DIV3", "DivX;-) MPEG-4 3 ( Low Motion )"},
        NameCase{"mJPG", "Motion JPEG including Huffman Tables"}, NameCase{"MJPG", "Motion JPEG DIB"},
        NameCase{"tmot", "TrueMotion Video Compression"}, NameCase{"TMOT", "TrueMotion S"},
        // Every key of a row with several keys.
        NameCase{"3IVX", "3ivx"}, NameCase{"3IV2", "3ivx"}, NameCase{"vp31", "On2 OpenSource VP-3"},
        NameCase{"VP30", "On2 OpenSource VP-3"}, NameCase{"RVx ", "Intel RDX"},
        NameCase{"RVX ", "Intel RDX"}, NameCase{"RVC ", "Intel RDX"}, NameCase{"wham", "Microsoft Video 1"},
        NameCase{"dvcp", "DV Codec( MainConcept ) or Sony Digital Video"},
        NameCase{"DVSD", "DV Codec( MainConcept ) or Sony Digital Video"},
        NameCase{"qpeq", "QPEG 1.1 Format Video"}, NameCase{"QPEG", "QPEG 1.1 Format Video"},
        // Trailing blank is part of the key.
        NameCase{"IAN ", "Intel RDX / Indeo4 Codec"},
        // The first of the two STVA entries answers.
        NameCase{"STVA", "ST CMOS Imager Data ( Bayer )"},
        NameCase{"SMSC", "Radius - proprietary ( SMSD )"}, NameCase{"SMSD", "Radius - proprietary ( SMSC )"},
        NameCase{"I263", "I263"}, NameCase{"YUV9", "YUV9"},
        // Names are shown exactly as written, spelling and blanks included.
        NameCase{"IJPG", "Intergrapg JPEG"}, NameCase{"YVYU", "YVYU 4:2:2 byte odering"},
        NameCase{"VIXL", "Video XL ( Miro Computer Products AG  )"},
        NameCase{"YC12", "Inteel YUV12 Codec"}, NameCase{"ZPEG", "Metheus Video Zipper"},
        // Four zero bytes mark uncompressed frames.
        NameCase{"\0\0\0\0"s, "raw"},
        // Anything else comes back after the prefix, byte for byte.
        NameCase{"vids", "Unknown FourCC : vids"}, NameCase{"IAN\0"s, "Unknown FourCC : IAN\0"s},
        NameCase{"\0\0\0A"s, "Unknown FourCC : \0\0\0A"s}, NameCase{"A\0\0\0"s, "Unknown FourCC : A\0\0\0"s},
        NameCase{"\xFF\x01\x7F\x80"s, "Unknown FourCC : \xFF\x01\x7F\x80"s},
        NameCase{"divx", "Unknown FourCC : divx"},
        // A key that is not four characters long can never match.
        NameCase{"MNTN1", "Unknown FourCC : MNTN1"}));

TEST(VideoCodecName, FailsForCodesShorterThanFourBytes) {
    for (const std::string& code : {""s, "A"s, "DIV"s, "\0\0\0"s}) {
        EXPECT_FALSE(VideoCodecName(code).has_value()) << code.size() << " bytes";
    }
}

class AudioCodecNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(AudioCodecNameTest, NamesTheTagBytes) {
    const auto name = AudioCodecName(GetParam().code);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioCodecNameTest,
    testing::Values(
        // Low byte first.
        NameCase{"\x55\x00"s, "MPEG Layer-3"}, NameCase{"\x00\x55"s, "Unknown Audio Sign : 21760"},
        // Tag 0 is a row of the table, not the fall-back.
        NameCase{"\0\0"s, "Unknown"}, NameCase{"\x01\x00"s, "PCM"},
        NameCase{"\x60\x01"s, "DivX WMA"}, NameCase{"\x61\x01"s, "DivX WMA"},
        NameCase{"\x00\x20"s, "DVM or AC3"}, NameCase{"\x01\x20"s, "Unknown Audio Sign : 8193"},
        // The top of the range is unsigned.
        NameCase{"\xFE\xFF"s, "OggVorbis Audio Decoder"}, NameCase{"\xFF\xFF"s, "Unknown Audio Sign : 65535"},
        NameCase{"\x00\x80"s, "Unknown Audio Sign : 32768"},
        // Gaps in the table.
        NameCase{"\x08\x00"s, "Unknown Audio Sign : 8"}, NameCase{"\x54\x00"s, "Unknown Audio Sign : 84"},
        NameCase{"\x98\x00"s, "Phillops LPCBB"}, NameCase{"\x21\x00"s, "Speech Compession's Sonarc"},
        // Bytes after the second are not read.
        NameCase{"\x55\x00\x01"s, "MPEG Layer-3"}, NameCase{"\x01\x00PCM"s, "PCM"}));

TEST(AudioCodecName, FailsForFewerThanTwoBytes) {
    EXPECT_FALSE(AudioCodecName("").has_value());
    EXPECT_FALSE(AudioCodecName("\x55").has_value());
}

TEST(AudioTagName, NamesExactlyTheTableTagsAndFallsBackInDecimalForTheRest) {
    int named = 0;
    for (unsigned tag = 0; tag <= 0xFFFF; ++tag) {
        const std::string name = AudioTagName(static_cast<std::uint16_t>(tag));
        const std::string fallback = std::string(kUnknownAudioPrefix) + std::to_string(tag);
        if (name != fallback) {
            ++named;
            ASSERT_FALSE(name.empty()) << tag;
            ASSERT_NE(name.rfind(kUnknownAudioPrefix, 0), 0u) << tag;
        }
    }
    EXPECT_EQ(named, 108);
}

}  // namespace
}  // namespace vellorin

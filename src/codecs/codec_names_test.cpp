/*
 * Checks the display names that VideoCodecName, AudioCodecName and AudioTagName give for AVI
 * stream codes against fixed cases and against whole ranges of input. Parameterised suites feed
 * NameCase rows through each lookup. The video sweep takes every key of a hand-kept list and flips
 * the case of its letters to show that matching is exact. The audio sweep walks every 16-bit tag
 * and counts which ones get a table name rather than the decimal fall-back.
 */
#include "codecs/codec_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vellorin {
namespace {

using namespace std::string_literals;

// code holds raw bytes, so the cases use s-suffixed literals to keep embedded NULs that a plain
// char pointer would cut short; the video and audio suites share this row type.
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

// The case pairs and shared keys show that lookup compares the four bytes exactly. Any code that
// misses, even one differing from a key only in case or length, comes back whole after
// kUnknownVideoPrefix.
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
        // STVA names the Bayer format; no other name answers for it.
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
        NameCase{"MNTN1", "Unknown FourCC : MNTN1"}, NameCase{"DVSD1", "Unknown FourCC : DVSD1"}));

// "\0\0\0" would pack through PackedCode's NUL padding to the same number as the raw code
// "\0\0\0\0". It must still give no value, so the length check has to come before any table
// search.
TEST(VideoCodecName, FailsForCodesShorterThanFourBytes) {
    for (const std::string& code : {""s, "A"s, "DIV"s, "\0\0\0"s}) {
        EXPECT_FALSE(VideoCodecName(code).has_value()) << code.size() << " bytes";
    }
}

// Every four-character key of the video table, as the table lists them.
const std::vector<std::string> kVideoKeys = {
        "3IVX", "3IV1", "3IV2", "AASC", "AEMI", "AFLI", "AFLC", "AMPG", "ANIM", "AP41", "ASV1", "ASV2", "ASVX",
        "AUR2", "AURA", "BINK", "BT20", "BTCV", "BW10", "CC12", "CDVC", "CFCC", "CGDI", "CHAM", "CJPG", "CLJR",
        "CMYK", "CPLA", "CRAM", "CVID", "CWLT", "CYUV", "D261", "D263", "div3", "DIV3", "DIV4", "DIVX", "DMB1",
        "DUCK", "DVE2", "dvcp", "DVSD", "DVX1", "DVX2", "DVX3", "DX50", "DXT1", "DXT2", "DXT3", "DXT4", "DXT5",
        "DXTC", "ESCP", "ETV1", "ETV2", "ETVC", "FLIC", "FLJP", "FRWA", "FRWD", "FVF1", "GLZW", "GPEG", "GWLT",
        "H260", "H261", "H262", "H263", "H264", "H265", "H266", "H267", "H268", "H269", "HFYU", "HMCR", "I263",
        "I420", "IAN ", "ICLB", "IGOR", "IJPG", "ILVC", "ILVR", "IPDV", "IR21", "IRAW", "IV30", "IV31", "IV32",
        "IV33", "IV34", "IV35", "IV36", "IV37", "IV38", "IV39", "IV40", "IV41", "IV42", "IV43", "IV44", "IV45",
        "IV46", "IV47", "IV48", "IV49", "IV50", "IV51", "JPGL", "JPEG", "KMVC", "LEAD", "Ljpg", "M261", "M263",
        "MC12", "MCAM", "mJPG", "MJPG", "MP42", "MC4S", "MP43", "MPEG", "MPG4", "MRCA", "MRLE", "MSS1", "MSVC",
        "MWV1", "nAVI", "NUV1", "PDVC", "PGVV", "PHMO", "PIM1", "PIMJ", "qpeq", "QPEG", "RGBT", "RLE4", "RLE8",
        "RT21", "rv20", "rv30", "RVC ", "RVx ", "RVX ", "s422", "SDCC", "SFMC", "SMSC", "SMSD", "smsv", "SPIG",
        "SPLC", "SQZ2", "STVA", "STVB", "STVC", "STVX", "SV10", "SVQ1", "TLMS", "TLST", "TM20", "TM2X", "TMIC",
        "tmot", "TMOT", "TR20", "TSCC", "TV10", "TY2C", "UCOD", "ULTI", "UYVY", "V422", "V655", "VCR1", "VCR2",
        "VCR3", "VCR4", "VCR5", "VCR6", "VCR7", "VCR8", "VCR9", "VDCT", "VDOM", "VDOW", "VDTZ", "VIDS", "VIVO",
        "vivo", "VIXL", "VGPX", "VLV1", "VP30", "VP31", "vp30", "vp31", "VX1K", "VX2K", "VXSP", "WBVC", "WHAM",
        "wham", "WJPG", "WMV1", "WMV2", "WNV1", "X263", "XLV0", "Y211", "Y411", "Y41B", "Y41P", "Y41T", "Y42B",
        "Y42T", "YC12", "YUV8", "YUV9", "YUY2", "YUYV", "YV12", "YVU9", "YVYU", "ZPEG",
};

// A key matches only as written: every other mix of upper and lower case
// that is not itself a key falls back, for every key of the table.
TEST(VideoCodecName, MatchesEachKeyOnlyInTheCaseItIsWrittenIn) {
    const std::set<std::string> keys(kVideoKeys.begin(), kVideoKeys.end());
    // The set drops repeats, so this count fails if a key is listed twice in kVideoKeys or if one
    // is lost from it.
    ASSERT_EQ(keys.size(), 231U);
    int variants = 0;
    for (const std::string& key : kVideoKeys) {
        const auto name = VideoCodecName(key);
        ASSERT_TRUE(name.has_value()) << key;
        // rfind(prefix, 0) returns 0 only when the name starts with the prefix, so this rejects a
        // key that falls back as unknown.
        EXPECT_NE(name->rfind(kUnknownVideoPrefix, 0), 0U) << key << " is a key of the table";
        // Bit i of flips chooses whether byte i changes case. Mask 0 would give the key itself, so
        // it starts at 1. For example, "DIV3" with flips 1 gives "dIV3", while flips 8 touches
        // only the digit and leaves the key unchanged.
        for (unsigned flips = 1; flips < 16; ++flips) {
            std::string variant = key;
            for (std::size_t i = 0; i < 4; ++i) {
                const char c = variant[i];
                if ((flips >> i & 1) == 0) continue;
                if (c >= 'a' && c <= 'z') variant[i] = static_cast<char>(c - 'a' + 'A');
                else if (c >= 'A' && c <= 'Z') variant[i] = static_cast<char>(c - 'A' + 'a');
            }
            // A variant that is the key again (only digits or blanks were flipped), or that is
            // another key such as "div3" from "DIV3", has its own name, so it is not checked for
            // fall-back.
            if (variant == key || keys.contains(variant)) continue;
            ++variants;
            EXPECT_EQ(VideoCodecName(variant), std::string(kUnknownVideoPrefix) + variant) << "from the key " << key;
        }
    }
    // A lower bound so that the skips above cannot quietly reduce the sweep to a handful of
    // checks.
    EXPECT_GT(variants, 1000);
}

class AudioCodecNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(AudioCodecNameTest, NamesTheTagBytes) {
    const auto name = AudioCodecName(GetParam().code);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, GetParam().expected);
}

// The tag is read low byte first: "\x55\x00" is 0x0055 = 85, while "\x00\x55" is 0x5500 = 21760,
// and "\x01\x20" is 0x2001 = 8193. "\x00\x80" must print 32768, not a negative number.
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

// One byte cannot form a tag, so "\x55" gives no value at all, not the fall-back text.
TEST(AudioCodecName, FailsForFewerThanTwoBytes) {
    EXPECT_FALSE(AudioCodecName("").has_value());
    EXPECT_FALSE(AudioCodecName("\x55").has_value());
}

TEST(AudioTagName, NamesExactlyTheTableTagsAndFallsBackInDecimalForTheRest) {
    int named = 0;
    // The counter is unsigned, not uint16_t, because a 16-bit counter would wrap after 0xFFFF and
    // the loop would never end.
    for (unsigned tag = 0; tag <= 0xFFFF; ++tag) {
        const std::string name = AudioTagName(static_cast<std::uint16_t>(tag));
        const std::string fallback = std::string(kUnknownAudioPrefix) + std::to_string(tag);
        if (name != fallback) {
            ++named;
            ASSERT_FALSE(name.empty()) << tag;
            // A name that starts with the prefix but differs from the exact fall-back would pass
            // the count, so this guards against a malformed fall-back.
            ASSERT_NE(name.rfind(kUnknownAudioPrefix, 0), 0u) << tag;
        }
    }
    // Counts the tags whose name differs from the decimal fall-back, including tag 0's "Unknown"
    // row. It fails if the audio table gains or loses a row.
    EXPECT_EQ(named, 108);
}

}  // namespace
}  // namespace vellorin

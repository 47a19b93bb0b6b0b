// --summary: how many files need each codec, and how many were not analysed.
#include "cli/summary.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "support/avi_builder.h"
#include "support/cli_fixture.h"

namespace vellorin::cli {
namespace {

using namespace std::string_literals;

// DIVX video with audio tag 0x55, which the summary shows as MPEG Layer-3.
const std::string kDivxMp3 = avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)});
const std::string kCinepakPcm = avi::File({avi::VideoStream("CVID"), avi::AudioStream(1)});

class SummaryTest : public vellorin::testing::CliFixture {};

TEST_F(SummaryTest, SummaryCountsTheCodecsMostUsedFirst) {
    Write("1.avi", kDivxMp3);
    Write("2.avi", kCinepakPcm);
    Write("3.avi", kDivxMp3);
    // A RIFF file of the WAVE form, which yields "No valid AVI file..." and makes the run end with
    // kSomeFailed.
    Write("4.avi", "RIFF\0\0\0\0WAVE"s);
    Write("5.avi", avi::File({avi::VideoStream("DIVX")}));
    // Two codes that share a name are two rows.
    Write("6.avi", avi::File({avi::VideoStream("RVX "), avi::AudioStream(0x55)}));
    // The two rows tie at one file each and stay in map key order. "RVX " comes first because 'X'
    // is below 'x'.
    Write("7.avi", avi::File({avi::VideoStream("RVx "), avi::AudioStream(0x55)}));

    EXPECT_EQ(Call({"--summary", Path()}), kSomeFailed);
    const std::string out = out_.str();
    const auto summary = out.substr(out.find("\nSummary"));
    EXPECT_EQ(summary,
              "\nSummary : 7 files\n"
              "Audio Codecs :\n"
              "       4  MPEG Layer-3 (0x0055)\n"
              "       1  <none>\n"
              "       1  PCM (0x0001)\n"
              "Video Codecs :\n"
              "       3  Open DivX;-) Codec (DIVX)\n"
              "       1  Cinepak by Supermac (CVID)\n"
              "       1  Intel RDX (RVX )\n"
              "       1  Intel RDX (RVx )\n"
              "Not analysed :\n"
              "       1  No valid AVI file...\n");

    EXPECT_EQ(Call({"--summary", "--json", Path()}), kSomeFailed);
    std::istringstream lines(out_.str());
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
    // Seven per-file lines in JSON, then a last line holding the summary object.
    ASSERT_EQ(objects.size(), 8U) << "one object per file, then the summary";
    EXPECT_EQ(objects.back(), nlohmann::json::parse(R"({"summary": {"files": 7,
        "audio": [{"name": "MPEG Layer-3", "code": 85, "format": "MPEG Audio Layer 3", "files": 4},
                  {"name": "<none>", "code": null, "format": null, "files": 1},
                  {"name": "PCM", "code": 1, "format": "PCM", "files": 1}],
        "video": [{"name": "Open DivX;-) Codec", "code": "DIVX", "format": "MPEG-4 Visual", "files": 3},
                  {"name": "Cinepak by Supermac", "code": "CVID", "format": "Cinepak", "files": 1},
                  {"name": "Intel RDX", "code": "RVX ", "format": null, "files": 1},
                  {"name": "Intel RDX", "code": "RVx ", "format": null, "files": 1}],
        "not_analysed": [{"message": "No valid AVI file...", "files": 1}]}})"));
}

// Beside a name the tables do not know, its family; and by family when asked,
// extensible audio by what its SubFormat says.
TEST_F(SummaryTest, ShowsTheFamilyOfEveryCode) {
    // The 16-byte SubFormat of the extensible stream. The by-family table counts this file
    // together with the tag-1 file under PCM.
    const std::string pcmGuid("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    // The strf fields are tag 0xFFFE, 6 channels, 48000 Hz, a byte rate of 864000, a block align
    // of 18, 24 bits, an extension size of 22, 24 valid bits, a channel mask and then the
    // SubFormat. The block align is 6 × 24 / 8 = 18, and 18 × 48000 = 864000.
    const std::string extensible = avi::List(
        "strl", avi::StreamHeader("auds", "\0\0\0\0"s, 1, 48000, 48000) +
                    avi::Chunk("strf", avi::Le16(0xFFFE) + avi::Le16(6) + avi::Le32(48000) + avi::Le32(864000) +
                                           avi::Le16(18) + avi::Le16(24) + avi::Le16(22) + avi::Le16(24) +
                                           avi::Le32(0x3F) + pcmGuid));
    Write("1.avi", avi::File({avi::VideoStream("XVID"), avi::AudioStream(0x2000)}));
    Write("2.avi", avi::File({avi::VideoStream("xvid"), extensible}));
    Write("3.avi", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(1)}));
    Write("4.avi", avi::File({avi::VideoStream("ABCD")}));

    EXPECT_EQ(Call({"--summary", Path()}), kAllAnalysed);
    std::string out = out_.str();
    EXPECT_EQ(out.substr(out.find("\nSummary")),
              "\nSummary : 4 files\n"
              "Audio Codecs :\n"
              "       1  <none>\n"
              "       1  PCM (0x0001)\n"
              "       1  DVM or AC3 (0x2000)\n"
              "       1  OggVorbis Audio Decoder (0xFFFE)\n"
              "Video Codecs :\n"
              "       1  Unknown FourCC : ABCD\n"
              "       1  Open DivX;-) Codec (DIVX)\n"
              "       1  Unknown FourCC : XVID (XVID) \u2014 MPEG-4 Visual\n"
              "       1  Unknown FourCC : xvid (xvid) \u2014 MPEG-4 Visual\n");

    EXPECT_EQ(Call({"--summary=format", Path()}), kAllAnalysed);
    out = out_.str();
    EXPECT_EQ(out.substr(out.find("\nSummary")),
              "\nSummary : 4 files\n"
              "Audio Formats :\n"
              "       2  PCM\n"
              "       1  <none>\n"
              "       1  AC-3\n"
              "Video Formats :\n"
              "       3  MPEG-4 Visual\n"
              "       1  (no known format)\n");
    EXPECT_EQ(Call({"--summary=format", "--json", Path()}), kAllAnalysed);
    const std::string last = out_.str().substr(out_.str().rfind("{\"summary\""));
    EXPECT_EQ(nlohmann::json::parse(last), nlohmann::json::parse(R"({"summary": {"files": 4, "by": "format",
        "audio": [{"format": "PCM", "files": 2}, {"format": null, "name": "<none>", "files": 1},
                  {"format": "AC-3", "files": 1}],
        "video": [{"format": "MPEG-4 Visual", "files": 3}, {"format": null, "files": 1}],
        "not_analysed": []}})"));
}

}  // namespace
}  // namespace vellorin::cli

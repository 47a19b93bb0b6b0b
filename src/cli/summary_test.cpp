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

const std::string kDivxMp3 = avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)});
const std::string kCinepakPcm = avi::File({avi::VideoStream("CVID"), avi::AudioStream(1)});

class SummaryTest : public vellorin::testing::CliFixture {};

TEST_F(SummaryTest, SummaryCountsTheCodecsMostUsedFirst) {
    Write("1.avi", kDivxMp3);
    Write("2.avi", kCinepakPcm);
    Write("3.avi", kDivxMp3);
    Write("4.avi", "RIFF\0\0\0\0WAVE"s);
    Write("5.avi", avi::File({avi::VideoStream("DIVX")}));
    // Two codes that share a name are two rows.
    Write("6.avi", avi::File({avi::VideoStream("RVX "), avi::AudioStream(0x55)}));
    Write("7.avi", avi::File({avi::VideoStream("RVx "), avi::AudioStream(0x55)}));

    EXPECT_EQ(Call({"--summary", Path()}), kSomeFailed);
    const std::string out = out_.str();
    const auto summary = out.substr(out.find("\nSummary"));
    EXPECT_EQ(summary,
              "\nSummary : 7 files\n"
              "Audio Codecs :\n"
              "       4  MPEG Layer-3 (85)\n"
              "       1  <none>\n"
              "       1  PCM (1)\n"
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
    ASSERT_EQ(objects.size(), 8U) << "one object per file, then the summary";
    EXPECT_EQ(objects.back(), nlohmann::json::parse(R"({"summary": {"files": 7,
        "audio": [{"name": "MPEG Layer-3", "code": 85, "files": 4}, {"name": "<none>", "code": null, "files": 1},
                  {"name": "PCM", "code": 1, "files": 1}],
        "video": [{"name": "Open DivX;-) Codec", "code": "DIVX", "files": 3},
                  {"name": "Cinepak by Supermac", "code": "CVID", "files": 1},
                  {"name": "Intel RDX", "code": "RVX ", "files": 1}, {"name": "Intel RDX", "code": "RVx ", "files": 1}],
        "not_analysed": [{"message": "No valid AVI file...", "files": 1}]}})"));
}

}  // namespace
}  // namespace vellorin::cli

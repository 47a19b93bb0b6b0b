// --check: whether a decoder for each codec is installed here.
#include "cli/codec_check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "support/avi_builder.h"
#include "support/cli_fixture.h"

namespace vellorin::cli {
namespace {

#ifndef _WIN32
TEST(Check, NeedsTheCodecManagersOfWindows) {
    std::ostringstream out, err;
    EXPECT_EQ(cli::Run({"--check", "a.avi"}, out, err), kUsageError);
    EXPECT_NE(err.str().find("--check"), std::string::npos);
}
#else
const std::string kCinepakPcm = avi::File({avi::VideoStream("CVID"), avi::AudioStream(1)});

class CheckTest : public vellorin::testing::CliFixture {};

TEST_F(CheckTest, CheckAsksTheSystemWhichDecodersAreInstalled) {
    // This system's own drivers decode Cinepak, PCM and MS ADPCM, not DivX or MPEG-4.
    Write("a.avi", kCinepakPcm);
    Write("b.avi", avi::File({avi::VideoStream(std::string(4, '\0')), avi::AudioStream(2)}));
    EXPECT_EQ(Call({"--check", Path()}), kAllAnalysed);
    EXPECT_EQ(out_.str(), Path("a.avi") + "\n  Audio Codec : PCM  [installed]\n  Video Codec : Cinepak by Supermac  [installed]\n" +
                              Path("b.avi") + "\n  Audio Codec : MS ADPCM  [installed]\n  Video Codec : raw  [installed]\n");

    Write("c.avi", avi::File({avi::VideoStream("DIVX")}));
    EXPECT_EQ(Call({"--check", "--json", Path("c.avi")}), kCodecMissing);
    const auto object = nlohmann::json::parse(out_.str());
    EXPECT_EQ(object["video_installed"], false);
    EXPECT_TRUE(object["audio_installed"].is_null());

    // A file that could not be analysed wins over a missing codec: its codecs
    // are not known.
    Write("d.avi", "no AVI file");
    EXPECT_EQ(Call({"--check", Path("c.avi"), Path("d.avi")}), kSomeFailed);
}
#endif

}  // namespace
}  // namespace vellorin::cli

#include "cli/cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/escape.h"
#include "output/format.h"
#include "support/avi_builder.h"
#include "support/cli_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace vellorin::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The system's words for a missing file, as the system gives them (Windows
// and Wine word it differently).
std::string NoSuchFileText() {
#ifdef _WIN32
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    std::string words(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                              words.back() == ' ')) {
        words.pop_back();
    }
    return words;
#else
    return "No such file or directory";
#endif
}

class CliTest : public vellorin::testing::CliFixture {};

TEST_F(CliTest, PrintsEachFileInOrderWithItsResultsOrMessage) {
    const auto good = Write("good.avi", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}));
    const auto notAvi = Write("song.wav", "RIFF\0\0\0\0WAVE"s);
    const auto missing = (dir_ / "missing.avi").string();

    EXPECT_EQ(Call({good}), kAllAnalysed);
    EXPECT_EQ(out_.str(), good + "\n  Audio Codec : MPEG Layer-3\n  Video Codec : Open DivX;-) Codec\n");

    EXPECT_EQ(Call({missing, good, notAvi}), kSomeFailed);
    EXPECT_EQ(out_.str(), missing + "\n  Can't open file...\n" + good +
                              "\n  Audio Codec : MPEG Layer-3\n  Video Codec : Open DivX;-) Codec\n" + notAvi +
                              "\n  No valid AVI file...\n");
    EXPECT_EQ(err_.str(), "vellorin-cli: " + missing + ": " + NoSuchFileText() + "\n");
}

#ifndef _WIN32
// "Can't open file..." stays the report; stderr says why, in the system's words.
TEST_F(CliTest, SaysWhyAFileCouldNotBeOpened) {
    const auto missing = (dir_ / "missing.avi").string();
    const auto fifo = (dir_ / "pipe.avi").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Call({missing, fifo}), kSomeFailed);
    EXPECT_EQ(out_.str(), missing + "\n  Can't open file...\n" + fifo + "\n  Can't open file...\n");
    EXPECT_EQ(err_.str(), "vellorin-cli: " + missing + ": No such file or directory\n"
                          "vellorin-cli: " + fifo + ": not a regular file (a FIFO)\n");
}
#endif

#ifdef _WIN32
// The Windows build carries no SQLite: --catalog says so, and nothing is
// scanned or written.
TEST_F(CliTest, TheCatalogIsSaidToBeNotInTheWindowsBuild) {
    Write("film.avi", avi::File({avi::VideoStream("DIVX")}));
    const auto catalog = dir_ / "videos.db";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--catalog", Shown(catalog), Path()},
                                               std::vector<std::string>{"--catalog", Shown(catalog)}}) {
        EXPECT_EQ(Call(args), kUsageError);
        EXPECT_EQ(out_.str(), "");
        EXPECT_EQ(err_.str(), "vellorin-cli: --catalog is not in this build: the catalog needs SQLite, which the"
                              " Windows build does not carry (try 'vellorin-cli --help')\n");
        EXPECT_FALSE(fs::exists(catalog));
    }
}
#endif

#ifdef _WIN32
// Web addresses, given or listed, are read by the Linux build only: each is
// its own "Can't open file..." with that reason, never the file system's
// words for a name it cannot take; the run goes on, no credential is shown.
TEST_F(CliTest, WebAddressesAreSaidToBeReadByTheLinuxBuildOnly) {
    const auto good = Write("good.avi", avi::File({avi::VideoStream("DIVX")}));
    // The list's last name is no UTF-8: refused for that, still without its password.
    const auto list = Write("list.txt", "HTTPS://host.example/b.avi\r\nhttp://user:secret@host.example/\xFF.avi\r\n");
    EXPECT_EQ(Call({"http://user:secret@host.example/a.avi", good, "--files-from", list}), kSomeFailed);
    EXPECT_EQ(out_.str(), "http://host.example/a.avi\n  Can't open file...\n" + good +
                              "\n  Audio Codec : <none>\n  Video Codec : Open DivX;-) Codec\nHTTPS://host.example/b.avi\n"
                              "  Can't open file...\nhttp://host.example/\\xFF.avi\n  Can't open file...\n");
    const std::string why = ": web addresses are read by the Linux vellorin-cli only, not by this one\n";
    EXPECT_EQ(err_.str(), "vellorin-cli: http://host.example/a.avi" + why + "vellorin-cli: HTTPS://host.example/b.avi" +
                              why + "vellorin-cli: http://host.example/\\xFF.avi: the name is not UTF-8 (save the list as"
                              " UTF-8, or as UTF-16 with its byte-order mark)\n");
}
#endif

// A folder that gives nothing to analyse is said to, never a silent success.
TEST_F(CliTest, AFolderWithNothingToAnalyseIsNoted) {
    fs::create_directories(dir_ / "empty");
    fs::create_directories(dir_ / "nested" / "inner");
    Write("nested/inner/deep.avi", avi::File({avi::VideoStream("CVID")}));
    fs::create_directories(dir_ / "hollow" / "sub");
    fs::create_directories(dir_ / "texts");
    Write("texts/notes.txt", "words");
    const auto shown = [&](const char* name) { return (dir_ / name).string(); };
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{shown("empty")}, "vellorin-cli: " + shown("empty") + ": nothing to analyse: no *.avi file in it\n"},
        {{shown("nested")}, "vellorin-cli: " + shown("nested") +
                                ": nothing to analyse: no *.avi file in it (-r also scans its sub-folders)\n"},
        {{"-r", shown("nested")}, ""},
        {{"-r", shown("empty")}, "vellorin-cli: " + shown("empty") + ": nothing to analyse: no *.avi file in it\n"},
        {{"-r", shown("hollow")}, "vellorin-cli: " + shown("hollow") + ": nothing to analyse: no *.avi file in it\n"},
        {{"--all-files", shown("empty")}, "vellorin-cli: " + shown("empty") + ": nothing to analyse: no file in it\n"},
        {{"--all-files", shown("texts")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back() + " " + c.args.front());
        // The one file --all-files takes is no AVI file: analysed, and a failure.
        EXPECT_EQ(Call(c.args), c.args.back() == shown("texts") ? kSomeFailed : kAllAnalysed);
        EXPECT_EQ(err_.str(), c.err);
    }
}

TEST_F(CliTest, TextOutputEscapesBytesThatAreNotPrintable) {
    const auto file = Write("odd.avi", avi::File({avi::VideoStream("I\\\0\xE9"s)}, avi::Chunk("JUNK", std::string(64, '\0'))));
    EXPECT_EQ(Call({file}), kAllAnalysed);
    EXPECT_EQ(out_.str(), file + "\n  Audio Codec : <none>\n  Video Codec : Unknown FourCC : I\\\\\\x00\\xE9\n");
}

TEST_F(CliTest, JsonGivesOneObjectPerLineWithTheRawCodes) {
    const std::string goodBytes = avi::File({avi::VideoStream("AB\0\xFF"s), avi::AudioStream(0x8000)});
    const auto good = Write("good.avi", goodBytes);
    const auto videoOnly = Write("v.avi", avi::File({avi::VideoStream("CVID")}, avi::Chunk("JUNK", std::string(64, '\0'))));
    const auto missing = (dir_ / "missing.avi").string();

    EXPECT_EQ(Call({"--json", good, videoOnly, missing}), kSomeFailed);
    std::istringstream lines(out_.str());
    std::string line;
    std::vector<nlohmann::ordered_json> objects;
    while (std::getline(lines, line)) objects.push_back(nlohmann::ordered_json::parse(line));
    ASSERT_EQ(objects.size(), 3u);

    EXPECT_EQ(objects[0].dump(), nlohmann::ordered_json({{"path", good},
                                                         {"audio", "Unknown Audio Sign : 32768"},
                                                         {"video", "Unknown FourCC : AB\0\u00FF"s},
                                                         {"audio_tag", 32768},
                                                         {"video_code", "AB\0\u00FF"s},
                                                         {"message", nullptr},
                                                         {"error", nullptr},
                                                         {"streams",
                                                          {{{"type", "video"},
                                                            {"code", "AB\0\u00FF"s},
                                                            {"name", "Unknown FourCC : AB\0\u00FF"s},
                                                            {"format", nullptr},
                                                            {"handler", "AB\0\u00FF"s},
                                                            {"title", nullptr},
                                                            {"language", nullptr},
                                                            {"length", 250},
                                                            {"rate", 25},
                                                            {"scale", 1},
                                                            {"start", 0},
                                                            {"duration", 10},
                                                            {"width", 320},
                                                            {"height", 240},
                                                            {"bit_count", 24},
                                                            {"frame_rate", 25},
                                                            {"display_aspect", nullptr},
                                                            {"interlaced", nullptr}},
                                                           {{"type", "audio"},
                                                            {"code", 32768},
                                                            {"name", "Unknown Audio Sign : 32768"},
                                                            {"format", nullptr},
                                                            {"handler", "\0\0\0\0"s},
                                                            {"title", nullptr},
                                                            {"language", nullptr},
                                                            {"length", 441000},
                                                            {"rate", 44100},
                                                            {"scale", 1},
                                                            {"start", 0},
                                                            {"duration", 10},
                                                            {"channels", 2},
                                                            {"sample_rate", 44100},
                                                            {"bits_per_sample", 16},
                                                            {"bit_rate", 1411200},
                                                            {"block_align", 4},
                                                            {"subformat", nullptr},
                                                            {"channel_mask", nullptr},
                                                            {"valid_bits", nullptr}}}},
                                                         {"streams_complete", true},
                                                         {"duration", 10},
                                                         {"total_frames", 0},
                                                         {"declared_streams", 0},
                                                         {"size", goodBytes.size()},
                                                         {"bit_rate", goodBytes.size() * 8 / 10},
                                                         {"video_format", nullptr},
                                                         {"audio_format", nullptr}})
                                     .dump());
    EXPECT_NE(out_.str().find(R"("video_code":"AB\u0000ÿ")"), std::string::npos);
    EXPECT_EQ(objects[1]["audio"], "<none>");
    EXPECT_TRUE(objects[1]["audio_tag"].is_null());
    EXPECT_EQ(objects[1]["video_code"], "CVID");
    EXPECT_EQ(objects[2]["message"], "Can't open file...");
    // Why, in the system's own words.
#ifdef _WIN32
    EXPECT_FALSE(objects[2]["error"].get<std::string>().empty());
#else
    EXPECT_EQ(objects[2]["error"], "No such file or directory");
#endif
    EXPECT_EQ(objects[2]["audio"], "");
    EXPECT_TRUE(objects[2]["video_code"].is_null());
    EXPECT_TRUE(objects[2]["streams"].is_null());
    EXPECT_TRUE(objects[2]["duration"].is_null());
}

TEST_F(CliTest, AFileNameBeginningWithADashIsNamedAfterDoubleDash) {
    const auto file = Write("-dash.avi", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}));
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    EXPECT_EQ(Call({"-dash.avi"}), kUsageError);
    const std::string hint = err_.str();
    EXPECT_EQ(Call({"--", "-dash.avi"}), kAllAnalysed);
    const std::string afterDashes = out_.str();
    EXPECT_EQ(Call({"./-dash.avi"}), kAllAnalysed);
    fs::current_path(old);
    EXPECT_NE(hint.find("'--'"), std::string::npos) << hint;
    EXPECT_NE(hint.find("./"), std::string::npos) << hint;
    EXPECT_EQ(afterDashes, "-dash.avi\n  Audio Codec : MPEG Layer-3\n  Video Codec : Open DivX;-) Codec\n");
}

TEST_F(CliTest, UsageErrorsGiveStatusTwoAndAOneLineHint) {
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--json"}, {"--no-such-option", "a.avi"}}) {
        EXPECT_EQ(Call(args), kUsageError);
        EXPECT_EQ(out_.str(), "");
        const std::string err = err_.str();
        EXPECT_EQ(err.rfind("vellorin-cli: ", 0), 0u) << err;
        EXPECT_NE(err.find("--help"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// Counts are written as people write numbers: a leading zero is no octal
// (0257 is 257, too many), 0x is no hexadecimal.
TEST_F(CliTest, CountsAreDecimalFromOneTo256) {
    const auto file = Write("good.avi", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"-j", "010"}, kAllAnalysed},      {{"--reads", "256"}, kAllAnalysed}, {{"-j", "1"}, kAllAnalysed},
        {{"-j", "0257"}, kUsageError},      {{"-j", "0x10"}, kUsageError},      {{"--reads", "0"}, kUsageError},
        {{"--jobs=257"}, kUsageError},      {{"-j", "-1"}, kUsageError},        {{"--reads", "1e2"}, kUsageError},
        {{"-j", " 4"}, kUsageError},        {{"--reads", "99999999999999999999"}, kUsageError},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(file);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(Call(args), c.status);
        if (c.status == kUsageError) {
            EXPECT_NE(err_.str().find("a whole number from 1 to 256"), std::string::npos) << err_.str();
            EXPECT_EQ(out_.str(), "");
        }
    }
}

TEST_F(CliTest, HelpAndVersion) {
    EXPECT_EQ(Call({"--version"}), 0);
    EXPECT_EQ(out_.str().rfind("vellorin-cli 1.5", 0), 0u) << out_.str();
    EXPECT_EQ(Call({"--help"}), 0);
    EXPECT_NE(out_.str().find("--json"), std::string::npos);
}


#ifndef _WIN32
TEST_F(CliTest, FileNamesCannotForgeLinesOrControlTheTerminal) {
    const std::string avi = avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)});
    const auto forged = Write("nl\n  No valid AVI file...\n.avi", avi);
    Write("esc\x1b[31mred.avi", avi);
    Write("back\\slash.avi", avi);
    Write("caf\xc3\xa9 \xe2\x80\xae" "bad\xff.avi", avi);
    fs::create_symlink("nowhere", dir_ / "dangling\x07.avi");
    const std::string shownDir = dir_.string() + "/";

    EXPECT_EQ(Call({forged}), kAllAnalysed);
    EXPECT_EQ(out_.str(), shownDir + "nl\\x0A  No valid AVI file...\\x0A.avi\n"
                          "  Audio Codec : MPEG Layer-3\n  Video Codec : Open DivX;-) Codec\n");

    EXPECT_EQ(Call({dir_.string()}), kAllAnalysed);
    std::vector<std::string> shown;
    std::istringstream lines(out_.str());
    for (std::string line; std::getline(lines, line);) {
        if (line[0] != ' ') shown.push_back(line);
    }
    // Well-formed UTF-8 stays; a mark that reverses the text and a byte that
    // is not UTF-8 do not.
    EXPECT_EQ(shown, (std::vector<std::string>{shownDir + "back\\\\slash.avi",
                                               shownDir + "caf\xc3\xa9 \\xE2\\x80\\xAEbad\\xFF.avi",
                                               shownDir + "esc\\x1B[31mred.avi",
                                               shownDir + "nl\\x0A  No valid AVI file...\\x0A.avi"}));
    EXPECT_EQ(err_.str(), "vellorin-cli: " + shownDir + "dangling\\x07.avi: skipped: a link to nothing\n");
}

TEST_F(CliTest, JsonPathsMapBackToTheBytesOfTheName) {
    const std::string avi = avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)});
    const auto bad = Write("bad\xff\xfe.avi", avi);
    const auto quoted = Write("q\"\\\x01\xc3\xa9\xed\xa0\x80.avi", avi);
    EXPECT_EQ(Call({"--json", bad, quoted}), kAllAnalysed);
    std::istringstream lines(out_.str());
    std::string first;
    std::string second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first.substr(0, first.find(",\"audio\"")), "{\"path\":\"" + dir_.string() + "/bad\\udcff\\udcfe.avi\"");
    EXPECT_EQ(second.substr(0, second.find(",\"audio\"")),
              "{\"path\":\"" + dir_.string() + "/q\\\"\\\\\\u0001\xc3\xa9\\udced\\udca0\\udc80.avi\"");
    EXPECT_NE(second.find(",\"audio\":\"MPEG Layer-3\","), std::string::npos) << second;
}
#endif

}  // namespace
}  // namespace vellorin::cli

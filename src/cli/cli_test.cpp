#include "cli/cli.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "cli/installed.h"
#include "cli/report.h"
#include "support/avi_builder.h"
#include "support/scratch_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>

#include "support/child_process.h"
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

class CliTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        return folder_.Write(name, bytes).string();
    }

    int Call(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return cli::Run(args, out_, err_);
    }

    vellorin::testing::ScratchFolder folder_;
    const fs::path& dir_ = folder_.Path();
    std::ostringstream out_;
    std::ostringstream err_;
};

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
    const auto good = Write("good.avi", avi::File({avi::VideoStream("AB\0\xFF"s), avi::AudioStream(0x8000)}));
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
                                                         {"streams",
                                                          {{{"type", "video"},
                                                            {"code", "AB\0\u00FF"s},
                                                            {"name", "Unknown FourCC : AB\0\u00FF"s},
                                                            {"width", 320},
                                                            {"height", 240},
                                                            {"bit_count", 24},
                                                            {"frame_rate", 25}},
                                                           {{"type", "audio"},
                                                            {"code", 32768},
                                                            {"name", "Unknown Audio Sign : 32768"},
                                                            {"channels", 2},
                                                            {"sample_rate", 44100},
                                                            {"bits_per_sample", 16}}}},
                                                         {"streams_complete", true},
                                                         {"duration", 10}})
                                     .dump());
    EXPECT_NE(out_.str().find(R"("video_code":"AB\u0000ÿ")"), std::string::npos);
    EXPECT_EQ(objects[1]["audio"], "<none>");
    EXPECT_TRUE(objects[1]["audio_tag"].is_null());
    EXPECT_EQ(objects[1]["video_code"], "CVID");
    EXPECT_EQ(objects[2]["message"], "Can't open file...");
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

TEST_F(CliTest, HelpAndVersion) {
    EXPECT_EQ(Call({"--version"}), 0);
    EXPECT_EQ(out_.str().rfind("vellorin-cli 1.5", 0), 0u) << out_.str();
    EXPECT_EQ(Call({"--help"}), 0);
    EXPECT_NE(out_.str().find("--json"), std::string::npos);
}

#ifndef _WIN32
// Sets WINEPREFIX for one test and puts the old value back.
class ScopedWinePrefix {
public:
    explicit ScopedWinePrefix(const fs::path& prefix) {
        if (const char* old = std::getenv("WINEPREFIX")) old_ = old;
        setenv("WINEPREFIX", prefix.c_str(), 1);
    }
    ~ScopedWinePrefix() {
        if (old_) setenv("WINEPREFIX", old_->c_str(), 1); else unsetenv("WINEPREFIX");
    }

private:
    std::optional<std::string> old_;
};

TEST_F(CliTest, InstalledListsTheDriversOfTheWinePrefix) {
    fs::create_directories(dir_ / "drive_c" / "windows");
    Write("system.reg", "WINE REGISTRY Version 2\n\n"
                        "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Drivers32] 1\n"
                        "\"msacm.zz\"=\"z.acm\"\n\"vidc.b\"=\"b.dll\"\n\"vidc.a\"=\"a\\xe9.dll\"\n"
                        "\"msacm.aa\"=\"a.acm\"\n");
    Write("drive_c/windows/system.ini", "[drivers32]\nMSACM.MM=m.acm\nVIDC.C=c.dll\n");
    const ScopedWinePrefix prefix(dir_);

    EXPECT_EQ(Call({"--installed"}), 0);
    EXPECT_EQ(out_.str(),
              "Audio :\nmsacm.aa : a.acm : \nMSACM.MM : m.acm\nmsacm.zz : z.acm : \n"
              "Video :\nvidc.a : a\\xE9.dll : \nvidc.b : b.dll : \nVIDC.C : c.dll\n");

    EXPECT_EQ(Call({"--installed", "--json"}), 0);
    EXPECT_EQ(out_.str(), "{\"audio\":[\"msacm.aa : a.acm : \",\"MSACM.MM : m.acm\",\"msacm.zz : z.acm : \"],"
                          "\"video\":[\"vidc.a : a\u00e9.dll : \",\"vidc.b : b.dll : \",\"VIDC.C : c.dll\"]}\n");
}

TEST_F(CliTest, InstalledWithoutAPrefixSaysSo) {
    const ScopedWinePrefix prefix(dir_ / "no-prefix");
    EXPECT_EQ(Call({"--installed"}), 1);
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find("no Wine prefix at"), std::string::npos) << err_.str();
    EXPECT_EQ(Call({"--installed", "a.avi"}), kUsageError);
}
#endif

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

// Hostile files in the place of a prefix's system.reg or system.ini: each
// ends the run at once with status 1 and one line naming the file and why.
TEST_F(CliTest, InstalledRefusesPrefixFilesThatAreNotPlainFiles) {
    const ScopedWinePrefix prefix(dir_);
    const fs::path reg = dir_ / "system.reg";
    const fs::path ini = dir_ / "drive_c" / "windows" / "system.ini";
    fs::create_directories(ini.parent_path());
    const std::string goodReg = "WINE REGISTRY Version 2\n";
    struct Case {
        const char* what;
        fs::path file;
        std::function<void(const fs::path&)> make;
        std::string why;
    };
    const auto fifo = [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); };
    const auto folder = [](const fs::path& path) { fs::create_directory(path); };
    const auto zero = [](const fs::path& path) { fs::create_symlink("/dev/zero", path); };
    const auto huge = [](const fs::path& path) {
        std::ofstream(path).put('x');
        fs::resize_file(path, (std::uintmax_t{128} << 20) + 1);
    };
    const Case cases[] = {
        {"registry FIFO", reg, fifo, "not a regular file (a FIFO)"},
        {"registry folder", reg, folder, "not a regular file (a folder)"},
        {"registry device", reg, zero, "not a regular file (a character device)"},
        {"registry too large", reg, huge, "larger than 128 MiB"},
        {"profile FIFO", ini, fifo, "not a regular file (a FIFO)"},
        {"profile folder", ini, folder, "not a regular file (a folder)"},
        {"profile device", ini, zero, "not a regular file (a character device)"},
        {"profile too large", ini, huge, "larger than 128 MiB"},
    };
    for (const Case& c : cases) {
        fs::remove_all(reg);
        fs::remove_all(ini);
        if (c.file != reg) Write("system.reg", goodReg);
        c.make(c.file);
        const auto report = vellorin::testing::RunInChild(
            [&] {
                const int status = Call({"--installed"});
                return std::to_string(status) + "|" + out_.str() + "|" + err_.str();
            },
            std::chrono::seconds(10));
        ASSERT_TRUE(report) << c.what << ": did not end";
        EXPECT_EQ(*report, "1||vellorin-cli: " + c.file.string() + ": " + c.why + "\n") << c.what;
    }
    fs::remove_all(reg);
    fs::remove_all(ini);
}
#endif

// Items that compare equal without regard to case but differ in their bytes
// land where the list box's binary search happens to meet them: many of each,
// in a random order, show whether that path is followed exactly.
std::vector<std::string> ItemsWithManyEqualOnes(std::size_t count) {
    std::vector<std::string> items;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245U + 12345U;
        return seed >> 16;
    };
    static const char* const kStems[] = {"msacm.ab", "msacm.aB", "MSACM.AB", "msacm.b", "msacm.B", "msacm._x", "msacm.~"};
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(std::string(kStems[next() % 7]) + " : " + std::to_string(next() % 3) + ".acm");
    }
    return items;
}

#ifndef _WIN32
// The list box's way, one item at a time into a vector, with the comparison
// the README gives for builds other than Windows: bytes, A-Z taken as a-z.
std::vector<std::string> InsertedOneByOne(const std::vector<std::string>& items) {
    const auto compare = [](const std::string& a, const std::string& b) {
        const auto lower = [](char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]) ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    };
    std::vector<std::string> sorted;
    for (const auto& item : items) {
        long min = 0;
        long max = static_cast<long>(sorted.size()) - 1;
        long at = -1;
        while (min <= max) {
            const long index = (min + max) / 2;
            const int order = compare(sorted[static_cast<std::size_t>(index)], item);
            if (order == 0) {
                at = index;
                break;
            }
            if (order > 0) max = index - 1; else min = index + 1;
        }
        sorted.insert(sorted.begin() + (at >= 0 ? at : min), item);
    }
    return sorted;
}

TEST(Installed, SortsTheAudioListAsInsertingOneByOneDoes) {
    for (const std::size_t count : {0U, 1U, 2U, 3U, 10U, 100U, 3000U}) {
        const auto items = ItemsWithManyEqualOnes(count);
        EXPECT_EQ(AsSortedListBox(items), InsertedOneByOne(items)) << count << " items";
    }
    const std::vector<std::string> mixed = {"msacm.zz", "MSACM.MM", "msacm.aa", "MSACM.AA", "msacm.Aa", "msacm.10",
                                            "msacm.9", "msacm.[b]", "msacm.ab", "msacm.a-b", "msacm. b"};
    EXPECT_EQ(AsSortedListBox(mixed), InsertedOneByOne(mixed));
}
#endif

#ifdef _WIN32
// The items as a real sorted list box shows them after adding them one by one.
std::vector<std::string> ShownByASortedListBox(const std::vector<std::string>& items) {
    const HWND list = CreateWindowExW(0, L"LISTBOX", L"", LBS_SORT | LBS_HASSTRINGS, 0, 0, 100, 100, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(list, nullptr);
    for (const auto& item : items) {
        wchar_t wide[128] = {};
        MultiByteToWideChar(CP_ACP, 0, item.c_str(), -1, wide, 128);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide));
    }
    std::vector<std::string> shown;
    for (int i = 0; i < static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); ++i) {
        wchar_t wide[128] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide));
        char narrow[128] = {};
        WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, 128, nullptr, nullptr);
        shown.emplace_back(narrow);
    }
    DestroyWindow(list);
    return shown;
}

TEST(Installed, OrdersManyEqualItemsAsASortedListBoxDoes) {
    const auto items = ItemsWithManyEqualOnes(1500);
    EXPECT_EQ(AsSortedListBox(items), ShownByASortedListBox(items));
}

// The audio list of --installed comes in the order of the window's sorted
// list box: the same items added to a real one must come back the same.
TEST(Installed, SortsTheAudioListAsASortedListBoxDoes) {
    const std::vector<std::string> items = {
        "msacm.zz : z.acm : ", "MSACM.MM : m.acm", "msacm.aa : a.acm : ", "msacm._x : u.acm : ",
        "msacm.~t : t.acm : ", "msacm.1 : one.acm : ", "msacm.10 : ten.acm : ", "msacm.9 : nine.acm : ",
        "msacm.-d : d.acm : ", "msacm.'q : q.acm : ", "MSACM.AA : A.ACM", "msacm.Aa : a.acm : ",
        "msacm.\xe9t\xe9 : e.acm : ", "msacm.ez : z.acm : ", "msacm. b : b.acm : ", "msacm.[b] : b.acm : ",
        "msacm.a-b : c.acm : ", "msacm.ab : d.acm : ",
    };
    EXPECT_EQ(AsSortedListBox(items), ShownByASortedListBox(items));
}
#endif

TEST(Report, EscapeForTerminal) {
    EXPECT_EQ(EscapeForTerminal("DIVX"), "DIVX");
    EXPECT_EQ(EscapeForTerminal("a\\b"), "a\\\\b");
    EXPECT_EQ(EscapeForTerminal("\0\x1F\x7F\x80\xFF"s), "\\x00\\x1F\\x7F\\x80\\xFF");
}

TEST(Report, Latin1ToUtf8MapsEachByteToTheSameCodePoint) {
    EXPECT_EQ(Latin1ToUtf8("\0A\x7F\x80\xE9\xFF"s), "\0A\x7F\u0080\u00E9\u00FF"s);
}

}  // namespace
}  // namespace vellorin::cli

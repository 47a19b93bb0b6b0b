// Scans of folders: what is taken, in which order, and what is only noted.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <chrono>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "support/avi_builder.h"

#include <fstream>
#ifdef _WIN32
#include "sources/win32_long_path.h"
#endif
#include "support/cli_fixture.h"

#ifndef _WIN32
#include "support/child_process.h"
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vellorin::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kDivxMp3 = avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)});
const std::string kCinepakPcm = avi::File({avi::VideoStream("CVID"), avi::AudioStream(1)});

class ScanTest : public vellorin::testing::CliFixture {
protected:
    // The paths in the order the output shows them.
    [[nodiscard]] std::vector<std::string> ShownPaths() const {
        std::vector<std::string> paths;
        std::istringstream lines(out_.str());
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line[0] != ' ') paths.push_back(line);
        }
        return paths;
    }
};

TEST_F(ScanTest, AFolderGivesItsAviFilesInNameOrder) {
    Write("b.avi", kDivxMp3);
    Write("a.AVI", kCinepakPcm);
    Write("notes.txt", "text");
    Write("sub/c.avi", kCinepakPcm);
    Write("sub/deeper/d.Avi", kDivxMp3);
    Write("z.avi.bak", kDivxMp3);
    const char sep = static_cast<char>(fs::path::preferred_separator);

    EXPECT_EQ(Call({Path()}), kAllAnalysed);
    EXPECT_EQ(ShownPaths(), (std::vector{Path("a.AVI"), Path("b.avi")}));

    EXPECT_EQ(Call({"-r", Path(), Path("notes.txt")}), kSomeFailed) << "a file named as an argument is analysed";
    EXPECT_EQ(ShownPaths(), (std::vector{Path("a.AVI"), Path("b.avi"), Path() + sep + "sub" + sep + "c.avi",
                                         Path() + sep + "sub" + sep + "deeper" + sep + "d.Avi",
                                         Path("notes.txt")}));
    EXPECT_EQ(err_.str(), "");

    EXPECT_EQ(Call({"--all-files", Path()}), kSomeFailed);
    EXPECT_EQ(ShownPaths(), (std::vector{Path("a.AVI"), Path("b.avi"), Path("notes.txt"), Path("z.avi.bak")}));
}

// Names told apart in their first characters, only past them, or where one
// name is the start of another: the order is the names' own, character by
// character, each taken without its sign.
TEST_F(ScanTest, NamesAreInTheirCharactersOrderWhereverTheyDiffer) {
    // Each name as written, and as the output shows it.
    std::vector<std::pair<std::string, std::string>> sorted;
    for (const char* name : {"Z.avi", "a.avi", "ab.avi", "clip000.avi", "clip0001-b.avi", "clip0001.avi",
                             "clip0002.avi", "x.avi", "x.avi.avi", "~.avi"}) {
        sorted.emplace_back(name, name);
    }
#ifndef _WIN32
    // Bytes past 0x7F come after every ASCII character, wherever they stand
    // in a name: "a\xe9" between "ab" and "clip".
    sorted.insert(sorted.begin() + 3, {"a\xe9.avi", "a\\xE9.avi"});
    sorted.insert(sorted.end(), {{"\x7f.avi", "\\x7F.avi"}, {"\xe9.avi", "\\xE9.avi"}, {"\xe9\xe9.avi", "\\xE9\\xE9.avi"}});
#endif
    for (auto name = sorted.rbegin(); name != sorted.rend(); ++name) Write(name->first, kDivxMp3);
    EXPECT_EQ(Call({Path()}), kAllAnalysed);
    std::vector<std::string> expected;
    for (const auto& name : sorted) expected.push_back(Path(name.second));
    EXPECT_EQ(ShownPaths(), expected);
}

// Folders whose paths are longer than the old limit of Windows calls (260):
// listed, their files opened, their identity known, the same on both builds.
TEST_F(ScanTest, FoldersPastTheOldPathLimitAreListedAndTheirFilesRead) {
    const std::string level(100, 'd');
    const fs::path deep = folder_.Path() / level / (level + "e") / (level + "f");
    ASSERT_GT(deep.native().size(), 330U);
#ifdef _WIN32
    const auto system = [](const fs::path& path) { return fs::path(files::ForTheSystem(path.c_str())); };
#else
    const auto system = [](const fs::path& path) { return path; };
#endif
    fs::create_directories(system(deep));
    {
        std::ofstream file(system(deep / "deep.avi"), std::ios::binary);
        file << kDivxMp3;
    }
    Write("top.avi", kCinepakPcm);
    const std::string deepFile = Shown(deep / "deep.avi");

    EXPECT_EQ(Call({"-r", Path()}), kAllAnalysed) << err_.str();
    EXPECT_EQ(ShownPaths(), (std::vector{deepFile, Path("top.avi")}));
    EXPECT_EQ(err_.str(), "");
    EXPECT_NE(out_.str().find("DivX"), std::string::npos) << out_.str();

    // Named by itself, the folder and the file; the folder twice is one folder.
    EXPECT_EQ(Call({Shown(deep), deepFile, Shown(deep)}), kAllAnalysed) << err_.str();
    EXPECT_EQ(ShownPaths(), (std::vector{deepFile, deepFile}));
    EXPECT_EQ(err_.str(), "vellorin-cli: " + Shown(deep) + ": skipped: a folder already scanned\n");

    // The top named by a short path and by a long one (up from the deep
    // folder) is one folder, whichever comes first.
    const std::string up = Shown(deep / ".." / ".." / "..");
    ASSERT_GT(up.size(), 260U);
    for (const auto& [first, second] : {std::pair{Path(), up}, std::pair{up, Path()}}) {
        EXPECT_EQ(Call({first, second}), kAllAnalysed) << err_.str();
        EXPECT_EQ(ShownPaths(), (std::vector{Shown(fs::path(first) / "top.avi")}));
        EXPECT_EQ(err_.str(), "vellorin-cli: " + second + ": skipped: a folder already scanned\n");
    }

#ifdef _WIN32
    // Named in the device namespace ("\\.\C:\..."), the same folders.
    const std::string device = "\\\\.\\" + Path();
    EXPECT_EQ(Call({"-r", device}), kAllAnalysed) << err_.str();
    EXPECT_EQ(ShownPaths(), (std::vector{device + deepFile.substr(Path().size()), device + "\\top.avi"}));
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(Call({"-r", device + deepFile.substr(Path().size())}), kAllAnalysed) << err_.str();
#endif

    // One that is not there is said, with the system's reason, and fails.
    EXPECT_EQ(Call({"-r", Shown(deep / "gone")}), kSomeFailed);
    EXPECT_EQ(ShownPaths(), (std::vector{Shown(deep / "gone")}));
}

#ifndef _WIN32
TEST_F(ScanTest, SkipsWhatIsNotARegularFileWithoutOpeningIt) {
    Write("a.avi", kDivxMp3);
    ASSERT_EQ(mkfifo((folder_.Path() / "pipe.avi").c_str(), 0600), 0);
    fs::create_symlink("nowhere.avi", folder_.Path() / "dangling.avi");
    fs::create_symlink(folder_.Path() / "a.avi", folder_.Path() / "link.avi");
    fs::create_symlink("/dev/null", folder_.Path() / "null.avi");
    fs::create_directories(folder_.Path() / "sub");
    fs::create_directory_symlink(folder_.Path(), folder_.Path() / "sub" / "loop");
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder_.Path() / "socket.avi").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    EXPECT_EQ(Call({"-r", Path()}), kAllAnalysed);
    close(socketFd);
    EXPECT_EQ(ShownPaths(), (std::vector{Path("a.avi"), Path("link.avi")}));
    EXPECT_EQ(err_.str(), "vellorin-cli: " + Path("dangling.avi") + ": skipped: a link to nothing\n" +
                              "vellorin-cli: " + Path("null.avi") + ": skipped: a character device\n" +
                              "vellorin-cli: " + Path("pipe.avi") + ": skipped: a FIFO\n" + "vellorin-cli: " +
                              Path("socket.avi") + ": skipped: a socket\n" + "vellorin-cli: " + Path("sub/loop") +
                              ": skipped: a folder already scanned\n");

    // Named as an argument, a pipe is analysed: it cannot be opened, and nothing waits.
    const auto report = vellorin::testing::RunInChild(
        [this] {
            const int status = Call({Path("pipe.avi")});
            return std::to_string(status) + "|" + out_.str();
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(report.has_value()) << "the analysis of a pipe waited";
    EXPECT_EQ(*report, std::to_string(kSomeFailed) + "|" + Path("pipe.avi") + "\n  Can't open file...\n");
}

TEST_F(ScanTest, EachFolderIsScannedOnceHoweverOftenItIsReached) {
    // d0 holds two links to d1, d1 two links to d2, and so on: a scan that
    // followed every link would report the one file 2^12 times.
    constexpr int kDepth = 12;
    const auto level = [](int n) { return fs::path("d").concat(std::to_string(n)); };
    Write(level(kDepth) / "only.avi", kDivxMp3);
    for (int n = 0; n < kDepth; ++n) {
        fs::create_directories(folder_.Path() / level(n));
        for (const char* link : {"a", "b"}) {
            fs::create_directory_symlink(folder_.Path() / level(n + 1), folder_.Path() / level(n) / link);
        }
    }
    EXPECT_EQ(Call({"-r", Path("d0"), Path("d0/a/a")}), kAllAnalysed);
    EXPECT_EQ(ShownPaths(), std::vector{Path("d0/a/a/a/a/a/a/a/a/a/a/a/a/only.avi")});
    // The second link of each level, and the second argument, are noted once each.
    const std::string notes = err_.str();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), kDepth + 1) << notes;
    EXPECT_NE(notes.find("vellorin-cli: " + Path("d0/b") + ": skipped: a folder already scanned\n"), std::string::npos)
        << notes;
    EXPECT_NE(notes.find("vellorin-cli: " + Path("d0/a/a") + ": skipped: a folder already scanned\n"),
              std::string::npos)
        << notes;
}

TEST_F(ScanTest, AParallelScanShowsWhatAOneThreadScanShowsInTheSameOrder) {
    // A tree of folders with AVI files of several kinds, files that are not
    // AVI, empty ones, and entries that are only noted.
    const std::string kinds[] = {kDivxMp3, kCinepakPcm, "RIFF\0\0\0\0WAVE"s, "", avi::File({})};
    const auto number = [](const char* prefix, int n) { return fs::path(prefix).concat(std::to_string(n)); };
    for (int folder = 0; folder < 12; ++folder) {
        const fs::path at = number("d", folder % 4) / number("s", folder);
        for (int file = 0; file < 25; ++file) Write(at / number("f", file).concat(".avi"), kinds[(folder * 7 + file) % 5]);
        fs::create_symlink("nowhere", folder_.Path() / number("d", folder % 4) / number("gone", folder).concat(".avi"));
    }
    for (const bool json : {false, true}) {
        // One file after another, and the defaults with seven analysing.
        std::vector<std::string> run = {"-j", "1", "--reads", "1", "-r", Path(), "--summary"};
        if (json) run.push_back("--json");
        std::vector<std::string> parallel = run;
        parallel.erase(parallel.begin() + 2, parallel.begin() + 4);
        parallel[1] = "7";
        const int status1 = Call(run);
        const std::string out1 = out_.str();
        const std::string err1 = err_.str();
        const int status7 = Call(parallel);
        EXPECT_EQ(status7, status1);
        EXPECT_EQ(out_.str(), out1) << "json " << json;
        EXPECT_EQ(err_.str(), err1) << "json " << json;
        EXPECT_EQ(std::count(err1.begin(), err1.end(), '\n'), 12) << err1;
        std::size_t files = 0;
        for (auto at = out1.find(json ? ".avi\"," : ".avi\n"); at != std::string::npos;
             at = out1.find(json ? ".avi\"," : ".avi\n", at + 1)) {
            ++files;
        }
        EXPECT_EQ(files, 300U) << "json " << json;

        // With both streams in one, as on a terminal, each note stands
        // between the same files.
        std::ostringstream both1;
        std::ostringstream both7;
        cli::Run(run, both1, both1);
        cli::Run(parallel, both7, both7);
        EXPECT_EQ(both7.str(), both1.str()) << "json " << json;
        // Names sort "gone…" before "s…": the notes of d1 stand after the last
        // file of d0 and before the first of d1.
        const std::string text = both1.str();
        const auto note = text.find(Path("d1/gone1.avi"));
        EXPECT_GT(note, text.find(Path("d0/s8/f9.avi"))) << "json " << json;
        EXPECT_LT(note, text.find(Path("d1/s1/f0.avi"))) << "json " << json;
    }
}

TEST_F(ScanTest, AFolderThatCannotBeReadIsReportedAndTheScanGoesOn) {
    Write("a.avi", kDivxMp3);
    Write("locked/b.avi", kDivxMp3);
    Write("z.avi", kCinepakPcm);
    fs::permissions(folder_.Path() / "locked", fs::perms::none);

    // Permissions do not hold for root: the scan then runs as nobody.
    const auto report = vellorin::testing::RunInChild([this] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        const int status = Call({"-r", Path()});
        return std::to_string(status) + "\n" + out_.str() + "--\n" + err_.str();
    }).value_or("(the scan did not finish)");
    fs::permissions(folder_.Path() / "locked", fs::perms::owner_all);

    EXPECT_EQ(report.substr(0, report.find('\n')), std::to_string(kSomeFailed));
    EXPECT_NE(report.find(Path("a.avi") + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find(Path("z.avi") + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("--\nvellorin-cli: " + Path("locked") + ": cannot read the folder: "), std::string::npos)
        << report;
}

#endif

}  // namespace
}  // namespace vellorin::cli

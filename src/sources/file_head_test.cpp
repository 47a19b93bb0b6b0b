#include "sources/file_head.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/avi_builder.h"
#include "support/scratch_folder.h"

#ifdef _WIN32
#include "sources/win32_long_path.h"
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vellorin {
namespace {

namespace fs = std::filesystem;
namespace avi = vellorin::avi;

class FileHeadTest : public ::testing::Test {
protected:
    fs::path Write(const fs::path& name, const std::string& bytes) { return folder_.Write(name, bytes); }

    testing::ScratchFolder folder_;
    const fs::path& dir_ = folder_.Path();
};

// Files whose headers end early, late, or run past the first block, cut at
// every length that matters: the analysis that reads as it goes must give
// what the analysis of the whole head gives.
std::vector<std::string> HeadsOfEveryShape() {
    const auto padded = [](std::size_t firstStreamAt) {
        return avi::Riff(avi::List("hdrl", avi::Chunk("avih", std::string(firstStreamAt - 32, '\0')) +
                                               avi::VideoStream("DIVX") + avi::AudioStream(0x55)));
    };
    std::vector<std::string> wholes = {
        avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}),
        avi::File({avi::AudioStream(1), avi::VideoStream("MJPG")}),
        padded(8000), padded(8150), padded(8192), padded(16300), padded(24500), padded(32600),
    };
    std::vector<std::string> heads;
    for (const auto& whole : wholes) {
        std::string big = whole + std::string(40000, '\x5A');
        for (const std::size_t cut : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{100},
                                      whole.size() - 1, whole.size(), std::size_t{8191}, std::size_t{8192},
                                      std::size_t{8193}, std::size_t{16384}, std::size_t{32767}, std::size_t{32768},
                                      std::size_t{32769}, big.size()}) {
            heads.push_back(big.substr(0, std::min(cut, big.size())));
        }
    }
    return heads;
}

// The first bytes of a file, read whole the plain way.
std::string HeadOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string head(kAnalysisBufferSize, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));
    return head;
}

TEST_F(FileHeadTest, ReadingAsTheWalkGoesGivesWhatReadingTheWholeHeadGives) {
    int n = 0;
    for (const auto& head : HeadsOfEveryShape()) {
        const auto path = Write(std::to_string(n++) + ".avi", head);
        SCOPED_TRACE(head.size());
        for (const bool describe : {false, true}) {
            // What the walk gives, and the size the opened file has.
            AnalysisResult whole = AnalyseHead(HeadOf(path), describe);
            whole.fileSize = head.size();
            EXPECT_TRUE(AnalysePath(path, describe) == whole) << whole.audio << " / " << whole.video;
        }
    }
}

// Hands out a head in pieces of the given sizes, then nothing: a source
// whose reads come back short at any point.
class PiecesSource final : public HeadSource {
public:
    PiecesSource(std::string_view bytes, std::vector<std::size_t> pieces) : bytes_(bytes), pieces_(std::move(pieces)) {}
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        if (failAt_ && reads_ == *failAt_) return std::nullopt;
        const std::size_t piece = pieces_.empty() ? size : pieces_[reads_ % pieces_.size()];
        ++reads_;
        const std::size_t n = std::min({size, piece, bytes_.size() - at_});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    std::optional<std::size_t> failAt_;
    std::size_t reads_ = 0;

private:
    std::string_view bytes_;
    std::vector<std::size_t> pieces_;
    std::size_t at_ = 0;
};

TEST(LazyWalk, ShortReadsAtAnyPointChangeNothing) {
    const std::vector<std::vector<std::size_t>> pieceSizes = {{}, {1}, {7, 4096}, {8191}, {8193, 3}, {100000}};
    for (const auto& head : HeadsOfEveryShape()) {
        const AnalysisResult whole = AnalyseHead(head, true);
        for (const auto& pieces : pieceSizes) {
            for (const std::size_t firstBlock : {std::size_t{1}, std::size_t{4096}, std::size_t{8192}, std::size_t{40000}}) {
                PiecesSource source(head, pieces);
                const AnalysisResult lazy = AnalyseHead(source, firstBlock, true);
                EXPECT_TRUE(lazy == whole) << head.size() << " bytes, block " << firstBlock << ": " << lazy.audio
                                           << "/" << lazy.video << " vs " << whole.audio << "/" << whole.video
                                           << " pieces " << pieces.size();
            }
        }
    }
}

TEST(LazyWalk, ReadsOnlyWhatTheWalkNeedsAndFailsWithAFailedRead) {
    // Headers that end in the first block: one read of it, nothing more.
    const std::string file = avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}) + std::string(40000, 'x');
    PiecesSource source(file, {});
    EXPECT_EQ(AnalyseHead(source, 8192).video, "Open DivX;-) Codec");
    EXPECT_EQ(source.reads_, 1U);

    // A read that fails, at the start or when the walk needs more, fails the analysis.
    const std::string late = avi::Riff(avi::List("hdrl", avi::Chunk("avih", std::string(20000, '\0')) +
                                                            avi::VideoStream("DIVX")));
    for (const std::size_t failing : {std::size_t{0}, std::size_t{1}}) {
        PiecesSource broken(late, {});
        broken.failAt_ = failing;
        const AnalysisResult result = AnalyseHead(broken, 8192);
        EXPECT_EQ(result.message, kCantOpenFile) << failing;
        EXPECT_EQ(result.whyNotOpened, "read error") << failing;
    }
}

TEST_F(FileHeadTest, AnalysesAnAviFile) {
    const auto path = Write("movie.avi", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}));
    const AnalysisResult result = AnalysePath(path);
    EXPECT_FALSE(result.message.has_value());
    EXPECT_EQ(result.video, "Open DivX;-) Codec");
    EXPECT_EQ(result.audio, "MPEG Layer-3");
}

TEST_F(FileHeadTest, OpensNamesOutsideAnyLegacyCodePage) {
    const fs::path name(u8"\u0444\u0438\u043b\u044c\u043c \u6620\u753b \u00e9\u00e8.avi");
    const auto path = Write(name, avi::File({avi::VideoStream("XVID"), avi::AudioStream(1)}));
    const AnalysisResult result = AnalysePath(path);
    EXPECT_FALSE(result.message.has_value());
    EXPECT_EQ(result.audio, "PCM");
}

// The path of a file in folders nested past the old limit of Windows calls
// (260): opened as any other, on both builds.
TEST_F(FileHeadTest, AnalysesAFileWhosePathIsPastTheOldLimit) {
    const fs::path folder = dir_ / std::string(120, 'a') / std::string(120, 'b');
    const fs::path path = folder / (std::string(40, 'c') + ".avi");
    ASSERT_GT(path.native().size(), 300U);
#ifdef _WIN32
    const fs::path system(files::ForTheSystem(folder.c_str()));
    const fs::path systemFile(files::ForTheSystem(path.c_str()));
#else
    const fs::path& system = folder;
    const fs::path& systemFile = path;
#endif
    fs::create_directories(system);
    {
        std::ofstream file(systemFile, std::ios::binary);
        file << avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)});
    }
    const AnalysisResult result = AnalysePath(path);
    EXPECT_FALSE(result.message.has_value()) << result.whyNotOpened;
    EXPECT_EQ(result.video, "Open DivX;-) Codec");
    EXPECT_EQ(AnalysePath(folder / "gone.avi").message, kCantOpenFile);
}

TEST_F(FileHeadTest, ShortOrForeignFilesAreNotAvi) {
    for (const std::string& bytes : {std::string(), std::string("RIFF\x04\0\0\0AVI", 11), std::string("hello")}) {
        const AnalysisResult result = AnalysePath(Write("short.avi", bytes));
        EXPECT_EQ(result.message, kNoValidAvi);
        EXPECT_EQ(result.audio, "");
        EXPECT_EQ(result.video, "");
    }
}

TEST_F(FileHeadTest, PathsThatAreNotReadableFilesCannotBeOpened) {
    const fs::path missing = dir_ / "missing.avi";
    for (const fs::path& path : {missing, fs::path(), dir_, missing / "deeper.avi"}) {
        const AnalysisResult result = AnalysePath(path);
        EXPECT_EQ(result.message, kCantOpenFile) << path;
        EXPECT_EQ(result.audio, "");
        EXPECT_EQ(result.video, "");
    }
    // Looking never creates anything.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(FileHeadTest, DevicesAndPipesAreTurnedAwayWithoutWaiting) {
#ifdef _WIN32
    EXPECT_EQ(AnalysePath("NUL").message, kCantOpenFile);
#else
    EXPECT_EQ(AnalysePath("/dev/zero").message, kCantOpenFile);
    const fs::path fifo = dir_ / "pipe.avi";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO with no writer: a blocking open would wait here for ever.
    EXPECT_EQ(AnalysePath(fifo).message, kCantOpenFile);
#endif
}

#ifndef _WIN32
// Whether a read waited on the device decides how many threads read: a file
// whose pages were just dropped from the page cache waited, the same file
// read again did not, and both give the same result.
TEST_F(FileHeadTest, AReadFromTheDeviceIsToldFromOneFromMemory) {
    std::string bytes = avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)});
    bytes.resize(200000, 'x');
    const auto path = Write("cold.avi", bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fsync(fd), 0);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    // A file system in memory (tmpfs) keeps its pages whatever it is told.
    void* mapped = ::mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    unsigned char firstPage = 0;
    ASSERT_EQ(::mincore(mapped, 1, &firstPage), 0);
    ::munmap(mapped, bytes.size());
    ::close(fd);
    if ((firstPage & 1) != 0) GTEST_SKIP() << "the scratch folder's pages cannot be dropped from memory";

    std::array<char, kAnalysisBufferSize> coldBytes;
    OpenedHead cold(path.c_str(), coldBytes);
    const AnalysisResult fromDevice = cold.Analyse(true);
    std::array<char, kAnalysisBufferSize> warmBytes;
    OpenedHead warm(path.c_str(), warmBytes);
    const AnalysisResult fromMemory = warm.Analyse(true);
    EXPECT_TRUE(cold.Waited());
    EXPECT_FALSE(warm.Waited());
    EXPECT_EQ(fromDevice.video, "Open DivX;-) Codec");
    EXPECT_TRUE(fromDevice == fromMemory);
    EXPECT_TRUE(fromDevice == AnalysePath(path, true));
}
#endif

}  // namespace
}  // namespace vellorin

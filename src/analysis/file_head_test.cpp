/*
 * Tests file-head analysis through its public calls. AnalysePath is run on AVI files built in a
 * scratch folder, on short or foreign contents, and on paths that are missing, empty, folders,
 * devices or FIFOs. ReadFileHead is checked against the size of the buffer it is given. Each test
 * writes its own files into the fresh folder owned by the fixture.
 */
#include "analysis/file_head.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>

#include "support/avi_builder.h"
#include "support/scratch_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vellorin {
namespace {

namespace fs = std::filesystem;
namespace avi = vellorin::avi;

class FileHeadTest : public ::testing::Test {
protected:
    fs::path Write(const fs::path& name, const std::string& bytes) { return folder_.Write(name, bytes); }

    testing::ScratchFolder folder_;
    // A reference into folder_, so folder_ must be declared first: members are initialised in
    // declaration order, and a later folder_ would be used before it exists.
    const fs::path& dir_ = folder_.Path();
};

TEST_F(FileHeadTest, AnalysesAnAviFile) {
    const auto path = Write("movie.avi", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}));
    const AnalysisResult result = AnalysePath(path);
    EXPECT_FALSE(result.message.has_value());
    EXPECT_EQ(result.video, "Open DivX;-) Codec");
    EXPECT_EQ(result.audio, "MPEG Layer-3");
}

TEST_F(FileHeadTest, OpensNamesOutsideAnyLegacyCodePage) {
    // Cyrillic, CJK and accented Latin letters in one name, so no single narrow code page can hold
    // it; the open must keep the name intact.
    const fs::path name(u8"\u0444\u0438\u043b\u044c\u043c \u6620\u753b \u00e9\u00e8.avi");
    const auto path = Write(name, avi::File({avi::VideoStream("XVID"), avi::AudioStream(1)}));
    const AnalysisResult result = AnalysePath(path);
    EXPECT_FALSE(result.message.has_value());
    EXPECT_EQ(result.audio, "PCM");
}

TEST_F(FileHeadTest, ReadsAtMostTheBufferFromTheStart) {
    std::string bytes(100000, 'x');
    bytes[0] = 'A';
    const auto path = Write("big.bin", bytes);
    std::array<char, kAnalysisBufferSize> buffer{};
    // The count equals the buffer size, not the file's 100000 bytes, and the first byte shows that
    // reading began at offset 0.
    EXPECT_EQ(ReadFileHead(path, buffer), kAnalysisBufferSize);
    EXPECT_EQ(buffer[0], 'A');
    // A file shorter than the buffer returns its own length, here 3, rather than failing.
    EXPECT_EQ(ReadFileHead(Write("small.bin", "abc"), buffer), 3u);
}

TEST_F(FileHeadTest, ShortOrForeignFilesAreNotAvi) {
    // An empty file, an 11-byte header and plain text each open fine, so each gets the
    // no-valid-AVI message rather than the can't-open one.
    for (const std::string& bytes : {std::string(), std::string("RIFF\x04\0\0\0AVI", 11), std::string("hello")}) {
        const AnalysisResult result = AnalysePath(Write("short.avi", bytes));
        EXPECT_EQ(result.message, kNoValidAvi);
        EXPECT_EQ(result.audio, "");
        EXPECT_EQ(result.video, "");
    }
}

TEST_F(FileHeadTest, PathsThatAreNotReadableFilesCannotBeOpened) {
    const fs::path missing = dir_ / "missing.avi";
    // A missing file, an empty path, the folder itself and a path under a missing parent all give
    // the same can't-open message.
    for (const fs::path& path : {missing, fs::path(), dir_, missing / "deeper.avi"}) {
        const AnalysisResult result = AnalysePath(path);
        EXPECT_EQ(result.message, kCantOpenFile) << path;
        EXPECT_EQ(result.audio, "");
        EXPECT_EQ(result.video, "");
    }
    // Looking never creates anything.
    EXPECT_FALSE(fs::exists(missing));
    // The scratch folder is still empty, so none of the failed opens created a file.
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(FileHeadTest, DevicesAndPipesAreTurnedAwayWithoutWaiting) {
#ifdef _WIN32
    EXPECT_EQ(AnalysePath("NUL").message, kCantOpenFile);
#else
    // A read of /dev/zero would never reach an end, so it must be refused by its type before any
    // read.
    EXPECT_EQ(AnalysePath("/dev/zero").message, kCantOpenFile);
    const fs::path fifo = dir_ / "pipe.avi";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO with no writer: a blocking open would wait here for ever.
    EXPECT_EQ(AnalysePath(fifo).message, kCantOpenFile);
#endif
}

}  // namespace
}  // namespace vellorin

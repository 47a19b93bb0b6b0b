// A stored result gives back the analysis it was made from, and nothing
// from bytes that are not one.
#include "catalog/stored_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/avi_builder.h"

namespace vellorin::catalog {
namespace {

using namespace std::string_literals;

std::vector<std::string> Heads() {
    std::string extensible = avi::AudioStream(0xFFFE);
    std::string strn = avi::Chunk("strn", "Camera \xff\0"s);
    std::string cut = avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)});
    return {avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}),
            avi::File({avi::VideoStream("H264", strn), avi::AudioStream(0x2000)}),
            avi::File({avi::VideoStream("XVID"), avi::AudioStream(0x2001), avi::VideoStream(std::string(4, '\0'))}),
            avi::File({extensible}),
            avi::File({}),
            avi::Riff(avi::List("hdrl", avi::MainHeader() + avi::VideoStream("DIVX")) +
                      avi::List("INFO", avi::Chunk("INAM", "A title\0"s) + avi::Chunk("ISFT", "Lavf\xff"s))),
            cut.substr(0, cut.size() - 20),
            "RIFF\0\0\0\0WAVE"s,
            ""};
}

TEST(StoredResultTest, GivesBackTheAnalysisDescribedOrNot) {
    for (const std::string& head : Heads()) {
        const AnalysisResult described = AnalyseHead(head, true);
        const auto loaded = LoadResult(StoreResult(described));
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, described);
        // What a run that does not describe streams shows, from the same row.
        EXPECT_EQ(WithoutStreams(*loaded), AnalyseHead(head, false));
    }
    AnalysisResult unopened;
    unopened.message = kCantOpenFile;
    unopened.whyNotOpened = "Permission denied";
    EXPECT_EQ(LoadResult(StoreResult(unopened)), unopened);
    AnalysisResult tagged = AnalyseHead(Heads()[0], true);
    tagged.info = {{"INAM", "Title \xff"}, {"ISFT", ""}};
    tagged.fileSize = 1ULL << 40;
    EXPECT_EQ(LoadResult(StoreResult(tagged)), tagged);
}

TEST(StoredResultTest, BytesThatAreNoStoredResultGiveNothing) {
    const std::string stored = StoreResult(AnalyseHead(Heads()[1], true));
    for (std::size_t size = 0; size < stored.size(); ++size) {
        EXPECT_FALSE(LoadResult(stored.substr(0, size)).has_value()) << size;
    }
    EXPECT_FALSE(LoadResult(stored + "x").has_value());
    std::string otherLayout = stored;
    otherLayout[0] = '\1';
    EXPECT_FALSE(LoadResult(otherLayout).has_value());
    // Every byte changed in turn, by one bit or by many: a damaged row is
    // never taken for a result.
    for (std::size_t at = 0; at < stored.size(); ++at) {
        for (const int flip : {0x01, 0x80, 0xA5}) {
            std::string changed = stored;
            changed[at] = static_cast<char>(changed[at] ^ flip);
            EXPECT_FALSE(LoadResult(changed).has_value()) << at << " " << flip;
        }
    }
}

}  // namespace
}  // namespace vellorin::catalog

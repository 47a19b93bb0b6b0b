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

// A row's fields, as the catalog stores them beside a result.
const std::string kFields = R"([[["video","DIVX",null,320]],"/videos/a.avi","MPEG Layer-3",true,10])";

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
        const auto loaded = LoadResult(StoreResult(described, kFields), kFields);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, described);
        // What a run that does not describe streams shows, from the same
        // row, whether it decodes the streams or passes over them.
        EXPECT_EQ(WithoutStreams(*loaded), AnalyseHead(head, false));
        EXPECT_EQ(LoadResult(StoreResult(described, kFields), kFields, false), AnalyseHead(head, false));
    }
    AnalysisResult unopened;
    unopened.message = kCantOpenFile;
    unopened.whyNotOpened = "Permission denied";
    EXPECT_EQ(LoadResult(StoreResult(unopened, kFields), kFields), unopened);
    AnalysisResult tagged = AnalyseHead(Heads()[0], true);
    tagged.info = {{"INAM", "Title \xff"}, {"ISFT", ""}};
    tagged.fileSize = 1ULL << 40;
    EXPECT_EQ(LoadResult(StoreResult(tagged, ""), ""), tagged);
    // The size stored after the texts is read past them.
    EXPECT_EQ(LoadResult(StoreResult(tagged, ""), "", false), WithoutStreams(tagged));
}

TEST(StoredResultTest, BytesThatAreNoStoredResultGiveNothing) {
    const std::string stored = StoreResult(AnalyseHead(Heads()[1], true), kFields);
    ASSERT_TRUE(LoadResult(stored, kFields).has_value());
    for (std::size_t size = 0; size < stored.size(); ++size) {
        EXPECT_FALSE(LoadResult(stored.substr(0, size), kFields).has_value()) << size;
        EXPECT_FALSE(LoadResult(stored.substr(0, size), kFields, false).has_value()) << size;
    }
    EXPECT_FALSE(LoadResult(stored + "x", kFields).has_value());
    for (const std::string& layout : {"\1"s, "\2"s}) {
        std::string otherLayout = stored;
        otherLayout.replace(0, 1, layout);
        EXPECT_FALSE(LoadResult(otherLayout, kFields).has_value());
    }
    // Every byte changed in turn, by one bit or by many: a damaged row is
    // never taken for a result.
    for (std::size_t at = 0; at < stored.size(); ++at) {
        for (const int flip : {0x01, 0x80, 0xA5}) {
            std::string changed = stored;
            changed[at] = static_cast<char>(changed[at] ^ flip);
            EXPECT_FALSE(LoadResult(changed, kFields).has_value()) << at << " " << flip;
            EXPECT_FALSE(LoadResult(changed, kFields, false).has_value()) << at << " " << flip;
        }
    }
}

TEST(StoredResultTest, FieldsOtherThanThoseStoredWithItGiveNothing) {
    const std::string stored = StoreResult(AnalyseHead(Heads()[0], true), kFields);
    // A byte of the fields changed (one bit or many), cut, lengthened,
    // emptied; bytes moved from the result's end to the fields' start.
    std::vector<std::string> others = {kFields.substr(0, kFields.size() - 1), kFields + " ", "", "[]"};
    for (std::size_t at = 0; at < kFields.size(); ++at) {
        for (const int flip : {0x01, 0x80, 0xA5}) {
            others.push_back(kFields);
            others.back()[at] = static_cast<char>(others.back()[at] ^ flip);
        }
    }
    for (const std::string& fields : others) EXPECT_FALSE(LoadResult(stored, fields).has_value()) << fields;
    EXPECT_FALSE(LoadResult(stored.substr(0, stored.size() - 9) + stored.substr(stored.size() - 8),
                            stored.substr(stored.size() - 9, 1) + kFields)
                     .has_value());
}

}  // namespace
}  // namespace vellorin::catalog

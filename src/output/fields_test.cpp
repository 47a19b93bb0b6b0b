// The table of fields: names that find their fields again, and values read
// from real analyses.
#include "output/fields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/avi_builder.h"

namespace vellorin::output {
namespace {

TEST(FieldsTest, EveryNameFindsItsFieldAndNoTwoShareOne) {
    std::set<std::string_view> names;
    for (const Field& field : Fields()) {
        EXPECT_TRUE(names.insert(FieldName(field)).second) << FieldName(field);
        EXPECT_EQ(FindField(FieldName(field)), &field) << FieldName(field);
    }
    // A key both levels have: the bare key is the file's, the stream's is qualified.
    ASSERT_NE(FindField("duration"), nullptr);
    EXPECT_EQ(FindField("duration")->level, Level::file);
    ASSERT_NE(FindField("streams.duration"), nullptr);
    EXPECT_EQ(FindField("streams.duration")->level, Level::stream);
    // A stream key no file field has is found both ways.
    EXPECT_EQ(FindField("frame_rate"), FindField("streams.frame_rate"));
    EXPECT_EQ(FindField("nonsense"), nullptr);
    EXPECT_EQ(FindField("streams.path"), nullptr);
}

TEST(FieldsTest, DefaultRowsKeepTheirOrderAndLeaveTheCheckOut) {
    const auto names = [](Shape shape, bool check) {
        std::string joined;
        for (const Field* field : DefaultFields(shape, check)) joined += std::string(FieldName(*field)) + ",";
        return joined;
    };
    EXPECT_EQ(names(Shape::row, false),
              "path,audio,video,audio_tag,video_code,message,error,duration,size,bit_rate,video_format,audio_format,");
    EXPECT_TRUE(names(Shape::row, true).ends_with("audio_installed,video_installed,"));
    // A stream's row: the file's fields, then the stream's, its number first.
    EXPECT_TRUE(names(Shape::streamRow, false).starts_with("path,audio,video,message,error,streams_complete,stream,type,"));
    EXPECT_EQ(names(Shape::tree, false).find("stream,"), std::string::npos);
}

// A stream of each type reads only the fields its type has; a short text of
// the value's own survives the value's copy.
TEST(FieldsTest, StreamValuesAreReadForTheirTypesOnly) {
    const std::string bytes = avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)});
    const AnalysisResult result = AnalyseHead(bytes, true);
    ASSERT_EQ(result.streams.size(), 2U);
    const FileReport report{"a.avi", result, std::nullopt};
    const Field& frameRate = *FindField("frame_rate");
    EXPECT_TRUE(frameRate.For("vids"));
    EXPECT_FALSE(frameRate.For("auds"));
    EXPECT_FALSE(frameRate.For("txts"));
    EXPECT_EQ(frameRate.read({report, &result.streams[0], 0}), Value::Real(25));
    EXPECT_TRUE(FindField("channels")->For("auds"));
    EXPECT_EQ(FindField("channels")->read({report, &result.streams[1], 1}), Value::Integer(2));
    EXPECT_EQ(FindField("code")->read({report, &result.streams[0], 0}), Value::Text("DIVX"));
    EXPECT_EQ(FindField("code")->read({report, &result.streams[1], 1}), Value::Integer(0x55));

    const Value own = Value::OwnText("16:9");
    const Value copy = own;
    EXPECT_EQ(copy.text(), "16:9");
}

// The failure is in the output: the system's reason where it gave one.
TEST(FieldsTest, ErrorSaysWhyAFileWasNotAnalysed) {
    AnalysisResult notOpened;
    notOpened.message = kCantOpenFile;
    notOpened.whyNotOpened = "Permission denied";
    EXPECT_EQ(FindField("error")->read({FileReport{"x", notOpened, std::nullopt}}), Value::Name("Permission denied"));
    AnalysisResult notAvi;
    notAvi.message = kNoValidAvi;
    EXPECT_EQ(FindField("error")->read({FileReport{"x", notAvi, std::nullopt}}), Value::Name(kNoValidAvi));
    const AnalysisResult fine = AnalyseHead(avi::File({avi::VideoStream("DIVX")}), true);
    EXPECT_TRUE(FindField("error")->read({FileReport{"x", fine, std::nullopt}}).none());
}

}  // namespace
}  // namespace vellorin::output

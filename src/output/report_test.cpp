// How one file's analysis is shown: escapes and the text of its streams.
#include "output/escape.h"
#include "output/format.h"
#include "output/fields.h"
#include "output/formats.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vellorin::output {
namespace {

using namespace std::string_literals;

TEST(Report, EscapeForTerminal) {
    EXPECT_EQ(EscapeForTerminal("DIVX"), "DIVX");
    EXPECT_EQ(EscapeForTerminal("a\\b"), "a\\\\b");
    EXPECT_EQ(EscapeForTerminal("\0\x1F\x7F\x80\xFF"s), "\\x00\\x1F\\x7F\\x80\\xFF");
}

TEST(Report, Latin1ToUtf8MapsEachByteToTheSameCodePoint) {
    EXPECT_EQ(Latin1ToUtf8("\0A\x7F\x80\xE9\xFF"s), "\0A\x7F\u0080\u00E9\u00FF"s);
}

// The escapes a writer appends for names and texts, case by case: runs of
// plain bytes, each escape, and the bytes on either side of one.
TEST(Report, EscapesOfNamesAndTexts) {
    struct Case {
        std::string bytes;
        std::string jsonName;
        std::string jsonText;
        std::string terminalName;
    };
    const Case cases[] = {
        {"", "\"\"", "\"\"", ""},
        {"clip 01.avi", "\"clip 01.avi\"", "\"clip 01.avi\"", "clip 01.avi"},
        {"a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\"", "a\"b\\\\c"},
        {"\b\f\n\r\t\x01\x1F"s, "\"\\b\\f\\n\\r\\t\\u0001\\u001f\"", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\"",
         "\\x08\\x0C\\x0A\\x0D\\x09\\x01\\x1F"},
        {"\0x"s, "\"\\u0000x\"", "\"\\u0000x\"", "\\x00x"},
        // UTF-8 stays in a name, each byte is a character in a text.
        {"caf\xC3\xA9", "\"caf\xC3\xA9\"", "\"caf\xC3\x83\xC2\xA9\"", "caf\xC3\xA9"},
        // A byte that is not UTF-8: a lone surrogate in a name.
        {"a\xFFz", "\"a\\udcffz\"", "\"a\xC3\xBFz\"", "a\\xFFz"},
        // The line ends beyond the control characters, escaped everywhere.
        {"\xC2\x85\xE2\x80\xA8\xE2\x80\xA9", "\"\\u0085\\u2028\\u2029\"", "\"\xC3\x82\\u0085\xC3\xA2\xC2\x80\xC2\xA8\xC3\xA2\xC2\x80\xC2\xA9\"",
         "\\xC2\\x85\\xE2\\x80\\xA8\\xE2\\x80\\xA9"},
        {"\x85", "\"\\udc85\"", "\"\\u0085\"", "\\x85"},
        {"\x7F~", "\"\x7F~\"", "\"\x7F~\"", "\\x7F~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(JsonName(c.bytes), c.jsonName);
        EXPECT_EQ(JsonText(c.bytes), c.jsonText);
#ifndef _WIN32
        EXPECT_EQ(EscapeName(c.bytes), c.terminalName);
#endif
        // Appended after what is there already, the same bytes.
        std::string out = "{";
        AppendJsonName(out, c.bytes);
        AppendJsonText(out, c.bytes);
        EXPECT_EQ(out, "{" + c.jsonName + c.jsonText);
    }
    // Every byte of a text as the name of its character would be written.
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(JsonText(byte + "a" + byte), JsonName(Latin1ToUtf8(byte + "a" + byte))) << b;
    }
}

StreamInfo Video(std::uint32_t scale, std::uint32_t rate, std::uint32_t length) {
    StreamInfo video;
    video.type = "vids";
    video.videoCode = "XVID";
    video.name = "Unknown FourCC : XVID";
    video.width = 64;
    video.height = 48;
    video.bitCount = 24;
    video.scale = scale;
    video.rate = rate;
    video.length = length;
    return video;
}

StreamInfo Audio(std::uint16_t tag, const char* name, std::uint16_t bits, std::uint32_t bytesPerSecond) {
    StreamInfo audio;
    audio.type = "auds";
    audio.audioTag = tag;
    audio.name = name;
    audio.channels = 2;
    audio.sampleRate = 44100;
    audio.bitsPerSample = bits;
    audio.bytesPerSecond = bytesPerSecond;
    audio.scale = 1;
    audio.rate = 44100;
    audio.length = 441000;
    return audio;
}

// What --streams shows of each stream: rates and times as people read them,
// at most three decimals; audio tags in hex; the size of plain samples, the
// bit rate of compressed ones; the stream's name.
TEST(Report, StreamLinesAreReadable) {
    StreamInfo extensible = Audio(0xFFFE, "OggVorbis Audio Decoder", 32, 576000);
    extensible.subformatTag = 3;
    StreamInfo titled = Audio(0x2000, "DVM or AC3", 0, 24000);
    titled.title = "Director\xE2\x80\x99s comments\x1B";
    // A title that holds the quotes and the backslash it is written with
    StreamInfo quoted = Audio(0x2000, "DVM or AC3", 0, 24000);
    quoted.title = "say \"hi\", 5 s\\";
    const struct {
        StreamInfo stream;
        std::string line;
    } cases[] = {
        {Video(1001, 30000, 60), "video: Unknown FourCC : XVID (XVID), 64x48, 24 bit, 29.97 fps (30000/1001), 2.002 s"},
        {Video(7, 1, 1), "video: Unknown FourCC : XVID (XVID), 64x48, 24 bit, 0.143 fps (1/7), 7 s"},
        {Video(100, 2500, 250), "video: Unknown FourCC : XVID (XVID), 64x48, 24 bit, 25 fps, 10 s"},
        {Video(1, 125, 1'350'018), "video: Unknown FourCC : XVID (XVID), 64x48, 24 bit, 125 fps, 3:00:00.144"},
        {Video(1, 2, 131), "video: Unknown FourCC : XVID (XVID), 64x48, 24 bit, 2 fps, 1:05.5"},
        {Video(1, 25, 1500), "video: Unknown FourCC : XVID (XVID), 64x48, 24 bit, 25 fps, 1:00"},
        {Audio(0x0001, "PCM", 16, 176400), "audio: PCM (0x0001), 2 channels, 44100 Hz, 16 bit, 10 s"},
        {Audio(0x0055, "MPEG Layer-3", 0, 16000), "audio: MPEG Layer-3 (0x0055), 2 channels, 44100 Hz, 128 kb/s, 10 s"},
        {extensible, "audio: OggVorbis Audio Decoder (0xFFFE), 2 channels, 44100 Hz, 32 bit, 10 s"},
        {titled, "audio: DVM or AC3 (0x2000), 2 channels, 44100 Hz, 192 kb/s, 10 s, \"Director\xE2\x80\x99s comments\\x1B\""},
        {quoted, "audio: DVM or AC3 (0x2000), 2 channels, 44100 Hz, 192 kb/s, 10 s, \"say \\\"hi\\\", 5 s\\\\\""},
    };
    for (const auto& c : cases) {
        AnalysisResult result;
        result.audio = "a";
        result.video = "v";
        result.streams = {c.stream};
        std::string text;
        MakeFormat({"text", true, false, {}, false, false})->File(text, FileReport{"f.avi", result, std::nullopt});
        EXPECT_EQ(text, "f.avi\n  Audio Codec : a\n  Video Codec : v\n    " + c.line + "\n");
    }
}

// A JSON line is its keys and values as the escapes write them, whatever
// the length of a text and however many of its bytes are escaped (a short
// one is put together with its key, a long one written after it).
TEST(Report, JsonValuesOfEveryLengthAreTheirEscapes) {
    const auto json = MakeFormat({"json", false, false, {FindField("path"), FindField("message")}, false, false});
    for (const char worst : {'a', '\x01', '\xFF', '"'}) {
        for (std::size_t size = 0; size <= 200; size += size < 90 ? 1 : 37) {
            SCOPED_TRACE(testing::Message() << "byte " << static_cast<int>(worst) << ", size " << size);
            std::string name(size + 1, worst);
            name.front() = 'x';
            std::string text(size + 1, worst);
            text.back() = '\x85';
            AnalysisResult result;
            result.message = text;
            std::string line = "before";
            json->File(line, FileReport{name, result, std::nullopt});
            std::string expected = "before{\"path\":";
            expected += JsonName(name);
            expected += ",\"message\":";
            expected += JsonText(text);
            expected += "}\n";
            EXPECT_EQ(line, expected);
        }
    }
    // A field of no table, its key longer than any of the table's: written as
    // the others are.
    const Field own{"a_key_far_longer_than_those_of_the_table", Level::file, Type::integer, 0, 0,
                    [](const FieldSource&) { return Value::Integer(-12); }, ""};
    AnalysisResult result;
    std::string line;
    MakeFormat({"json", false, false, {&own, FindField("path"), &own}, false, false})
        ->File(line, FileReport{"f.avi", result, std::nullopt});
    EXPECT_EQ(line, "{\"a_key_far_longer_than_those_of_the_table\":-12,\"path\":\"f.avi\","
                    "\"a_key_far_longer_than_those_of_the_table\":-12}\n");
}

// A real is the shortest text that reads back the same, as the C++ library
// writes it, whole numbers too: where the digits fall, where an exponent is
// shorter (1e+05) and where not (10000), the sign of a zero.
TEST(Report, RealsAreTheShortestTextThatReadsBack) {
    const auto written = [](double value) {
        std::string out = "x";
        AppendReal(out, value);
        return out.substr(1);
    };
    EXPECT_EQ(written(15), "15");
    EXPECT_EQ(written(-0.0), "-0");
    EXPECT_EQ(written(10000), "10000");
    EXPECT_EQ(written(100000), "1e+05");
    EXPECT_EQ(written(120000), "120000");
    EXPECT_EQ(written(1.0666666666666667), "1.0666666666666667");

    std::vector<double> values = {0.0, -0.0, 0.5, -2.5, 29.97, 1e15, -1e15, 1e15 - 1, 0x1p53, 0x1p63, 1e300,
                                  std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::denorm_min()};
    for (int i = -30'000; i <= 30'000; ++i) values.push_back(i);
    for (const double digits : {1.0, 3.0, 7.0, 10.0, 12.0, 99.0, 101.0, 123456789.0, 999999999999999.0}) {
        double value = digits;
        for (int zeros = 0; zeros <= 16 && value < 1e17; ++zeros, value *= 10) {
            values.insert(values.end(), {value, -value, value + 1, value - 1, std::nextafter(value, 0.0)});
        }
    }
    for (const double value : values) {
        char text[64];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        EXPECT_EQ(written(value), std::string(text, end)) << value;
    }
}

}  // namespace
}  // namespace vellorin::output

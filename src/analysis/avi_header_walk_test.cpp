#include "analysis/avi_header_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/avi_builder.h"

namespace vellorin {
namespace {

using namespace std::string_literals;
namespace avi = vellorin::avi;

constexpr std::uint16_t kMp3 = 0x0055;
constexpr std::uint16_t kPcm = 0x0001;

TEST(FourBytesToLong, IsUnsignedLittleEndian) {
    EXPECT_EQ(FourBytesToLong("\x01\x02\x03\x04"s), 0x04030201u);
    EXPECT_EQ(FourBytesToLong("\0\0\0\0"s), 0u);
    EXPECT_EQ(FourBytesToLong("\xFF\xFF\xFF\xFF"s), 4294967295u);
    EXPECT_EQ(FourBytesToLong("\x00\x80\x00\x00"s), 32768u);
    EXPECT_EQ(FourBytesToLong("\x00\x00\x00\x80"s), 2147483648u);
}

struct WalkCase {
    const char* what;
    std::string head;
    std::string audio;
    std::string video;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.what; }

class WalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, FindsTheCodecs) {
    const AnalysisResult result = AnalyseHead(GetParam().head);
    EXPECT_FALSE(result.message.has_value());
    EXPECT_EQ(result.audio, GetParam().audio);
    EXPECT_EQ(result.video, GetParam().video);
}

// A stream list whose stream header claims the given size: the walk skips
// that many bytes past it.
std::string StreamListWithHeaderSize(std::uint32_t headerSize) {
    return avi::List("strl", "strh"s + avi::Le32(headerSize) + "vids"s + std::string(52, '\0'));
}

// A header list whose main header is padded so that the first stream list
// starts at the given offset of the file.
std::string FirstStreamAt(std::size_t offset, const std::string& streams) {
    const std::size_t mainHeader = offset - 32;  // RIFF header 12, LIST 12, avih 8
    return avi::Riff(avi::List("hdrl", avi::Chunk("avih", std::string(mainHeader, '\0')) + streams));
}

// The same video stream list with its list size replaced.
std::string VideoStreamWithListSize(std::uint32_t listSize) {
    std::string stream = avi::VideoStream("DIVX");
    stream.replace(4, 4, avi::Le32(listSize));
    return stream;
}

const std::string kJunk = avi::Chunk("JUNK", std::string(64, '\0'));

// A stream list laid out byte for byte: a stream header of the given size
// (its body the stream type, then zeros), then a chunk with the given id and
// body. Sizes may be odd: no pad byte anywhere, as the walk expects none.
std::string ExactStreamList(std::string_view type, std::uint32_t headerSize, std::string_view formatId,
                            const std::string& formatBody) {
    std::string header = std::string(type);
    header.resize(headerSize, '\0');
    return avi::List("strl", avi::Chunk("strh", header) + avi::Chunk(formatId, formatBody));
}

std::string Bitmap(std::string_view fourcc) {
    std::string bitmap = avi::Le32(40) + avi::Le32(320) + avi::Le32(240) + avi::Le16(1) + avi::Le16(24) +
                         std::string(fourcc);
    bitmap.resize(40, '\0');
    return bitmap;
}

std::string Wave(std::uint16_t tag) { return avi::Le16(tag) + avi::Le16(2) + std::string(14, '\0'); }

// The video stream list of avi::VideoStream is 124 bytes long; a second
// stream list after one at offset 1000 starts at 1124 and its format chunk
// (or what follows its stream header) at 1124 + 20 + its header size.
constexpr std::uint32_t kSecondList = 1124;
std::string DivxThen(const std::string& second) { return FirstStreamAt(1000, avi::VideoStream("DIVX") + second); }

INSTANTIATE_TEST_SUITE_P(
    Layouts, WalkTest,
    testing::Values(
        WalkCase{"video then audio", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(kMp3)}),
                 "MPEG Layer-3", "Open DivX;-) Codec"},
        WalkCase{"audio then video", avi::File({avi::AudioStream(kPcm), avi::VideoStream("XVID")}), "PCM",
                 "Unknown FourCC : XVID"},
        WalkCase{"stream lists that carry more chunks after the format",
                 avi::File({avi::VideoStream("DX50", avi::Chunk("strn", "video\0"s)),
                            avi::AudioStream(kMp3, avi::Chunk("JUNK", std::string(100, '\0')))}),
                 "MPEG Layer-3", "DivX 5.0"},
        WalkCase{"raw video", avi::File({avi::VideoStream("\0\0\0\0"s), avi::AudioStream(kPcm)}), "PCM",
                 "raw"},
        WalkCase{"two video streams before the audio: the last one counts",
                 avi::File({avi::VideoStream("DIVX"), avi::VideoStream("MJPG"), avi::AudioStream(kPcm)}), "PCM",
                 "Motion JPEG DIB"},
        WalkCase{"the walk ends once both are known",
                 avi::File({avi::VideoStream("DIVX"), avi::AudioStream(kPcm), avi::VideoStream("MJPG"),
                            avi::AudioStream(kMp3)}),
                 "PCM", "Open DivX;-) Codec"},
        WalkCase{"video only, then a junk chunk", avi::File({avi::VideoStream("CVID")}, kJunk), "<none>",
                 "Cinepak by Supermac"},
        WalkCase{"audio only, then a junk chunk", avi::File({avi::AudioStream(kMp3)}, kJunk), "MPEG Layer-3",
                 "<none>"},
        WalkCase{"no stream lists at all", avi::File({}), "<none>", "<none>"},
        WalkCase{"first chunk after AVI is not a list", avi::Riff(kJunk + avi::List("hdrl", avi::MainHeader())),
                 "<none>", "<none>"},
        WalkCase{"stream header followed by something other than strf",
                 avi::File({avi::List("strl", avi::StreamHeader("vids", "DIVX") + avi::Chunk("strd", "1234"))}),
                 "<none>", "<none>"},
        WalkCase{"a stream that is neither video nor audio ends the walk",
                 avi::File({avi::List("strl", avi::StreamHeader("txts", "\0\0\0\0"s) + avi::Chunk("strf", "ab")),
                            avi::VideoStream("DIVX")}),
                 "<none>", "<none>"},
        WalkCase{"the list after a stream list is taken without checking its id",
                 avi::File({avi::VideoStream("DIVX"),
                            [] {
                                std::string audio = avi::AudioStream(kPcm);
                                audio.replace(0, 4, "XXXX");
                                return audio;
                            }()}),
                 "PCM", "Open DivX;-) Codec"},
        WalkCase{"a file that ends inside its headers reads zero bytes past its end",
                 avi::File({avi::VideoStream("DIVX")}).substr(0, 12 + 12 + 64 + 12 + 64 + 40), "<none>",
                 "Open DivX;-) Codec"},
        // Running off the head ends the walk where it stands: what is known
        // stays, the rest stays empty rather than "<none>".
        WalkCase{"a stream header too large for the head",
                 avi::File({avi::VideoStream("DIVX"), StreamListWithHeaderSize(40000)}), "", "Open DivX;-) Codec"},
        WalkCase{"the first stream list lies past the head",
                 FirstStreamAt(32770, avi::VideoStream("DIVX")), "", ""},
        WalkCase{"a format chunk cut by the end of the head names nothing",
                 FirstStreamAt(32666, avi::VideoStream("DIVX")), "", ""},
        // Sizes are unsigned 32-bit values used in full: a list size with
        // bit 15 or bit 31 set jumps past the head.
        WalkCase{"list size with bit 15 set", avi::File({VideoStreamWithListSize(0x8004), avi::AudioStream(kPcm)}),
                 "", "Open DivX;-) Codec"},
        WalkCase{"list size with bit 31 set",
                 avi::File({VideoStreamWithListSize(0x80000004), avi::AudioStream(kPcm)}), "",
                 "Open DivX;-) Codec"},
        WalkCase{"list size of all ones", avi::File({VideoStreamWithListSize(0xFFFFFFF0), avi::AudioStream(kPcm)}),
                 "", "Open DivX;-) Codec"},
        WalkCase{"stream header size with bit 31 set",
                 avi::File({avi::VideoStream("DIVX"), StreamListWithHeaderSize(0x80000038)}), "",
                 "Open DivX;-) Codec"},
        // Sizes whose sums overflow 32 bits: the walk runs off the head.
        WalkCase{"stream header size 0x7FFFFFFF", DivxThen(StreamListWithHeaderSize(0x7FFFFFFF)), "",
                 "Open DivX;-) Codec"},
        WalkCase{"stream header size 0x80000000", DivxThen(StreamListWithHeaderSize(0x80000000)), "",
                 "Open DivX;-) Codec"},
        WalkCase{"stream header size 0xFFFFFFFF", DivxThen(StreamListWithHeaderSize(0xFFFFFFFF)), "",
                 "Open DivX;-) Codec"},
        WalkCase{"list size 0x7FFFFFFF", avi::File({VideoStreamWithListSize(0x7FFFFFFF), avi::AudioStream(kPcm)}),
                 "", "Open DivX;-) Codec"},
        WalkCase{"list size 0x80000000", avi::File({VideoStreamWithListSize(0x80000000), avi::AudioStream(kPcm)}),
                 "", "Open DivX;-) Codec"},
        WalkCase{"list size 0xFFFFFFFF", avi::File({VideoStreamWithListSize(0xFFFFFFFF), avi::AudioStream(kPcm)}),
                 "", "Open DivX;-) Codec"},
        // Odd sizes are used as they stand: no pad byte after a chunk or a list.
        WalkCase{"odd stream header and list sizes",
                 avi::File({ExactStreamList("vids", 57, "strf", Bitmap("MJPG")),
                            ExactStreamList("auds", 31, "strf", Wave(kMp3) + "x")}),
                 "MPEG Layer-3", "Motion JPEG DIB"},
        WalkCase{"an odd main header size",
                 avi::Riff(avi::List("hdrl", avi::Chunk("avih", std::string(57, '\0')) +
                                                 avi::VideoStream("DIVX") + avi::AudioStream(kPcm))),
                 "PCM", "Open DivX;-) Codec"},
        // Identifiers are compared byte for byte, case included.
        WalkCase{"stream type VIDS in capitals",
                 avi::File({ExactStreamList("VIDS", 56, "strf", Bitmap("DIVX")), avi::AudioStream(kPcm)}), "<none>",
                 "<none>"},
        WalkCase{"stream type AUDS in capitals",
                 avi::File({ExactStreamList("AUDS", 56, "strf", Wave(kMp3)), avi::VideoStream("DIVX")}), "<none>",
                 "<none>"},
        WalkCase{"format chunk STRF in capitals", avi::File({ExactStreamList("vids", 56, "STRF", Bitmap("DIVX"))}),
                 "<none>", "<none>"},
        WalkCase{"header list in lower case", [] {
                     std::string file = avi::File({avi::VideoStream("DIVX"), avi::AudioStream(kPcm)});
                     file.replace(12, 4, "list");
                     return file;
                 }(),
                 "<none>", "<none>"},
        // The end of the head: a position of 32768 ends the walk at once, with
        // what it has; at 32767 it goes on, finds no format chunk, and fills
        // the missing result with "<none>".
        WalkCase{"a stream header ending at 32768", DivxThen(StreamListWithHeaderSize(32768 - kSecondList - 20)), "",
                 "Open DivX;-) Codec"},
        WalkCase{"a stream header ending at 32767",
                 DivxThen(StreamListWithHeaderSize(32767 - kSecondList - 20)), "<none>", "Open DivX;-) Codec"},
        WalkCase{"a stream header ending at 32764, with three bytes left",
                 DivxThen(StreamListWithHeaderSize(32764 - kSecondList - 20)), "<none>", "Open DivX;-) Codec"},
        // A code or tag cut by the end of the head is not looked up: the
        // earlier result stays, a missing one is filled.
        WalkCase{"a second video code cut to two bytes",
                 DivxThen(ExactStreamList("vids", 32742 - kSecondList - 20, "strf", Bitmap("MJPG"))), "",
                 "Open DivX;-) Codec"},
        WalkCase{"an audio tag cut to one byte",
                 DivxThen(ExactStreamList("auds", 32759 - kSecondList - 20, "strf", Wave(kMp3))), "<none>",
                 "Open DivX;-) Codec"},
        WalkCase{"an audio tag with both bytes just inside",
                 DivxThen(ExactStreamList("auds", 32758 - kSecondList - 20, "strf", Wave(kMp3))), "MPEG Layer-3",
                 "Open DivX;-) Codec"}),
    [](const testing::TestParamInfo<WalkCase>& info) { return "case" + std::to_string(info.index); });

TEST(AnalyseHead, RejectsHeadsThatAreNotAvi) {
    const std::string valid = avi::File({avi::VideoStream("DIVX")});
    for (const std::string& head : {
             ""s,
             "RIFF\x10\0\0\0AVI"s,  // 11 bytes: the zero after it is no blank
             "RIFX"s + valid.substr(4),
             valid.substr(0, 8) + "AVIX"s + valid.substr(12),
             valid.substr(0, 8) + "avi "s + valid.substr(12),
             "riff"s + valid.substr(4),
             "RIFF\0\0\0\0WAVEfmt "s,
         }) {
        const AnalysisResult result = AnalyseHead(head);
        EXPECT_EQ(result.message, kNoValidAvi) << testing::PrintToString(head);
        EXPECT_EQ(result.audio, "");
        EXPECT_EQ(result.video, "");
    }
}

TEST(AnalyseHead, IgnoresTheRiffSizeField) {
    std::string file = avi::File({avi::VideoStream("DIVX"), avi::AudioStream(kPcm)});
    file.replace(4, 4, "\xFF\xFF\xFF\xFF"s);
    EXPECT_EQ(AnalyseHead(file).video, "Open DivX;-) Codec");
}

TEST(AnalyseHead, KeepsTheRawCodesThatWereLookedUp) {
    const AnalysisResult both = AnalyseHead(avi::File({avi::VideoStream("IAN\0"s), avi::AudioStream(0x8000)}));
    EXPECT_EQ(both.videoCode, "IAN\0"s);
    EXPECT_EQ(both.video, "Unknown FourCC : IAN\0"s);
    EXPECT_EQ(both.audioTag, 0x8000);
    EXPECT_EQ(both.audio, "Unknown Audio Sign : 32768");

    const AnalysisResult none = AnalyseHead(avi::File({}));
    EXPECT_FALSE(none.videoCode.has_value());
    EXPECT_FALSE(none.audioTag.has_value());
}

TEST(AnalyseHead, LooksOnlyAtTheFirst32768Bytes) {
    // The audio stream list starts inside the head but its format tag lies
    // past it: the tag is never read, however the file goes on.
    const std::string head = FirstStreamAt(32768 - 180, avi::VideoStream("DIVX") + avi::AudioStream(kMp3));
    ASSERT_GT(head.size(), kAnalysisBufferSize);
    const AnalysisResult whole = AnalyseHead(head);
    const AnalysisResult cut = AnalyseHead(head.substr(0, kAnalysisBufferSize));
    EXPECT_EQ(whole.video, "Open DivX;-) Codec");
    EXPECT_EQ(whole.audio, "");
    EXPECT_EQ(cut.audio, whole.audio);
    EXPECT_EQ(cut.video, whole.video);
}

// Every stream list of the header list is described, also those the walk for
// the two results never reaches, and only from the head.
TEST(DescribeStreams, DescribesEveryStreamListInFileOrder) {
    const auto describe = [](const std::string& head) { return AnalyseHead(head, true); };

    // Audio first, then video, then a second audio track and a text stream.
    const auto text = avi::List("strl", avi::StreamHeader("txts", "\0\0\0\0", 1, 1, 10));
    const AnalysisResult mixed = describe(avi::File({avi::AudioStream(0x55), avi::VideoStream("XVID"),
                                                     avi::AudioStream(0x2000), text}));
    ASSERT_EQ(mixed.streams.size(), 4U);
    EXPECT_TRUE(mixed.streamsComplete);
    EXPECT_EQ(mixed.streams[0].type, "auds");
    EXPECT_EQ(mixed.streams[0].audioTag, 0x55);
    EXPECT_EQ(mixed.streams[0].name, "MPEG Layer-3");
    EXPECT_EQ(mixed.streams[0].channels, 2);
    EXPECT_EQ(mixed.streams[0].sampleRate, 44100U);
    EXPECT_EQ(mixed.streams[0].bytesPerSecond, 176400U);
    EXPECT_EQ(mixed.streams[0].blockAlign, 4);
    EXPECT_EQ(mixed.streams[0].bitsPerSample, 16);
    EXPECT_EQ(mixed.streams[1].videoCode, "XVID");
    EXPECT_EQ(mixed.streams[1].name, "Unknown FourCC : XVID");
    EXPECT_EQ(mixed.streams[1].handler, "XVID");
    EXPECT_EQ(mixed.streams[1].width, 320);
    EXPECT_EQ(mixed.streams[1].height, 240);
    EXPECT_EQ(mixed.streams[1].bitCount, 24);
    EXPECT_EQ(mixed.streams[1].rate, 25U);
    EXPECT_EQ(mixed.streams[1].start, 0U);
    EXPECT_EQ(mixed.streams[1].length, 250U);
    EXPECT_FALSE(mixed.streams[1].language.has_value()) << "language 0 is none";
    EXPECT_EQ(mixed.streams[2].name, "DVM or AC3") << "the second audio track";
    EXPECT_EQ(mixed.streams[3].type, "txts");
    EXPECT_FALSE(mixed.streams[3].name.has_value());
    EXPECT_EQ(mixed.audio, "MPEG Layer-3") << "the two results stay what the walk finds";
    EXPECT_EQ(mixed.declaredStreams, 0U) << "the main header of the builder declares none";

    // A zero rate, and a stream list without a format chunk.
    const AnalysisResult odd = describe(avi::File({
        avi::List("strl", avi::StreamHeader("vids", "DIVX", 1, 0, 100)),
        avi::List("strl", avi::StreamHeader("auds", "\0\0\0\0", 0, 8000, 100) +
                              avi::Chunk("strf", "\x01\x00"s)),
    }));
    ASSERT_EQ(odd.streams.size(), 2U);
    EXPECT_EQ(odd.streams[0].rate, 0U);
    EXPECT_FALSE(odd.streams[0].videoCode.has_value()) << "no format chunk";
    EXPECT_FALSE(odd.streams[0].width.has_value());
    EXPECT_EQ(odd.streams[1].audioTag, 1) << "a format chunk of two bytes holds the tag";
    EXPECT_FALSE(odd.streams[1].channels.has_value()) << "but nothing after it";

    // Chunks of odd size are padded to an even one.
    const AnalysisResult padded = describe(avi::File({avi::List(
        "strl", avi::StreamHeader("vids", "DIVX") + avi::Chunk("JUNK", "abc") + std::string(1, '\0') + avi::Chunk("strf", [] {
                    std::string bitmap = avi::Le32(40) + avi::Le32(64) + avi::Le32(48) + avi::Le16(1) + avi::Le16(12) + "I420";
                    bitmap.resize(40, '\0');
                    return bitmap;
                }()))}));
    ASSERT_EQ(padded.streams.size(), 1U);
    EXPECT_EQ(padded.streams[0].videoCode, "I420");
    EXPECT_EQ(padded.streams[0].width, 64);

    // Not asked for, nothing described; not an AVI file, nothing either.
    EXPECT_TRUE(AnalyseHead(avi::File({avi::VideoStream("DIVX")})).streams.empty());
    EXPECT_TRUE(describe("RIFF\0\0\0\0WAVE"s).streams.empty());
}

// All the stream headers say: the name, the language, the video properties,
// extensible audio, and the frames of the main and the OpenDML header.
TEST(DescribeStreams, TakesEveryFieldTheHeadersHold) {
    std::string header = avi::StreamHeader("vids", "H264", 1001, 30000, 60).substr(8);
    header.replace(14, 2, avi::Le16(9));   // wLanguage
    header.replace(28, 4, avi::Le32(3));   // dwStart
    std::string vprp(36, '\0');
    vprp.replace(20, 4, avi::Le32(16 << 16 | 9));
    vprp.replace(32, 4, avi::Le32(2));
    const std::string video = avi::List("strl", avi::Chunk("strh", header) + avi::VideoStream("H264").substr(76) +
                                                    avi::Chunk("strn", "Main\0jun"s) + avi::Chunk("vprp", vprp));
    const auto extensible = [](const std::string& guid) {
        std::string wave = avi::Le16(0xFFFE) + avi::Le16(6) + avi::Le32(48000) + avi::Le32(576000) + avi::Le16(12) +
                           avi::Le16(16) + avi::Le16(22) + avi::Le16(16) + avi::Le32(0x3F) + guid;
        return avi::List("strl", avi::StreamHeader("auds", "\0\0\0\0", 1, 48000, 96000) + avi::Chunk("strf", wave));
    };
    const std::string pcm = "\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71"s;
    const std::string other = "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"s;
    std::string main(56, '\0');
    main.replace(16, 4, avi::Le32(60));  // dwTotalFrames
    main.replace(24, 4, avi::Le32(3));   // dwStreams
    const std::string odml = avi::List("odml", avi::Chunk("dmlh", avi::Le32(1234) + std::string(244, '\0')));
    const AnalysisResult result = AnalyseHead(
        avi::Riff(avi::List("hdrl", avi::Chunk("avih", main) + video + extensible(pcm) + extensible(other) + odml)),
        true);

    ASSERT_EQ(result.streams.size(), 3U);
    const StreamInfo& v = result.streams[0];
    EXPECT_EQ(v.handler, "H264");
    EXPECT_EQ(v.language, 9);
    EXPECT_EQ(v.start, 3U);
    EXPECT_EQ(v.scale, 1001U);
    EXPECT_EQ(v.rate, 30000U);
    EXPECT_EQ(v.title, "Main") << "the bytes before the first zero byte";
    EXPECT_EQ(v.frameAspect, 16U << 16 | 9);
    EXPECT_EQ(v.fieldsPerFrame, 2U);
    const StreamInfo& a = result.streams[1];
    EXPECT_EQ(a.audioTag, 0xFFFE);
    EXPECT_EQ(a.subformatTag, 1) << "a registered tag as a GUID";
    EXPECT_FALSE(a.subformatGuid.has_value());
    EXPECT_EQ(a.channelMask, 0x3FU);
    EXPECT_EQ(a.validBits, 16);
    EXPECT_EQ(result.streams[2].subformatGuid, "{03020100-0504-0706-0809-0A0B0C0D0E0F}");
    EXPECT_FALSE(result.streams[2].subformatTag.has_value());
    EXPECT_EQ(result.declaredStreams, 3U);
    EXPECT_EQ(result.totalFrames, 1234U) << "the OpenDML header's count wins";
    EXPECT_TRUE(result.streamsComplete);
}

// The edges of the head: a stream is described when its own headers lie in
// the head, however far its list runs on; a value whose bytes are not all in
// the head (the file's first 32768 bytes, as far as the file goes) is none;
// nothing is guessed past the head or the end of a file.
TEST(DescribeStreams, TakesNothingFromOutsideTheHeadOrTheFile) {
    const std::string reserve = avi::Chunk("JUNK", std::string(40000, '\0'));  // an index reserved in the list
    const std::string real = avi::File({avi::VideoStream("DIVX", avi::Chunk("strn", "video\0"s)), avi::AudioStream(0x55)});
    // A stream list whose last 8 bytes in the head are its format chunk's header.
    const std::string edge = [] {
        const std::size_t first = kAnalysisBufferSize - 8 - 76;  // the list's header 12, its stream header 64
        return FirstStreamAt(first, avi::VideoStream("DIVX"));
    }();
    struct Case {
        const char* what;
        std::string head;
        std::size_t streams;
        bool complete;
        std::function<void(const AnalysisResult&)> check;
    };
    const Case cases[] = {
        {"a stream list running past the head: its stream, and no more", avi::File({avi::VideoStream("DIVX", reserve), avi::AudioStream(0x55)}),
         1, false, [](const AnalysisResult& r) { EXPECT_EQ(r.streams[0].videoCode, "DIVX"); }},
        {"a format chunk header as the last 8 bytes of the head", edge, 1, false,
         [](const AnalysisResult& r) {
             EXPECT_EQ(r.streams[0].type, "vids");
             EXPECT_FALSE(r.streams[0].videoCode.has_value());
             EXPECT_FALSE(r.streams[0].width.has_value());
             EXPECT_FALSE(r.streams[0].name.has_value());
         }},
        {"a file cut in its first stream header", real.substr(0, 110), 0, false, {}},
        {"a file cut in its first stream's name", real.substr(0, 12 + 12 + 64 + 12 + 64 + 48 + 8 + 3), 1, false,
         [](const AnalysisResult& r) {
             EXPECT_EQ(r.streams[0].videoCode, "DIVX");
             EXPECT_FALSE(r.streams[0].title.has_value()) << "a name whose end is not in the file";
         }},
        {"a file cut in its second stream's format", real.substr(0, real.size() - 40), 2, false,
         [](const AnalysisResult& r) {
             EXPECT_EQ(r.streams[1].audioTag, 0x55);
             EXPECT_FALSE(r.streams[1].bitsPerSample.has_value());
         }},
        {"the whole file", real, 2, true, [](const AnalysisResult& r) { EXPECT_EQ(r.streams[0].title, "video"); }},
        {"a header list past the end of the head", FirstStreamAt(32770, avi::VideoStream("DIVX")), 0, false, {}},
        {"a stream list that runs past its header list and the file", [] {
             std::string file = avi::File({avi::VideoStream("DIVX")});
             file.replace(16, 4, avi::Le32(4 + 64 + 12));  // the header list ends before the stream's header
             const std::size_t strf = file.find("strf");
             return file.substr(0, strf + 8 + 18);  // and the file in its format's code
         }(), 1, false, [](const AnalysisResult& r) { EXPECT_FALSE(r.streams[0].videoCode.has_value()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AnalysisResult result = AnalyseHead(c.head, true);
        EXPECT_EQ(result.streams.size(), c.streams);
        EXPECT_EQ(result.streamsComplete, c.complete);
        if (c.check && result.streams.size() == c.streams) c.check(result);
    }
}

}  // namespace
}  // namespace vellorin

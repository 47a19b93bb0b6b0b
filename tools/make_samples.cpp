// Writes a few small AVI files into a folder: the sample for the main job,
// seeds for the fuzzer, and files to try the programs on.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/avi_builder.h"

namespace avi = vellorin::avi;

namespace {

// A stream list with a stream header of an odd size and no pad byte.
std::string OddStream(std::string_view type, std::string_view format) {
    std::string header(type);
    header.resize(57, '\0');
    return avi::List("strl", avi::Chunk("strh", header) + avi::Chunk("strf", format));
}

// A stream list of real size: stream header, format, name, video properties,
// and the room a writer reserves for an OpenDML index (which takes the
// header list well past the first read, as files made ready for OpenDML do).
std::string ReservedVideoStream(std::size_t reserve) {
    std::string vprp(68, '\0');
    vprp.replace(20, 4, avi::Le32(16 << 16 | 9));
    vprp.replace(32, 4, avi::Le32(1));
    return avi::VideoStream("H264", avi::Chunk("strn", std::string("Camera 1\0\0", 10)) + avi::Chunk("vprp", vprp) +
                                        avi::Chunk("JUNK", std::string(reserve, '\0')));
}

// Extensible audio whose SubFormat is a registered tag (PCM).
std::string ExtensibleAudioStream() {
    const std::string guid("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    const std::string wave = avi::Le16(0xFFFE) + avi::Le16(6) + avi::Le32(48000) + avi::Le32(864000) +
                             avi::Le16(18) + avi::Le16(24) + avi::Le16(22) + avi::Le16(24) + avi::Le32(0x3F) + guid;
    return avi::List("strl", avi::StreamHeader("auds", std::string(4, '\0'), 1, 48000, 480000) +
                                 avi::Chunk("strf", wave));
}

// The header list of a file as large as the head: the second stream list
// ends at the head's end with its format chunk's header as its last bytes.
std::string FormatAtTheEdge() {
    const std::string first = avi::VideoStream("DIVX");
    const std::string second = avi::AudioStream(0x55);
    const std::size_t mainHeader = 32768 - 8 - 76 - first.size() - 32;
    return avi::Riff(avi::List("hdrl", avi::Chunk("avih", std::string(mainHeader, '\0')) + first + second));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: vellorin-samples FOLDER\nWrites the sample AVI files into FOLDER, made if missing.\n");
        return 0;
    }
    // A name that begins with "-" is an option mistyped, not a folder to fill.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: vellorin-samples FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    const std::vector<std::pair<std::string, std::string>> samples = {
        {"divx-mp3.avi", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x0055)})},
        {"pcm-first-mjpg.avi", avi::File({avi::AudioStream(0x0001), avi::VideoStream("MJPG")})},
        {"cinepak-video-only.avi", avi::File({avi::VideoStream("CVID")}, avi::Chunk("JUNK", std::string(64, '\0')))},
        {"unknown-codecs.avi", avi::File({avi::VideoStream("XVID"), avi::AudioStream(0x2001)})},
        {"raw-video.avi", avi::File({avi::VideoStream(std::string(4, '\0')), avi::AudioStream(0x0002)})},
        {"two-videos.avi", avi::File({avi::VideoStream("DIV3"), avi::VideoStream("DX50"), avi::AudioStream(0x0161)})},
        {"no-streams.avi", avi::File({})},
        {"not-an-avi.wav", avi::Riff("").replace(8, 4, "WAVE")},
        // Edge cases: odd sizes, identifiers in other cases, headers that run
        // past the first 32768 bytes.
        {"odd-sizes.avi", avi::File({OddStream("vids", std::string(16, '\0') + "MJPG" + std::string(20, '\0')),
                                     OddStream("auds", avi::Le16(0x0055) + std::string(15, '\0'))})},
        {"capital-ids.avi", avi::File({OddStream("VIDS", std::string(40, '\0')), OddStream("auds", "\x01")})},
        {"past-the-head.avi", avi::File({avi::VideoStream("DIVX"),
                                         avi::List("strl", "strh" + avi::Le32(32700) + "auds")})},
        // Of real size (16 to 32 KiB): index room in the stream lists, an
        // OpenDML header, extensible audio, a format at the head's edge.
        {"index-room.avi", avi::File({ReservedVideoStream(12000), ExtensibleAudioStream(), ReservedVideoStream(4000)},
                                     avi::List("odml", avi::Chunk("dmlh", avi::Le32(750) + std::string(244, '\0'))))},
        {"format-at-the-edge.avi", FormatAtTheEdge()},
    };
    for (const auto& [name, bytes] : samples) {
        std::ofstream file(folder / name, std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            std::fprintf(stderr, "vellorin-samples: cannot write %s\n", (folder / name).string().c_str());
            return 1;
        }
    }
    return 0;
}

// Writes a few small AVI files into a folder: the sample for the main job,
// seeds for the fuzzer, and files to try the programs on.
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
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

// vellorin-cli: the command-line face of the analysis.
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace vellorin::cli {

// Exit statuses.
inline constexpr int kAllAnalysed = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kCodecMissing = 3;
// Output that could not be written: a full disk, a closed pipe, a closed
// standard output. The run ends at the first such write.
inline constexpr int kOutputFailed = 4;

// What the run knows of its standard streams besides out and err.
struct Streams {
    std::istream* in = nullptr;  // for "-" and --files-from -; none: nothing to read
    bool inIsTerminal = false;
    bool outIsTerminal = false;  // each file's lines go out as soon as they are known
    bool errIsTerminal = false;  // a progress line during long scans
    bool outIsFile = false;      // a file on a disk: a CSV table for a spreadsheet (DefaultByteOrderMark)
};

// Runs the tool on its arguments (UTF-8, without the program's name).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Streams& streams = {});

// A path from a UTF-8 argument, whatever the platform's own encoding.
[[nodiscard]] std::filesystem::path PathFromUtf8(const std::string& text);

}  // namespace vellorin::cli

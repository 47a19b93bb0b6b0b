// vellorin-cli's options: what the arguments ask for, and the help.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output/fields.h"
#include "cli/summary.h"

namespace vellorin::cli {


struct Options {
    std::vector<std::string> paths;  // as given (UTF-8); "-" is standard input
    std::optional<std::string> filesFrom;  // --files-from: a file of names, "-" standard input
    bool nullSeparated = false;             // -0: the names end in NUL, not a line end
    std::optional<std::string> catalog;     // --catalog: the collection's catalog
    std::string format = "text";  // a name of output::Formats()
    std::vector<const output::Field*> fields;  // --fields, in order; empty for the format's own
    std::optional<bool> byteOrderMark;         // --bom, --bom=no; none: DefaultByteOrderMark
    std::vector<std::string> extensions;       // --ext: a folder's files that end so (case ignored); empty for avi
    bool installed = false;
    bool recursive = false;
    bool allFiles = false;
    bool summary = false;
    SummaryBy summaryBy = SummaryBy::code;
    bool streams = false;
    bool check = false;
    bool quiet = false;
    unsigned jobs = 0;  // 0: the number of cores
    unsigned reads = 16;
    // Web addresses: seconds to connect and for each transfer, and the
    // certificates TLS is verified against (empty: the system's).
    unsigned connectTimeout = 10;
    unsigned maxTime = 30;
    std::string caFile;
    bool help = false;
    bool version = false;
};

// What the arguments ask for, or why they cannot be taken: one line in plain
// words, without the program's name.
struct ParsedOptions {
    std::optional<Options> options;
    std::string problem;
};

// How names are written where the tool runs: Windows consoles take "/?" for
// help and leave a path that begins with '/' a path.
enum class Conventions { posix, windows };

#ifdef _WIN32
inline constexpr Conventions kConventions = Conventions::windows;
#else
inline constexpr Conventions kConventions = Conventions::posix;
#endif

// Parses the arguments (UTF-8, without the program's name).
[[nodiscard]] ParsedOptions ParseOptions(const std::vector<std::string>& args,
                                         Conventions conventions = kConventions);

// Whether a CSV table begins with a byte-order mark when --bom does not say:
// on Windows, where spreadsheets opened on a double-click take a table
// without one for the system's code page, when it goes to a file; never to
// a pipe or a console, nor elsewhere.
[[nodiscard]] bool DefaultByteOrderMark(Conventions conventions, bool outIsFile);

// --help, within 80 columns, for the platform it runs on.
[[nodiscard]] std::string HelpText(Conventions conventions = kConventions);

}  // namespace vellorin::cli

#include "cli/cli.h"

#include <algorithm>

#include <CLI/CLI.hpp>

#include "analysis/file_head.h"
#include "cli/installed.h"
#include "cli/report.h"

#ifndef VELLORIN_VERSION
#define VELLORIN_VERSION "0.0.0"
#endif

namespace vellorin::cli {
namespace {

constexpr const char* kProgram = "vellorin-cli";

struct Options {
    std::vector<std::string> files;
    bool json = false;
    bool installed = false;
};

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(text);
#endif
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    CLI::App app{"Tells which audio and video codec each AVI file needs, from its stream headers.", kProgram};
    auto* files = app.add_option("FILE", options.files, "AVI files to analyse");
    app.add_flag("--json", options.json, "one JSON object per line and file");
    app.add_flag("--installed", options.installed,
                 "list the installed audio and video codec drivers instead (elsewhere than on\n"
                 "Windows, those of the Wine prefix $WINEPREFIX, else ~/.wine)")
        ->excludes(files);
    app.set_version_flag("--version", std::string(kProgram) + " " + VELLORIN_VERSION);
    app.footer(
        "Exit status: 0 when every file was analysed, 1 when any file could not be (or,\n"
        "with --installed, when there is nothing to read the drivers from),\n"
        "2 on a usage error. Bytes of a codec code that are not printable ASCII are\n"
        "shown as \\xNN in text output; in JSON every byte is the character U+0000-U+00FF.");

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
        if (options.files.empty() && !options.installed) throw CLI::RequiredError("FILE");
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        err << kProgram << ": " << e.what() << " (try '" << kProgram << " --help')\n";
        return kUsageError;
    }

    if (options.installed) return PrintInstalled(options.json, out, err);

    int status = kAllAnalysed;
    for (const auto& file : options.files) {
        const AnalysisResult result = AnalysePath(PathFromUtf8(file));
        if (result.message) status = kSomeFailed;
        out << (options.json ? JsonLine(JsonReport(file, result)) : TextReport(file, result));
    }
    out.flush();
    return status;
}

}  // namespace vellorin::cli

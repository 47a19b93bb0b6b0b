#include "cli/cli.h"

#include <algorithm>
#include <memory>
#include <thread>

#include <CLI/CLI.hpp>

#include "analysis/file_head.h"
#include "cli/codec_check.h"
#include "cli/installed.h"
#include "cli/ordered_work.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/scan.h"
#include "cli/summary.h"

#ifndef VELLORIN_VERSION
#define VELLORIN_VERSION "0.0.0"
#endif

namespace vellorin::cli {
namespace {

constexpr const char* kProgram = "vellorin-cli";

unsigned DefaultJobs() { return std::max(std::thread::hardware_concurrency(), 1U); }

struct Options {
    std::vector<std::string> files;
    bool json = false;
    bool installed = false;
    bool recursive = false;
    bool allFiles = false;
    bool summary = false;
    bool check = false;
    unsigned jobs = DefaultJobs();
};

// One thing to show, in the order the scan found it: a file with its
// analysis, or a note of something passed over.
struct Shown {
    std::filesystem::path::string_type path;  // in the system's own form
    std::string shown;
    AnalysisResult result;
    std::string report;  // the file's lines of output, made where it was analysed
    // A note instead of a file.
    bool isNote = false;
    std::string why;
    bool failure = false;
};

// Output is gathered and written in blocks of about this size.
constexpr std::size_t kOutputBlock = 64 * 1024;
// How often (a mask on the count of things shown) a scan asks whether the
// reader of its output is still there.
constexpr unsigned kReaderCheckEvery = 63;

constexpr const char* kStandardOutput = "standard output";
constexpr const char* kStandardError = "standard error";

// Analyses the files the scan finds (on several threads when asked) and
// shows them in the order found; keeps nothing of a file but the summary's
// counters.
class Analyser final : public ScanVisitor {
public:
    Analyser(const Options& options, DecoderQuery* query, std::ostream& out, std::ostream& err, bool errIsTerminal)
        : options_(options),
          query_(query),
          out_(out),
          err_(err),
          progress_(err, errIsTerminal),
          work_(options.jobs, std::size_t{64} * options.jobs,
                [this](Shown& item) {
                    item.result = AnalysePath(item.path.c_str());
                    // Without a check, the report needs nothing but the result.
                    if (query_ == nullptr) item.report = Report(item, std::nullopt);
                },
                [this](Shown& item) { Show(item); }) {}

    void File(const std::filesystem::path& path, const std::string& shown) override {
        Shown item;
        item.path = path.native();
        item.shown = shown;
        work_.Add(std::move(item));
    }

    void Skipped(const std::string& shown, std::string_view why, bool failure) override {
        Shown note;
        note.shown = shown;
        note.isNote = true;
        note.why = why;
        note.failure = failure;
        work_.Add(std::move(note), false);
    }

    int Finish() {
        work_.Finish();
        if (options_.summary) block_ += options_.json ? JsonLine(summary_.Json()) : "\n" + summary_.Text();
        WriteBlock();
        if (missing_) return kCodecMissing;
        return failed_ ? kSomeFailed : kAllAnalysed;
    }

private:
    // On the scanning thread, in the order found.
    void Show(Shown& item) {
        // A reader that has gone ends the run now, not at the next block.
        if ((++shown_ & kReaderCheckEvery) == 0 && ReaderGone(out_)) {
            throw OutputFailed(kStandardOutput, WriteProblem(out_));
        }
        if (item.isNote) {
            WriteBlock();
            err_ << kProgram << ": " << EscapeName(item.shown) << ": " << item.why << '\n';
            CheckedFlush(err_, kStandardError);
            if (item.failure) failed_ = true;
            return;
        }
        const AnalysisResult& result = item.result;
        std::optional<CodecCheck> check;
        if (query_ != nullptr) check = CheckCodecs(result, *query_);
        if (result.message) failed_ = true;
        if (check && check->AnyMissing()) missing_ = true;
        block_ += query_ == nullptr ? item.report : Report(item, check);
        if (options_.summary) summary_.Add(result, check);
        if (block_.size() >= kOutputBlock) WriteBlock();
        progress_.FileDone();
    }

    [[nodiscard]] std::string Report(const Shown& item, const std::optional<CodecCheck>& check) const {
        return options_.json ? JsonReportLine(item.shown, item.result, check)
                             : TextReport(item.shown, item.result, check);
    }

    void WriteBlock() {
        progress_.Clear();
        out_.write(block_.data(), static_cast<std::streamsize>(block_.size()));
        block_.clear();
        CheckedFlush(out_, kStandardOutput);
    }

    const Options& options_;
    DecoderQuery* query_;
    std::ostream& out_;
    std::ostream& err_;
    Progress progress_;
    Summary summary_;
    std::string block_;
    bool failed_ = false;
    bool missing_ = false;
    unsigned shown_ = 0;
    OrderedWork<Shown> work_;
};

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(text);
#endif
}

namespace {

int RunChecked(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
    Options options;
    CLI::App app{"Tells which audio and video codec each AVI file needs, from its stream headers.", kProgram};
    auto* files = app.add_option("PATH", options.files,
                                 "AVI files to analyse, and folders whose *.avi files to analyse");
    app.add_flag("--json", options.json, "one JSON object per line and file");
    app.add_flag("-r,--recursive", options.recursive, "also scan the sub-folders of a folder");
    app.add_flag("--all-files", options.allFiles, "take every regular file of a folder, not only *.avi");
    app.add_option("-j,--jobs", options.jobs,
                   "files analysed at once on as many threads (default: the number of cores); the\n"
                   "results come in the same order whatever the number")
        ->check(CLI::Range(1U, 256U));
    app.add_flag("--summary", options.summary,
                 "after the files, how many files need each codec, and how many were not analysed");
    app.add_flag("--check", options.check,
                 "tell whether a decoder for each codec is installed here (Windows); exit status 3\n"
                 "when any is missing");
    app.add_flag("--installed", options.installed,
                 "list the installed audio and video codec drivers instead (elsewhere than on\n"
                 "Windows, those of the Wine prefix $WINEPREFIX, else ~/.wine)")
        ->excludes(files);
    app.set_version_flag("--version", std::string(kProgram) + " " + VELLORIN_VERSION);
    app.footer(
        "A file named as an argument is always analysed. In a folder, files are taken in name\n"
        "order; pipes, sockets and devices are skipped; links are followed, and a folder\n"
        "reached a second time (by a link or as another argument) is noted and not scanned\n"
        "again.\n"
        "Exit status: 0 when every file was analysed, 1 when any file or folder could not be\n"
        "(or, with --installed, there is nothing to read the drivers from, or memory ran\n"
        "out), 2 on a usage error, 3 with --check when any file needs a codec that is not\n"
        "installed, 4 when the output could not be written (a full disk, a closed pipe): the\n"
        "run ends at the first such write, with the reason on standard error.\n"
        "In text output, bytes of a codec code that are not printable ASCII are shown as\n"
        "\\xNN, and so are the bytes of a file name that are control bytes or not UTF-8; a\n"
        "backslash is shown as \\\\. In JSON every byte of a code is the character\n"
        "U+0000-U+00FF, and a byte of a path that is not UTF-8 is the character U+DC00 plus\n"
        "the byte (Python's \"surrogateescape\").\n"
        "A file whose name begins with '-' follows '--' or is written as ./-name.avi.");

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
        if (options.files.empty() && !options.installed) throw CLI::RequiredError("PATH");
    } catch (const CLI::CallForHelp& e) {
        const int status = app.exit(e, out, err);
        CheckedFlush(out, kStandardOutput);
        return status;
    } catch (const CLI::CallForVersion& e) {
        const int status = app.exit(e, out, err);
        CheckedFlush(out, kStandardOutput);
        return status;
    } catch (const CLI::ExtrasError& e) {
        err << kProgram << ": " << e.what() << " (a file whose name begins with '-' follows '--', or"
            << " write it as ./NAME; try '" << kProgram << " --help')\n";
        return kUsageError;
    } catch (const CLI::ParseError& e) {
        err << kProgram << ": " << e.what() << " (try '" << kProgram << " --help')\n";
        return kUsageError;
    }

    if (options.installed) return PrintInstalled(options.json, out, err);

    std::unique_ptr<DecoderQuery> query;
    if (options.check) {
        query = SystemDecoderQuery();
        if (!query) {
            err << kProgram << ": --check asks the codec managers of Windows; this build has none"
                << " (try '" << kProgram << " --help')\n";
            return kUsageError;
        }
    }

    const ScanOptions scanOptions{options.recursive, options.allFiles};
    Analyser analyser(options, query.get(), out, err, errIsTerminal);
    Scanner scanner(scanOptions, analyser);
    for (const auto& file : options.files) scanner.Argument(PathFromUtf8(file), file);
    return analyser.Finish();
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
    int status = kAllAnalysed;
    try {
        status = RunChecked(args, out, err, errIsTerminal);
        CheckedFlush(out, kStandardOutput);
    } catch (const OutputFailed& failed) {
        if (IsBrokenPipe(out) && failed.Stream() == kStandardOutput) EndAsBrokenPipeUnlessIgnored();
        err << kProgram << ": " << failed.Stream() << ": " << failed.what() << '\n';
        err.flush();
        return kOutputFailed;
    } catch (const std::bad_alloc&) {
        err << kProgram << ": out of memory\n";
        err.flush();
        return kSomeFailed;
    }
    // A note or a usage message that did not reach standard error is output lost.
    err.flush();
    return err ? status : kOutputFailed;
}

}  // namespace vellorin::cli

#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include <CLI/CLI.hpp>

#include "files/cant_open.h"
#include "files/file_head.h"
#include "cli/budget.h"
#include "cli/codec_check.h"
#include "cli/installed.h"
#include "cli/output.h"
#include "cli/pipeline.h"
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
constexpr const char* kAbout = "Tells which audio and video codec each AVI file needs, from its stream headers.";

// --help: within 80 columns, the options by what they are for.
std::string HelpText() {
    return std::string("Usage: vellorin-cli [OPTION...] PATH...\n"
                       "       vellorin-cli --installed [--json]\n") +
           kAbout +
           "\n"
           "\n"
           "What to analyse:\n"
           "  PATH...           AVI files, and folders whose *.avi files to analyse\n"
           "  -r, --recursive   also the sub-folders of a folder\n"
           "      --all-files   every regular file of a folder, not only *.avi\n"
           "\n"
           "Output:\n"
           "      --json        one JSON object per line and file\n"
           "      --streams     under each file, a line for each of its streams: type,\n"
           "                    codec, size, rate, channels (always in the JSON)\n"
           "      --summary     then how many files need each codec, and how many were\n"
           "                    not analysed; a code the names do not know shows its\n"
           "                    family (MPEG-4 Visual, AC-3)\n"
           "      --summary=format\n"
           "                    the same with a line per codec family instead of\n"
           "                    per code\n"
           "      --check       whether a decoder for each codec is installed here\n"
           "                    (Windows); exit status 3 when any is missing\n"
           "\n"
           "Speed:\n"
           "  -j, --jobs N      analyse N files at once, 1 to 256 (default: the number of\n"
           "                    cores)\n"
           "      --reads N     keep up to N files' reads in flight, 1 to 256 (default:\n"
           "                    16, never fewer than -j), each on a thread of its own: a\n"
           "                    disk or a share answers many reads at once sooner than\n"
           "                    one after another; --reads 1 -j 1 reads and analyses\n"
           "                    one file at a time\n"
           "  The results come in the same order whatever -j and --reads.\n"
           "\n"
           "Inventory:\n"
           "      --installed   list the installed audio and video codec drivers instead;\n"
           "                    elsewhere than on Windows those of the Wine prefix\n"
           "                    $WINEPREFIX, else ~/.wine\n"
           "\n"
           "  -h, --help        show this help and exit\n"
           "  -V, --version     show the version and exit\n"
           "\n"
           "A file named as an argument is always analysed. In a folder, files are taken\n"
           "in name order; pipes, sockets and devices are skipped; links are followed, and\n"
           "a folder reached a second time (by a link or as another argument) is noted\n"
           "and not scanned again. Why a file could not be opened, and a folder that gave\n"
           "nothing to analyse, are said on standard error.\n"
           "\n"
           "Exit status: 0 when every file was analysed; 1 when any file or folder could\n"
           "not be, when --installed has nothing to read the drivers from, or when memory\n"
           "ran out; 2 on a usage error; 3 with --check when any file needs a codec that\n"
           "is not installed; 4 when the output could not be written (a full disk, a\n"
           "closed pipe): the run ends at the first such write, with the reason on\n"
           "standard error.\n"
           "\n"
           "In text output, bytes of a codec code that are not printable ASCII are shown\n"
           "as \\xNN, and so are the bytes of a file name that are control bytes or not\n"
           "UTF-8; a backslash is shown as \\\\. In JSON every byte of a code is the\n"
           "character U+0000-U+00FF, and a byte of a path that is not UTF-8 is the\n"
           "character U+DC00 plus the byte (Python's \"surrogateescape\").\n"
           "A file whose name begins with '-' follows '--' or is written as ./-name.avi.\n"
           "See vellorin-cli(1) for the JSON keys and examples.\n";
}

// A count given to -j or --reads: decimal digits only, as people write
// numbers (010 is ten, not eight, and 0x10 is no number), from 1 to 256.
unsigned CountOption(std::string_view option, std::string_view text) {
    constexpr unsigned kMost = 256;
    unsigned value = 0;
    bool digits = !text.empty();
    for (const char c : text) {
        if (c < '0' || c > '9') {
            digits = false;
            break;
        }
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), kMost + 1);
    }
    if (!digits || value < 1 || value > kMost) {
        throw CLI::ValidationError(std::string(option) + " takes a whole number from 1 to " + std::to_string(kMost) +
                                   ", not '" + EscapeName(text) + "'");
    }
    return value;
}

unsigned DefaultJobs() { return std::max(std::thread::hardware_concurrency(), 1U); }

// How many files are read at once by default. A cold disk or a network share
// answers many reads in flight far sooner than one after another, and a
// thread waiting on a read costs no core; on a warm cache more threads than
// cores cost little. Measured in bench/run.sh.
constexpr unsigned kDefaultReads = 16;
// The most files read or waiting to be shown at a time: enough that the
// threads seldom wait for the oldest, few enough to keep memory flat.
constexpr std::size_t kWindow = 512;

struct Options {
    std::vector<std::string> files;
    bool json = false;
    bool installed = false;
    bool recursive = false;
    bool allFiles = false;
    bool summary = false;
    SummaryBy summaryBy = SummaryBy::code;
    bool streams = false;
    bool check = false;
    unsigned jobs = DefaultJobs();
    unsigned reads = kDefaultReads;
};

// One thing to show, in the order the scan found it: a file with its
// analysis, or a note of something passed over.
struct Shown {
    std::filesystem::path::string_type path;  // in the system's own form
    std::string shown;
    AnalysisResult result;
    std::string report;  // the file's lines of output, made where it was analysed
    bool reported = false;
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

// Analyses the files the scan finds and shows them in the order found, while
// the scan goes on, as the plan says: files read by several threads at
// once, a few of them analysed at once. Keeps nothing of a file but the
// summary's counters once it is shown.
class Analyser final : public ScanVisitor {
public:
    Analyser(const Options& options, const ReadingPlan& plan, DecoderQuery* query, std::ostream& out,
             std::ostream& err, bool errIsTerminal)
        : options_(options),
          query_(query),
          out_(out),
          err_(err),
          progress_(err, errIsTerminal),
          summary_(options.summaryBy),
          work_(plan, kWindow, [this](Shown& item, ReadDone& readDone) { Analyse(item, readDone); },
                [this](Shown& item) { Show(item); }) {}

    void File(const std::filesystem::path::string_type& path, const std::string& shown) override {
        work_.Fill([&](Shown& item) {
            item.path = path;
            item.shown = shown;
            item.isNote = false;
        });
    }

    void Refused(const std::string& shown, std::string_view why) override {
        work_.Fill(
            [&](Shown& item) {
                item.shown = shown;
                item.isNote = false;
                item.result = files::CantOpen(std::string(why));
                item.reported = false;
            },
            false);
    }

    void Skipped(const std::string& shown, std::string_view why, bool failure) override {
        work_.Fill(
            [&](Shown& note) {
                note.shown = shown;
                note.isNote = true;
                note.why = why;
                note.failure = failure;
            },
            false);
    }

    int Finish() {
        work_.Finish();
        if (options_.summary) block_ += options_.json ? JsonLine(summary_.Json()) : "\n" + summary_.Text();
        WriteBlock();
        if (missing_) return kCodecMissing;
        return failed_ ? kSomeFailed : kAllAnalysed;
    }

private:
    // On a reading thread: the read waits on the device with no turn taken,
    // the analysis takes one of the -j turns (readDone).
    void Analyse(Shown& item, ReadDone& readDone) {
        item.reported = false;
        std::array<char, kAnalysisBufferSize> bytes;  // only what is read is looked at
        OpenedHead head(item.path.c_str(), bytes);
        readDone(head.Waited());
        // Streams are described for the JSON, for --streams and for the
        // families of extensible audio in a summary by format.
        item.result = head.Analyse(options_.json || options_.streams || options_.summaryBy == SummaryBy::format);
        // Without a check, the report needs nothing but the result.
        if (query_ == nullptr) {
            item.report.clear();  // the slot's storage from an earlier file is used again
            AppendReport(item.report, item, std::nullopt);
            item.reported = true;
        }
    }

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
        if (item.reported) {
            block_ += item.report;
        } else {
            AppendReport(block_, item, check);
        }
        if (options_.summary) summary_.Add(result, check);
        // The report keeps the system's own message; why goes to stderr. A
        // read that failed where only the stream descriptions needed it
        // leaves the results, but the file was not read whole.
        const std::string& why = result.message ? result.whyNotOpened : result.readProblem;
        if (!result.readProblem.empty()) failed_ = true;
        if ((result.message == kCantOpenFile || !result.readProblem.empty()) && !why.empty()) {
            WriteBlock();
            err_ << kProgram << ": " << EscapeName(item.shown) << ": " << why << '\n';
            CheckedFlush(err_, kStandardError);
        }
        if (block_.size() >= kOutputBlock) WriteBlock();
        progress_.FileDone();
    }

    void AppendReport(std::string& out, const Shown& item, const std::optional<CodecCheck>& check) const {
        if (options_.json) {
            AppendJsonReportLine(out, item.shown, item.result, check);
        } else {
            AppendTextReport(out, item.shown, item.result, check, options_.streams);
        }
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
    Pipeline<Shown> work_;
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
    CLI::App app{kAbout, kProgram};
    // The help is written for people (HelpText); the parser only parses.
    app.set_help_flag();
    bool help = false;
    bool version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("-V,--version", version);
    app.add_option("PATH", options.files);
    app.add_flag("--json", options.json);
    app.add_flag("-r,--recursive", options.recursive);
    app.add_flag("--all-files", options.allFiles);
    std::string jobs;
    std::string reads;
    app.add_option("-j,--jobs", jobs);
    app.add_option("--reads", reads);
    std::string summaryBy;
    app.add_flag("--summary{code}", summaryBy);
    app.add_flag("--streams", options.streams);
    app.add_flag("--check", options.check);
    app.add_flag("--installed", options.installed);

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
        if (help) {
            out << HelpText();
            return kAllAnalysed;
        }
        if (version) {
            out << kProgram << ' ' << VELLORIN_VERSION << '\n';
            return kAllAnalysed;
        }
        if (app.count("--summary") > 0) {
            options.summary = true;
            if (summaryBy == "format") {
                options.summaryBy = SummaryBy::format;
            } else if (summaryBy != "code") {
                throw CLI::ValidationError("--summary takes 'code' or 'format', not '" + EscapeName(summaryBy) + "'");
            }
        }
        if (app.count("--jobs") > 0) options.jobs = CountOption("-j", jobs);
        if (app.count("--reads") > 0) options.reads = CountOption("--reads", reads);
        if (options.installed && !options.files.empty()) {
            throw CLI::ValidationError("--installed takes no PATH");
        }
        if (options.files.empty() && !options.installed) throw CLI::RequiredError("PATH");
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
    const Budget budget = MeasureBudget();
    FitAllocator(budget);
    const ReadingPlan plan = PlanReading(options.jobs, options.reads, budget);
    Analyser analyser(options, plan, query.get(), out, err, errIsTerminal);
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

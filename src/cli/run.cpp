// vellorin-cli's run: its options, then the scan of what they name, or the
// inventory, written through the format asked for.
#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "cli/budget.h"
#include "cli/cli.h"
#include "cli/codec_check.h"
#include "output/escape.h"
#include "output/formats.h"
#include "cli/installed.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/pipeline.h"
#include "cli/progress.h"
#include "cli/scan.h"
#include "cli/summary.h"
#include "files/cant_open.h"
#include "files/file_head.h"
#if VELLORIN_CATALOG
#include "catalog/catalog.h"
#include "catalog/stored_result.h"
#else
namespace vellorin::catalog {
class Catalog {};  // none in this build
}
#endif

#ifndef VELLORIN_VERSION
#define VELLORIN_VERSION "0.0.0"
#endif

namespace vellorin::cli {

using output::EscapeName;
using output::FileReport;
using output::Format;
using output::MakeFormat;
namespace {

constexpr const char* kProgram = "vellorin-cli";

// The most files read or waiting to be shown at a time: enough that the
// threads seldom wait for the oldest, few enough to keep memory flat.
constexpr std::size_t kWindow = 512;
// Output to a pipe or a file goes out in blocks of whole lines of about
// this size, and whenever it has waited longer than kFlushAfter.
constexpr std::size_t kOutputBlock = 64 * 1024;
constexpr std::chrono::milliseconds kFlushAfter{200};
// How often (a mask on the count of things shown) a scan asks whether the
// reader of its output is still there.
constexpr unsigned kReaderCheckEvery = 63;

constexpr const char* kStandardOutput = "standard output";
constexpr const char* kStandardError = "standard error";

unsigned DefaultJobs() { return std::max(std::thread::hardware_concurrency(), 1U); }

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
#if VELLORIN_CATALOG
    // A file the catalog is to remember once analysed: its key and stat,
    // and its described result where the report leaves the streams out.
    bool store = false;
    std::string key;
    catalog::Stated stated;
    AnalysisResult described;
#endif
};

// Analyses the files the scan finds and shows them in the order found, while
// the scan goes on, as the plan says: files read by several threads at
// once, a few of them analysed at once. Keeps nothing of a file but the
// summary's counters once it is shown. On a terminal each file's lines go
// out as soon as it and all before it are done.
class Analyser final : public ScanVisitor {
public:
    Analyser(const Options& options, const ReadingPlan& plan, const Format& format, DecoderQuery* query,
             catalog::Catalog* catalog, std::ostream& out, std::ostream& err, const Streams& streams)
        : options_(options),
          format_(format),
          query_(query),
          catalog_(catalog),
          out_(out),
          err_(err),
          outIsTerminal_(streams.outIsTerminal),
          progress_(err, TerminalTakesProgress(streams.errIsTerminal)),
          summary_(options.summaryBy),
          lastWrite_(std::chrono::steady_clock::now()),
          work_(
              plan, kWindow, [this](Shown& item, ReadDone& readDone) { Analyse(item, readDone); },
              [this](Shown& item) { Show(item); }, [this] { Idle(); }) {
        format_.Begin(block_);
    }

    void File(const std::filesystem::path::string_type& path, const std::string& shown) override {
#if VELLORIN_CATALOG
        // A file the catalog knows unchanged is not opened.
        std::optional<catalog::Stated> stated;
        std::string key;
        if (catalog_ != nullptr && (stated = catalog::StatFile(path.c_str()))) {
            if (catalog_->Beside(stated->key)) return;
            key = catalog_->PathKey(path);
            if (auto known = catalog_->Known(key, stated->key)) {
                Stored(shown, std::move(*known));
                return;
            }
        }
#endif
        work_.Fill([&](Shown& item) {
            item.path = path;
            item.shown = shown;
            item.isNote = false;
#if VELLORIN_CATALOG
            item.store = stated.has_value();
            if (item.store) {
                item.key = std::move(key);
                item.stated = *stated;
            }
#endif
        });
    }

#if VELLORIN_CATALOG
    void Listed(const std::filesystem::path::string_type& folder, const catalog::FolderListing& listing) override {
        if (catalog_ != nullptr) catalog_->Listed(catalog_->PathKey(folder), listing);
    }

    // A file's result as the catalog holds it, described: shown as the
    // file's analysis would be.
    void Stored(const std::string& shown, AnalysisResult described) {
        Known(shown, Describe() ? std::move(described) : catalog::WithoutStreams(std::move(described)));
    }
#endif

    void Refused(const std::string& shown, std::string_view why) override {
        Known(shown, files::CantOpen(std::string(why)));
    }

    void Skipped(const std::string& shown, std::string_view why, bool failure) override {
        if (options_.quiet && !failure) return;  // notes only; errors are always said
        work_.Fill(
            [&](Shown& note) {
                note.shown = shown;
                note.isNote = true;
                note.why = why;
                note.failure = failure;
            },
            false);
    }

    // On a terminal the files found so far are shown before the scan goes
    // on to list another folder.
    void BeforeListing() override {
        if (!outIsTerminal_) return;
        work_.Drain();
        WriteBlock();
    }

    // "-": a file's head read from standard input, shown as "-".
    void StandardInput(std::istream* in, bool isTerminal) {
        if (in == nullptr || isTerminal) {
            Known("-", files::CantOpen(in == nullptr ? "no standard input"
                                                     : "standard input is a terminal: give the file with <"));
            return;
        }
        std::string head(kAnalysisBufferSize, '\0');
        in->read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in->gcount()));
        if (const auto failure = ReadFailure(*in)) {
            Known("-", files::CantOpen(*failure));
            return;
        }
        Known("-", AnalyseHead(head, Describe()));
    }

    int Finish() {
        work_.Finish();
        if (options_.summary) format_.Summary(block_, summary_.Table());
        WriteBlock();
        // A file that could not be analysed wins over a missing codec: the
        // answer for that file is not known.
        if (failed_) return kSomeFailed;
        return missing_ ? kCodecMissing : kAllAnalysed;
    }

private:
    // Streams are described for the JSON, for CSV, for --streams and for the
    // families of extensible audio in a summary by format.
    [[nodiscard]] bool Describe() const {
        return options_.format != "text" || options_.streams || options_.summaryBy == SummaryBy::format ||
               !options_.fields.empty();
    }

    // A file whose result is known without reading it here.
    void Known(const std::string& shown, AnalysisResult result) {
        work_.Fill(
            [&](Shown& item) {
                item.shown = shown;
                item.isNote = false;
                item.result = std::move(result);
                item.reported = false;
#if VELLORIN_CATALOG
                item.store = false;
#endif
            },
            false);
    }

    // On a reading thread: the read waits on the device with no turn taken,
    // the analysis takes one of the -j turns (readDone).
    void Analyse(Shown& item, ReadDone& readDone) {
        item.reported = false;
        std::array<char, kAnalysisBufferSize> bytes;  // only what is read is looked at
        OpenedHead head(item.path.c_str(), bytes, [&readDone] { readDone.BeforeWait(); });
        readDone(head.Waited());
#if VELLORIN_CATALOG
        // The catalog keeps every stream, whatever this run shows.
        if (item.store && !Describe()) {
            item.described = head.Analyse(true);
            item.result = catalog::WithoutStreams(item.described);
        } else {
            item.result = head.Analyse(item.store || Describe());
        }
#else
        item.result = head.Analyse(Describe());
#endif
        // Without a check, the report needs nothing but the result.
        if (query_ == nullptr) {
            item.report.clear();  // the slot's storage from an earlier file is used again
            format_.File(item.report, FileReport{item.shown, item.result, std::nullopt});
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
            Note(item.shown, item.why);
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
            const std::optional<output::InstalledDecoders> installed =
                check ? std::optional<output::InstalledDecoders>({check->audio, check->video}) : std::nullopt;
            format_.File(block_, FileReport{item.shown, result, installed});
        }
        if (options_.summary) summary_.Add(result, check);
#if VELLORIN_CATALOG
        if (item.store) catalog_->Store(item.key, item.stated, Describe() ? result : item.described);
#endif
        // The report keeps the system's own message; why goes to stderr. A
        // read that failed where only the stream descriptions needed it
        // leaves the results, but the file was not read whole.
        const std::string& why = result.message ? result.whyNotOpened : result.readProblem;
        if (!result.readProblem.empty()) failed_ = true;
        if ((result.message == kCantOpenFile || !result.readProblem.empty()) && !why.empty()) Note(item.shown, why);
        progress_.FileDone();
        if (outIsTerminal_ || block_.size() >= kOutputBlock ||
            std::chrono::steady_clock::now() - lastWrite_ >= kFlushAfter) {
            WriteBlock();
        }
    }

    // The scan waits for a read: what is there goes out, and the progress line.
    void Idle() {
        if (!block_.empty()) WriteBlock();
        progress_.Waiting();
    }

    // A line on standard error, after the output before it.
    void Note(const std::string& shown, std::string_view why) {
        WriteBlock();
        err_ << kProgram << ": " << EscapeName(shown) << ": " << why << '\n';
        CheckedFlush(err_, kStandardError);
    }

    void WriteBlock() {
        lastWrite_ = std::chrono::steady_clock::now();
        if (block_.empty()) return;
        progress_.Clear();
        out_.write(block_.data(), static_cast<std::streamsize>(block_.size()));
        block_.clear();
        CheckedFlush(out_, kStandardOutput);
    }

    const Options& options_;
    const Format& format_;
    DecoderQuery* query_;
    catalog::Catalog* catalog_;
    std::ostream& out_;
    std::ostream& err_;
    bool outIsTerminal_;
    Progress progress_;
    Summary summary_;
    std::string block_;
    std::chrono::steady_clock::time_point lastWrite_;
    bool failed_ = false;
    bool missing_ = false;
    unsigned shown_ = 0;
    Pipeline<Shown> work_;
};

// The names of a list, one a line (or NUL-ended), each handed on as it is
// read: a list of a million names costs no more memory than one of ten.
// False when the list could not be read to its end.
// On Windows a line may end in CR LF.
template <typename Take>
void ForEachName(std::istream& list, char end, Take take) {
    std::string name;
    while (std::getline(list, name, end)) {
        if (end == '\n' && kConventions == Conventions::windows && !name.empty() && name.back() == '\r') {
            name.pop_back();
        }
        if (!name.empty()) take(name);
    }
}

// Opens the catalog of --catalog, for a scan or for reading alone; a status
// other than kAllAnalysed when it cannot be used, said on err.
int OpenCatalog(const std::string& file, bool reading, std::unique_ptr<catalog::Catalog>& catalog,
                std::ostream& err) {
#if VELLORIN_CATALOG
    catalog::Problem problem;
    std::string note;
    catalog = reading ? catalog::Catalog::OpenForReading(file, problem)
                      : catalog::Catalog::OpenForScan(file, problem, note);
    if (!note.empty()) err << kProgram << ": " << EscapeName(file) << ": " << note << '\n';
    if (catalog) return kAllAnalysed;
    err << kProgram << ": " << EscapeName(file) << ": " << problem.what << '\n';
    return problem.usage ? kUsageError : kSomeFailed;
#else
    (void)file, (void)reading, (void)catalog;
    err << kProgram << ": --catalog is not in this build: the catalog needs SQLite, which the Windows build"
        << " does not carry (try '" << kProgram << " --help')\n";
    return kUsageError;
#endif
}

// Every file of the catalog, in path order, as a scan would show it; no
// file of the collection is opened.
int FromCatalog(const std::string& file, catalog::Catalog& catalog, Analyser& analyser, std::ostream& err) {
#if VELLORIN_CATALOG
    if (catalog.Empty()) {
        err << kProgram << ": " << EscapeName(file) << ": the catalog holds no file yet: a scan with --catalog and"
            << " a PATH fills it\n";
        return kSomeFailed;
    }
    catalog::Problem problem;
    const bool read = catalog.ForEach(
        [&](std::string_view path, const AnalysisResult& result) { analyser.Stored(std::string(path), result); },
        problem);
    const int status = analyser.Finish();
    if (read) return status;
    err << kProgram << ": " << EscapeName(file) << ": " << problem.what << '\n';
    return kSomeFailed;
#else
    (void)file, (void)catalog, (void)analyser, (void)err;
    return kUsageError;
#endif
}

int Scan(const Options& options, std::ostream& out, std::ostream& err, const Streams& streams) {
    std::unique_ptr<DecoderQuery> query;
    if (options.check) {
        query = SystemDecoderQuery();
        if (!query) {
            err << kProgram << ": --check asks the codec managers of Windows; this build has none"
                << " (try '" << kProgram << " --help')\n";
            return kUsageError;
        }
    }
    // The list of names is opened before the budget is measured: it holds a
    // descriptor for the whole run.
    std::ifstream listFile;
    std::istream* list = nullptr;
    std::istringstream nothing;
    if (options.filesFrom == "-") {
        list = streams.in != nullptr ? streams.in : &nothing;
    } else if (options.filesFrom) {
        listFile.open(PathFromUtf8(*options.filesFrom), std::ios::binary);
        if (!listFile.is_open()) {
            err << kProgram << ": " << EscapeName(*options.filesFrom) << ": cannot read the list of names\n";
            return kSomeFailed;
        }
        list = &listFile;
    }

    // So is the catalog: its files are held for the whole run.
    std::unique_ptr<catalog::Catalog> catalog;
    const bool fromCatalog = options.catalog && options.paths.empty() && !options.filesFrom;
    if (options.catalog) {
        const int opened = OpenCatalog(*options.catalog, fromCatalog, catalog, err);
        if (opened != kAllAnalysed) return opened;
    }

    const Budget budget = MeasureBudget();
    FitAllocator(budget);
    const ReadingPlan plan = fromCatalog ? ReadingPlan{}
                                         : PlanReading(options.jobs == 0 ? DefaultJobs() : options.jobs, options.reads,
                                                       budget);
    // A table holds one thing: with --summary, the summary alone.
    const bool summaryOnly = options.summary && options.format == "csv";
    const auto format = MakeFormat(
        {options.format, options.streams, options.check, options.fields, summaryOnly, options.byteOrderMark});
    Analyser analyser(options, plan, *format, query.get(), catalog.get(), out, err, streams);
    if (fromCatalog) return FromCatalog(*options.catalog, *catalog, analyser, err);
    const ScanOptions scanOptions{options.recursive, options.allFiles, options.extensions};  // the scanner keeps a reference
    Scanner scanner(scanOptions, analyser);
    const auto visit = [&](const std::string& name) {
        if (name == "-" && !options.filesFrom) {
            analyser.StandardInput(streams.in, streams.inIsTerminal);
        } else {
            scanner.Argument(PathFromUtf8(name), name);
        }
    };
    for (const auto& path : options.paths) visit(path);
    if (list != nullptr) {
        // A name of the list is a name, whatever it begins with.
        ForEachName(*list, options.nullSeparated ? '\0' : '\n',
                    [&](const std::string& name) { scanner.Argument(PathFromUtf8(name), name); });
    }
    int status = analyser.Finish();
#if VELLORIN_CATALOG
    if (catalog) {
        catalog->Finish();
        if (const auto& failed = catalog->Failed()) {
            err << kProgram << ": " << EscapeName(*options.catalog) << ": cannot write the catalog: " << *failed
                << "; it keeps what was written before\n";
            status = kSomeFailed;
        }
    }
#endif
    if (list != nullptr) {
        if (const auto failure = ReadFailure(*list)) {
            err << kProgram << ": " << EscapeName(*options.filesFrom) << ": cannot read the whole list of names: "
                << *failure << '\n';
            status = kSomeFailed;
        }
    }
    return status;
}

int Inventory(const Options& options, std::ostream& out, std::ostream& err) {
    std::string error;
    const auto lists = ListInstalledDrivers(error);
    if (!lists) {
        err << kProgram << ": " << error << '\n';
        return kSomeFailed;  // a failed write of this line shows in the stream's state
    }
    if (lists->leftOutForTheirCase > 0 && !options.quiet) {
        err << kProgram << ": system.ini: " << lists->leftOutForTheirCase
            << (lists->leftOutForTheirCase == 1 ? " entry" : " entries")
            << " of [drivers32] left out: the list takes only keys that begin with VIDC or MSACM"
               " in capitals, as the Windows program does\n";
    }
    std::string text;
    output::FormatOptions asked;
    asked.name = options.format;
    asked.byteOrderMark = options.byteOrderMark;
    MakeFormat(asked)->Installed(text, *lists);
    out << text;
    return kAllAnalysed;
}

int RunChecked(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Streams& streams) {
    const ParsedOptions parsed = ParseOptions(args);
    if (!parsed.options) {
        err << kProgram << ": " << parsed.problem << " (try '" << kProgram << " --help')\n";
        return kUsageError;
    }
    const Options& options = *parsed.options;
    if (options.help) {
        out << HelpText();
        return kAllAnalysed;
    }
    if (options.version) {
        out << kProgram << ' ' << VELLORIN_VERSION << '\n';
        return kAllAnalysed;
    }
    if (options.installed) return Inventory(options, out, err);
    return Scan(options, out, err, streams);
}

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(text);
#endif
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Streams& streams) {
    int status = kAllAnalysed;
    try {
        status = RunChecked(args, out, err, streams);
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

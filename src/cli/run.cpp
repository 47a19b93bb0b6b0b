// vellorin-cli's run: its options, then the scan of what they name, or the
// inventory, written through the format asked for.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>

#include "cli/budget.h"
#include "cli/cli.h"
#include "cli/codec_check.h"
#include "cli/input.h"
#include "output/escape.h"
#include "output/formats.h"
#include "cli/installed.h"
#include "cli/name_list.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/pipeline.h"
#include "cli/progress.h"
#include "cli/scan.h"
#include "cli/summary.h"
#include "sources/cant_open.h"
#include "sources/file_head.h"
#include "sources/s3_address.h"
#include "sources/web_address.h"
#include "sources/web_item.h"
#if VELLORIN_WEB
#include "sources/s3_listing.h"
#include "sources/web_reader.h"
#endif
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
// And the most bytes of names among them (each name is held as a path, as
// shown and in its report): long names make the window shorter, not the
// memory larger.
constexpr std::size_t kWindowNames = std::size_t{4} << 20;
// And the most bytes of catalog rows encoded where their files were
// analysed and not yet stored: a file's row beyond them is encoded as it is
// stored, so that files of large rows (long INFO texts, each byte of them
// escaped) do not make the window's memory larger.
constexpr std::size_t kWindowRows = std::size_t{4} << 20;
// What of the scan's own share of the address space a folder's listing may
// take beside the reading threads.
constexpr std::size_t kListingShare = kScanAddressSpace / 4;
// A slot's strings keep their storage for the next file up to this size;
// a longer one is given back once its file is shown.
constexpr std::size_t kKeptInSlot = 4096;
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
    std::size_t names = 0;  // bytes of names it counts in the window
#if VELLORIN_WEB
    // A file on a web server: its first request, started when it was added.
    std::shared_ptr<sources::WebFetch> web;
#endif

    // Gives back storage a long name left, once the item is shown.
    void Shrink() {
        const auto giveBackIfLong = [](auto& text) {
            if (text.capacity() > kKeptInSlot) std::remove_reference_t<decltype(text)>().swap(text);
        };
        giveBackIfLong(path);
        giveBackIfLong(shown);
        giveBackIfLong(report);
        giveBackIfLong(why);
        result = AnalysisResult{};
#if VELLORIN_WEB
        web.reset();
#endif
#if VELLORIN_CATALOG
        giveBackIfLong(key);
        described = AnalysisResult{};
        encoded = catalog::Encoded{};
#endif
    }
#if VELLORIN_CATALOG
    // A file the catalog is to remember once analysed: its key and stat,
    // and its row as encoded where it was analysed (encodedBytes of the
    // window's rows), or else its described result where the report leaves
    // the streams out, encoded as it is stored.
    bool store = false;
    std::string key;
    catalog::Stated stated;
    catalog::Encoded encoded;
    std::size_t encodedBytes = 0;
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
    Analyser(const Options& options, const ReadingPlan& plan, const WebShare& webShare, bool addressSpaceLimited,
             const Format& format, DecoderQuery* query, catalog::Catalog* catalog, std::ostream& out,
             std::ostream& err, const Streams& streams)
        : options_(options),
          webShare_(webShare),
          addressSpaceLimited_(addressSpaceLimited),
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
              [this](Shown& item) {
                  namesInWindow_ -= item.names;
                  item.names = 0;
                  Show(item);
                  item.Shrink();
              },
              [this] { Idle(); }) {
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
            if (auto known = catalog_->Known(key, stated->key, Describe())) {
                Known(shown, std::move(*known));
                return;
            }
        }
#endif
        const std::size_t names = Weigh(shown);
        work_.Fill([&](Shown& item) {
            item.path = path;
            item.shown = shown;
            item.isNote = false;
            item.names = names;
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

    // A file on a web server: its first range request starts now, while it
    // waits in the window; the work on it waits for the answer. The run's
    // transfers start with its first web file, not before.
    void Web(sources::WebItem item) {
#if VELLORIN_WEB
        if (!web_ && webProblem_.empty()) {
            sources::WebSettings settings;
            settings.connectTimeout = options_.connectTimeout;
            settings.maxTime = options_.maxTime;
            settings.caFile = options_.caFile;
            settings.connections = webShare_.connections;
            settings.answers = webShare_.answers;
            web_ = sources::WebReader::Start(settings, webProblem_);
            if (!web_ && webProblem_.empty()) webProblem_ = "cannot start the web transfers";
        }
        if (!web_) {
            Known(item.shown, files::CantOpen(webProblem_));
            return;
        }
        const std::size_t names = Weigh(item.shown);
        work_.Fill([&](Shown& slot) {
            slot.path.clear();
            slot.shown = item.shown;
            slot.isNote = false;
            slot.names = names;
            slot.web = web_->Fetch(std::move(item));
#if VELLORIN_CATALOG
            slot.store = false;  // read again each run
#endif
        });
#else
        Known(item.shown, files::CantOpen("web addresses are read by the Linux vellorin-cli only, not by this one"));
#endif
    }

    // The keys of a bucket under a prefix, listed page by page as a
    // folder's names are, each read as a web file as it is found. A listing
    // that fails keeps what it found before.
    void S3(const std::string& url) {
#if VELLORIN_WEB
        if (!s3_) {
            s3_ = sources::S3SettingsFromEnvironment([](const char* name) { return std::getenv(name); });
            s3_->connectTimeoutSeconds = options_.connectTimeout;
            s3_->maxTimeSeconds = options_.maxTime;
            s3_->caFile = options_.caFile;
        }
        BeforeListing();
        const sources::ListRules rules{options_.allFiles, options_.extensions};
        std::size_t found = 0;
        const auto failure = sources::ListS3(url, *s3_, rules, [&](sources::WebItem&& item) {
            ++found;
            Web(std::move(item));
            return true;
        });
        if (failure) {
            Skipped(url, "cannot list the bucket: " + *failure, true);
        } else if (found == 0) {
            Skipped(url, rules.allFiles ? std::string("nothing to analyse: no key under it")
                                        : "nothing to analyse: no " + sources::WantedNames(rules) + " key under it",
                    false);
        }
#else
        Known(url, files::CantOpen("s3:// addresses are read by the Linux vellorin-cli only, not by this one"));
#endif
    }

    void Refused(const std::string& shown, std::string_view why) override {
        Known(shown, files::CantOpen(std::string(why)));
    }

    void Skipped(const std::string& shown, std::string_view why, bool failure) override {
        if (options_.quiet && !failure) return;  // notes only; errors are always said
        const std::size_t names = Weigh(shown);
        work_.Fill(
            [&](Shown& note) {
                note.shown = shown;
                note.isNote = true;
                note.why = why;
                note.failure = failure;
                note.names = names;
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

    // Under an address-space limit, the reading threads' stacks make room
    // for a listing larger than the scan's own share, or one that ran out
    // of memory: the run goes on with the scanning thread alone.
    bool MakeRoom(std::size_t bytes) override {
        if (bytes != SIZE_MAX && (!addressSpaceLimited_ || bytes <= kListingShare)) return false;
        return work_.EndThreads();
    }

    // "-": a file's head read from standard input, shown as "-".
    void StandardInput(std::istream* in, bool isTerminal) {
        if (in == nullptr || isTerminal) {
            Known("-", files::CantOpen(in == nullptr ? "standard input is closed"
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

    // The run ends on a failure (memory ran out): what was found is
    // finished and written, without a summary of a run cut short.
    void FinishCutShort() {
        work_.Finish();
        WriteBlock();
    }

    // The list of names waits for its next name: what is known goes out
    // meanwhile, whatever is still being read included.
    void ListWaits() {
        work_.Drain();
        WriteBlock();
        progress_.Waiting();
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
        const std::size_t names = Weigh(shown);
        work_.Fill(
            [&](Shown& item) {
                item.shown = shown;
                item.isNote = false;
                item.result = std::move(result);
                item.reported = false;
                item.names = names;
#if VELLORIN_CATALOG
                item.store = false;
#endif
            },
            false);
    }

    // What an item named `shown` counts of the window's names; the items
    // before it are handed back first when the window holds too much.
    std::size_t Weigh(const std::string& shown) {
        const std::size_t names = 3 * shown.size();
        if (namesInWindow_ + names > kWindowNames) work_.Drain();
        namesInWindow_ += names;
        return names;
    }

    // On a reading thread: the read waits on the device with no turn taken,
    // the analysis takes one of the -j turns (readDone).
    void Analyse(Shown& item, ReadDone& readDone) {
        item.reported = false;
        std::array<char, kAnalysisBufferSize> bytes;  // only what is read is looked at
        const auto beforeWait = [&readDone] { readDone.BeforeWait(); };
        std::optional<OpenedHead> file;
#if VELLORIN_CATALOG
        const bool describe = item.store || Describe();  // the catalog keeps every stream
#else
        const bool describe = Describe();
#endif
#if VELLORIN_WEB
        std::optional<sources::WebHead> web;
        // More of a web head is a wait on the network: the turn to analyse
        // serves another file meanwhile.
        const auto furtherWait = [&readDone](bool waiting) {
            waiting ? readDone.BeforeFurtherWait() : readDone.AfterFurtherWait();
        };
        sources::Head& head = item.web ? static_cast<sources::Head&>(
                                             web.emplace(*web_, std::move(item.web), bytes, beforeWait, furtherWait))
                                       : file.emplace(item.path.c_str(), bytes, beforeWait, describe);
#else
        sources::Head& head = file.emplace(item.path.c_str(), bytes, beforeWait, describe);
#endif
        readDone(head.Waited());
#if VELLORIN_CATALOG
        // The catalog keeps every stream, whatever this run shows.
        // Its row is encoded here, on the reading thread, while the window's
        // rows leave room: the catalog's writer only writes.
        if (item.encodedBytes != 0) {  // done again after a failure
            rowsInWindow_ -= item.encodedBytes;
            item.encodedBytes = 0;
        }
        if (item.store) {
            AnalysisResult described = head.Analyse(true);
            const bool encode = rowsInWindow_.load(std::memory_order_relaxed) < kWindowRows;
            if (encode) {
                catalog::Encode(item.key, described, item.encoded);
                item.encodedBytes = item.encoded.fields.size() + item.encoded.result.size();
                rowsInWindow_ += item.encodedBytes;
            }
            if (Describe()) {
                item.result = std::move(described);
            } else {
                if (!encode) item.described = described;
                item.result = catalog::WithoutStreams(std::move(described));
            }
        } else {
            item.result = head.Analyse(Describe());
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
        if (item.store) {
            if (item.encodedBytes != 0) {
                rowsInWindow_ -= item.encodedBytes;
                item.encodedBytes = 0;
            } else {
                catalog::Encode(item.key, Describe() ? result : item.described, item.encoded);
            }
            catalog_->Store(item.key, item.stated, std::move(item.encoded));
        }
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
        progress_.Clear();
        err_ << kProgram << ": " << EscapeName(shown) << ": " << why << '\n';
        CheckedFlush(err_, kStandardError);
    }

    void WriteBlock() {
        lastWrite_ = std::chrono::steady_clock::now();
        if (block_.empty()) return;
        // The progress line is on standard error: only output to the same
        // terminal takes it away; to a file or a pipe it stays where it is.
        if (outIsTerminal_) progress_.Clear();
        out_.write(block_.data(), static_cast<std::streamsize>(block_.size()));
        block_.clear();
        CheckedFlush(out_, kStandardOutput);
    }

    const Options& options_;
    const WebShare webShare_;
#if VELLORIN_WEB
    // The run's web transfers, made with its first web file; they outlive the
    // reading threads (work_), which wait for them.
    std::unique_ptr<sources::WebReader> web_;
#endif
    std::string webProblem_;  // why they could not be started
#if VELLORIN_WEB
    std::optional<sources::S3Settings> s3_;  // read from the environment for the first s3:// address
#endif
    bool addressSpaceLimited_;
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
    std::size_t namesInWindow_ = 0;  // the names of the items added and not yet shown
    std::atomic<std::size_t> rowsInWindow_{0};  // the bytes of rows encoded and not yet stored
    Pipeline<Shown> work_;
};

// A name of a list as the system takes it.
std::filesystem::path NativePath(const ListedName& name) {
#ifdef _WIN32
    return std::filesystem::path(std::wstring(name.units.begin(), name.units.end()));
#else
    return std::filesystem::path(name.bytes);
#endif
}

// A name that cannot be taken, as it may be shown: an address without its credentials.
std::string ShownRefused(const std::string& name) {
    if (sources::IsWebAddress(name)) return sources::ShownWebAddress(name);
    return sources::IsS3Url(name) ? sources::ShownS3Address(name) : name;
}

// A web address given as a name: read as given, shown without its credentials.
sources::WebItem WebItemOf(const std::string& url) { return sources::WebItem{url, {}, sources::ShownWebAddress(url)}; }

// Reads the list as its bytes come and hands on each name as it is read: a
// list of a million names costs no more memory than one of ten. The reason
// when the list could not be read to its end.
std::optional<std::string> ReadNames(std::streambuf& list, NameList& names, const NameList::Take& take) {
    std::string piece(16 * 1024, '\0');
    while (list.sgetc() != std::streambuf::traits_type::eof()) {
        const auto some = std::clamp<std::streamsize>(list.in_avail(), 1, static_cast<std::streamsize>(piece.size()));
        const std::streamsize got = list.sgetn(piece.data(), some);
        names.Feed(std::string_view(piece.data(), static_cast<std::size_t>(got)), take);
    }
    // A read that failed may have cut a name: its start is no name of the
    // list (it may name another file).
    const auto* input = dynamic_cast<const InputFile*>(&list);
    if (input != nullptr && !input->Problem().empty()) return input->Problem();
    names.End(take);
    return std::nullopt;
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
    // An s3:// argument that cannot name a bucket is a mistake in the command.
    for (const auto& name : options.paths) {
        std::string problem;
        if (sources::IsS3Url(name) && !sources::ParseS3Url(name, problem)) {
            err << kProgram << ": " << EscapeName(ShownRefused(name)) << ": " << problem << " (try '" << kProgram
                << " --help')\n";
            return kUsageError;
        }
    }
    std::unique_ptr<DecoderQuery> query;
    if (options.check) {
        std::string why;
        query = SystemDecoderQuery(why);
        if (!query && !why.empty()) {
            err << kProgram << ": --check: " << why << '\n';
            return kSomeFailed;
        }
        if (!query) {
            err << kProgram << ": --check asks the codec managers of Windows; this build has none"
                << " (try '" << kProgram << " --help')\n";
            return kUsageError;
        }
    }
    // The list of names is opened before the budget is measured: it holds a
    // descriptor for the whole run.
    std::unique_ptr<InputFile> listFile;
    std::streambuf* list = nullptr;
    if (options.filesFrom) {
        std::string problem = "standard input is closed";
        if (*options.filesFrom != "-") {
            listFile = std::make_unique<InputFile>(PathFromUtf8(*options.filesFrom));
            if (listFile->IsOpen()) list = listFile.get();
            problem = listFile->Problem();
        } else if (streams.in != nullptr) {
            list = streams.in->rdbuf();
        }
        // Results written to the list would be read back as names.
        if (list != nullptr) {
            const auto* input = dynamic_cast<const InputFile*>(list);
            if (input != nullptr && input->IsStandardOutput()) list = nullptr, problem = "it is the output file";
        }
        if (list == nullptr) {
            err << kProgram << ": " << EscapeName(*options.filesFrom) << ": cannot read the list of names: " << problem
                << '\n';
            return kSomeFailed;
        }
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
    // Web addresses need descriptors for their connections: among the
    // arguments, or maybe in a list.
    const bool mayReadWeb =
        options.filesFrom || std::any_of(options.paths.begin(), options.paths.end(), [](const std::string& name) {
            return sources::IsWebAddress(name) || sources::IsS3Url(name);
        });
    const ReadingPlan plan = fromCatalog ? ReadingPlan{}
                                         : PlanReading(options.jobs == 0 ? DefaultJobs() : options.jobs, options.reads,
                                                       budget, mayReadWeb);
    // A table holds one thing: with --summary, the summary alone.
    const bool summaryOnly = options.summary && options.format == "csv";
    const auto format = MakeFormat(
        {options.format, options.streams, options.check, options.fields, summaryOnly,
         options.byteOrderMark.value_or(DefaultByteOrderMark(kConventions, streams.outIsFile))});
    Analyser analyser(options, plan, ShareForWeb(budget, plan, kWindow), budget.addressSpace != SIZE_MAX, *format, query.get(), catalog.get(), out, err,
                      streams);
    if (fromCatalog) return FromCatalog(*options.catalog, *catalog, analyser, err);
    const ScanOptions scanOptions{options.recursive, {options.allFiles, options.extensions}};  // the scanner keeps a reference
    Scanner scanner(scanOptions, analyser);
    std::optional<std::string> listFailure;
    try {
        for (const auto& name : options.paths) {
            if (name == "-") {
                analyser.StandardInput(streams.in, streams.inIsTerminal);
            } else if (sources::IsWebAddress(name)) {
                analyser.Web(WebItemOf(name));
            } else if (sources::IsS3Url(name)) {
                analyser.S3(name);
            } else {
                scanner.Argument(PathFromUtf8(name), name);
            }
        }
        if (list != nullptr) {
            // A name of the list is a name, whatever it begins with.
            NameList names(options.nullSeparated ? '\0' : '\n', kConventions);
            // While the list waits for its writer, what is known is shown.
            struct Told {
                InputFile* input;
                ~Told() {
                    if (input != nullptr) input->WhileWaiting({});
                }
            } told{dynamic_cast<InputFile*>(list)};
            if (told.input != nullptr) told.input->WhileWaiting([&analyser] { analyser.ListWaits(); });
            listFailure = ReadNames(*list, names, [&](const ListedName& name) {
                std::string problem;
                if (name.problem.empty() && sources::IsWebAddress(name.shown)) {
                    analyser.Web(WebItemOf(name.shown));
                } else if (name.problem.empty() && sources::IsS3Url(name.shown)) {
                    if (sources::ParseS3Url(name.shown, problem)) {
                        analyser.S3(name.shown);
                    } else {
                        analyser.Refused(ShownRefused(name.shown), problem);
                    }
                } else if (name.problem.empty()) {
                    scanner.Argument(NativePath(name), name.shown);
                } else {
                    analyser.Refused(ShownRefused(name.shown), name.problem);
                }
            });
        }
    } catch (const std::bad_alloc&) {
        // What the scan had (a listing) is given back by now: nothing
        // finished is lost with the run.
        analyser.FinishCutShort();
        throw;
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
    if (listFailure) {
        err << kProgram << ": " << EscapeName(*options.filesFrom) << ": cannot read the whole list of names: "
            << *listFailure << '\n';
        status = kSomeFailed;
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
    if (lists->registryLeftOutForTheirCase > 0 && !options.quiet) {
        err << kProgram << ": registry: " << lists->registryLeftOutForTheirCase
            << (lists->registryLeftOutForTheirCase == 1 ? " value" : " values")
            << " of drivers32 left out: the list takes only names that begin with vidc or msacm"
               " in small letters, as the Windows program does\n";
    }
    std::string text;
    output::FormatOptions asked;
    asked.name = options.format;
    asked.byteOrderMark = options.byteOrderMark.value_or(false);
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

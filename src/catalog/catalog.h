// A collection's catalog: an SQLite database of every file a scan analysed,
// keyed by the file's path and checked against what stat says of it, so that
// the next scan reads only new and changed files, and questions about the
// collection are answered from the database alone (docs/architecture.md,
// vellorin-cli(1) for the schema).
//
// One Catalog is used from one thread: the scanning thread, in the order
// the reports are shown. Rows are written on a thread of the catalog's own
// (the writer), which Store hands them to, so that writing overlaps the
// scan; the two share one connection, one at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/avi_header_walk.h"
#include "catalog/folder_listing.h"

struct sqlite3;

namespace vellorin::catalog {

// What tells whether a file changed since it was read: stat's device, inode,
// size, and modification and change times in nanoseconds.
struct FileKey {
    std::int64_t device = 0;
    std::int64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const FileKey&) const = default;
};

// A file's key as stat says it now (links followed), with the time it was
// taken; nothing when stat fails.
struct Stated {
    FileKey key;
    std::int64_t at = 0;  // the system's clock, nanoseconds since 1970
};
[[nodiscard]] std::optional<Stated> StatFile(const char* path);

// Times of a file system are those of its clock's tick (two seconds on FAT,
// one on some shares): a file changed within a tick of being read may change
// again without its times changing. Its row is not trusted.
inline constexpr std::int64_t kRacyWindow = 2'000'000'000;
[[nodiscard]] bool Racy(const Stated& stated);

// Whether a result may be used again while the file is unchanged: one the
// file's bytes decided. A file that could not be opened or read whole may
// be readable next time.
[[nodiscard]] bool Lasting(const AnalysisResult& result);

// Why a catalog cannot be used. usage: the file named is not one to use (not
// a catalog, of a newer schema, read-only, written by another scan); else
// the system failed (a full disk, an error reading it).
struct Problem {
    std::string what;
    bool usage = false;
};

// A file's row as it is written: its fields (the JSON array the views
// read) and its stored result, made from its described analysis where the
// file was analysed (any thread), so that the writer only writes.
struct Encoded {
    std::string fields;
    std::string result;
    bool lasting = false;  // an analysis the next scan may take as it is
};
void Encode(const std::string& key, const AnalysisResult& described, Encoded& into);

class Catalog {
public:
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    // For a scan: made when there is none; a catalog of an older schema is
    // made anew (note says so). Waits at most kWriterWait for another scan
    // writing it to end.
    static std::unique_ptr<Catalog> OpenForScan(const std::string& file, Problem& problem, std::string& note);
    // For answers from the catalog alone: never made, never written.
    static std::unique_ptr<Catalog> OpenForReading(const std::string& file, Problem& problem);

    // The key of a path as the scan names it: absolute, without "." and
    // ".." parts or doubled separators (a ".." as the system takes it).
    [[nodiscard]] std::string PathKey(std::string_view path) const;

    // Whether the file is one SQLite keeps beside the catalog while it is
    // open (its write-ahead log and the log's index): a scan passes over
    // them, as a scan without the catalog would not meet them.
    [[nodiscard]] bool Beside(const FileKey& file) const;

    // The stored result of the file at key, when its row is trusted and the
    // file's key is the row's; with its streams described, or as the file
    // gives it undescribed.
    [[nodiscard]] std::optional<AnalysisResult> Known(const std::string& key, const FileKey& file,
                                                      bool streams = true);

    // Writes the file's row (with every stream), encoded by Encode, in the
    // current batch: on the writer, which takes at most kQueued rows ahead
    // of it (Store waits for room), or here where no writer could be
    // started. A failed write ends the catalog's writing: Failed() says why,
    // once Finish returned.
    void Store(const std::string& key, const Stated& stated, Encoded&& encoded);

    // A folder of the scan listed whole: its rows of entries no longer there
    // are forgotten when the scan ends normally (Finish).
    void Listed(const std::string& folderKey, const FolderListing& listing);

    // The scan ended normally: the writer's rows are written, the rows of
    // what is gone removed, and the last batch committed.
    void Finish();

    // Why writing failed, if it did.
    [[nodiscard]] const std::optional<std::string>& Failed() const { return failed_; }

    // Every file in path order: its path's bytes and its result. False when
    // a row cannot be read (problem says why).
    bool ForEach(const std::function<void(std::string_view path, const AnalysisResult&)>& take, Problem& problem);
    // Whether the catalog holds no file (false when that cannot be read).
    [[nodiscard]] bool Empty();

    // A batch is committed after this many files, or this long.
    static constexpr int kBatchFiles = 4096;
    static constexpr std::int64_t kBatchNanoseconds = 1'000'000'000;
    static constexpr int kWriterWaitSeconds = 3;
    // The rows handed to the writer and not yet taken.
    static constexpr std::size_t kQueued = 64;
    // And the most bytes of them, but for one row: rows of long texts make
    // the queue shorter, not the memory larger.
    static constexpr std::size_t kQueuedBytes = std::size_t{2} << 20;
    // The rows the writer takes at once, written in one statement.
    static constexpr std::size_t kTaken = 32;

private:
    class Statements;
    class Writer;
    // A file's row as Store is handed it.
    struct Row {
        std::string key;
        Stated stated;
        Encoded encoded;
    };
    Catalog(sqlite3* db, std::string cwd);
    // Writes rows in the current batch (database_ held): in one statement
    // when they are kTaken.
    void Write(const Row* rows, std::size_t count);
    // The writer's work: rows taken as they come, written a few at a time.
    void Serve();
    // Ends the writer once it wrote every row handed to it.
    void StopWriter();
    void Begin();
    // Ends the range of rows Known reads along.
    void EndRange();
    // In a batch, one begun within the time bound.
    void Batch();
    void Commit();
    void Fail(const std::string& what);
    std::int64_t FolderId(const std::string& folderKey);
    // PathKey without the folder of the last path.
    [[nodiscard]] std::string WholePathKey(std::string_view path) const;

    // The descriptor whose lock says a scan writes the catalog, opened on
    // first use; -1 when it cannot be.
    int Lock(const std::string& file);

    // Held by whichever thread uses the connection and the state below it
    // (the scanning thread or the writer).
    std::mutex database_;
    sqlite3* db_;
    std::string cwd_;
    // The last path up to a ".." part, and where the system says it is.
    mutable std::string resolvedFrom_;
    mutable std::string resolvedTo_;
    // The folder part of the last file's path as given, and of its key
    // (with its last separator): the files of a folder come together.
    mutable std::string keyedFolder_;
    mutable std::string keyedFolderKey_;
    std::unique_ptr<Statements> statements_;
    std::vector<std::pair<std::int64_t, std::int64_t>> beside_;  // device and inode of each
    int lock_ = -1;  // the descriptor whose lock says a scan writes the catalog
    bool inBatch_ = false;
    int batchFiles_ = 0;
    std::int64_t batchStart_ = 0;
    std::string lastFolder_;
    std::int64_t lastFolderId_ = 0;
    std::optional<std::string> failed_;
    // The range of rows Known reads along: the folder's prefix, the range's
    // bounds, the last key asked for, whether a row is at hand.
    std::string nearPrefix_;
    std::string nearFrom_;
    std::string nearTo_;
    std::string nearLast_;
    bool nearOpen_ = false;
    bool nearRow_ = false;
    // The catalog held no file when the scan began: no file is known, and
    // no row can be of a file that is gone.
    bool heldNothing_ = false;

    // The rows handed to the writer, under queue_.
    std::mutex queue_;
    std::condition_variable rowAdded_;
    std::condition_variable rowTaken_;
    std::deque<Row> rows_;
    std::size_t queuedBytes_ = 0;  // the encoded bytes of rows_
    bool stopping_ = false;
    bool writing_ = false;  // the writer is running: Store hands rows to it
    bool discarding_ = false;  // writing failed: rows handed on are dropped
    std::unique_ptr<Writer> writer_;
};

}  // namespace vellorin::catalog

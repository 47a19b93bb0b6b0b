#include "catalog/catalog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "catalog/columns.h"
#include "catalog/stored_result.h"
#include "sources/file_kind.h"
#include "output/escape.h"

namespace vellorin::catalog {
namespace {

// "VLRN": what marks an SQLite database as a catalog of this program.
constexpr int kApplicationId = 0x564C524E;

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

std::int64_t Monotonic() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A prepared statement, reset when it goes out of use.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) {
        if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement_,
                               nullptr) != SQLITE_OK) {
            statement_ = nullptr;
            error_ = sqlite3_errmsg(db);
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    [[nodiscard]] bool Ok() const { return statement_ != nullptr; }
    // Why it could not be prepared (SQLite's message is another's by the
    // time a later statement was prepared).
    [[nodiscard]] const std::string& Error() const { return error_; }
    sqlite3_stmt* operator*() const { return statement_; }
    void Reset() const {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    void Bind(int index, std::int64_t value) const { sqlite3_bind_int64(statement_, index, value); }
    void BindBlob(int index, std::string_view bytes) const {
        sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    }
    void BindText(int index, std::string_view text) const {
        sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    // SQLITE_ROW, SQLITE_DONE, or an error.
    int Step() const { return sqlite3_step(statement_); }
    [[nodiscard]] std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
    [[nodiscard]] std::string_view Blob(int column) const {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        return data == nullptr ? std::string_view() : std::string_view(data, sqlite3_column_bytes(statement_, column));
    }

private:
    sqlite3_stmt* statement_ = nullptr;
    std::string error_;
};

// Runs SQL with no result; the error's text, or nothing.
std::optional<std::string> Execute(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return std::nullopt;
    std::string text = error != nullptr ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    return text;
}

std::optional<std::int64_t> Pragma(sqlite3* db, const char* name, std::string& error) {
    Statement statement(db, std::string("PRAGMA ") + name);
    if (!statement.Ok() || statement.Step() != SQLITE_ROW) {
        error = sqlite3_errmsg(db);
        return std::nullopt;
    }
    return statement.Integer(0);
}

bool IsSeparator(char c) { return c == '/'; }

// The folder of a path key: up to its last separator ("/" for the root).
std::string_view FolderOf(std::string_view key) {
    const auto slash = key.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? key.substr(0, 1) : key.substr(0, slash);
}

std::string Under(std::string_view folder) {
    std::string under(folder);
    if (under.empty() || under.back() != '/') under += '/';
    return under;
}

}  // namespace

std::optional<Stated> StatFile(const char* path) {
    struct stat info {};
    const std::int64_t at = Now();
    if (::stat(path, &info) != 0) return std::nullopt;
    Stated stated;
    stated.key = {static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino),
                  static_cast<std::int64_t>(info.st_size), Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
    stated.at = at;
    return stated;
}

bool Racy(const Stated& stated) {
    return std::max(stated.key.modified, stated.key.changed) > stated.at - kRacyWindow;
}

bool Lasting(const AnalysisResult& result) { return result.message != kCantOpenFile && result.readProblem.empty(); }

// The statements a scan uses for each file, prepared once.
class Catalog::Statements {
public:
    explicit Statements(sqlite3* db)
        : store(db, StoreFilesSql(1)),
          storeMany(db, StoreFilesSql(static_cast<int>(kTaken))),
          near(db,
               "SELECT path_bytes, device, inode, stat_size, modified_ns, changed_ns, trusted, result, fields"
               " FROM file_rows"
               " WHERE path_bytes >= ?1 AND path_bytes < ?2 ORDER BY path_bytes"),
          findFolder(db, "SELECT id FROM folders WHERE path_bytes = ?1"),
          storeFolder(db, "INSERT INTO folders(path_bytes, parent) VALUES (?1, ?2) RETURNING id"),
          filesUnder(db, "SELECT id, path_bytes FROM file_rows WHERE path_bytes >= ?1 AND path_bytes < ?2"
                         " ORDER BY path_bytes"),
          foldersIn(db, "SELECT path_bytes FROM folders WHERE parent = ?1"),
          goneFile(db, "INSERT OR IGNORE INTO temp.gone_files(id) VALUES (?1)"),
          goneFolder(db, "INSERT OR IGNORE INTO temp.gone_folders(path_bytes) VALUES (?1)") {}

    // Why the first that could not be prepared could not be; nothing when
    // every one was.
    [[nodiscard]] std::optional<std::string> Error() const {
        for (const Statement* statement :
             {&store, &storeMany, &near, &findFolder, &storeFolder, &filesUnder, &foldersIn, &goneFile,
              &goneFolder}) {
            if (!statement->Ok()) return statement->Error();
        }
        return std::nullopt;
    }

    Statement store;
    Statement storeMany;
    Statement near;
    Statement findFolder;
    Statement storeFolder;
    Statement filesUnder;
    Statement foldersIn;
    Statement goneFile;
    Statement goneFolder;
};

// The writer's thread, with a stack of its own size: a thread of the
// default size reserves megabytes of address space, which the run's budget
// counts.
class Catalog::Writer {
public:
    explicit Writer(Catalog& catalog) : catalog_(catalog) {}
    ~Writer() { Join(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // False when the system will not start it.
    bool Start() {
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) return false;
        ::pthread_attr_setstacksize(&attributes, kStack);
        started_ = ::pthread_create(&thread_, &attributes, &Writer::Run, this) == 0;
        ::pthread_attr_destroy(&attributes);
        return started_;
    }
    void Join() {
        if (started_) ::pthread_join(thread_, nullptr);
        started_ = false;
    }

private:
    // SQLite's frames on the way to a B-tree insert, with room to spare; a
    // sanitizer's frames are larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr std::size_t kStack = std::size_t{2} << 20;
#else
    static constexpr std::size_t kStack = std::size_t{512} << 10;
#endif
    static void* Run(void* self) {
        static_cast<Writer*>(self)->catalog_.Serve();
        return nullptr;
    }

    Catalog& catalog_;
    pthread_t thread_{};
    bool started_ = false;
};

Catalog::Catalog(sqlite3* db, std::string cwd) : db_(db), cwd_(std::move(cwd)) {}

Catalog::~Catalog() {
    StopWriter();
    const std::lock_guard<std::mutex> held(database_);
    if (statements_) EndRange();
    // A scan that ends early keeps every file written so far; what is gone
    // is only removed by Finish.
    if (inBatch_ && !failed_) Execute(db_, "COMMIT");
    statements_.reset();
    sqlite3_close_v2(db_);
    if (lock_ >= 0) ::close(lock_);  // after SQLite's own descriptors: closing one drops a process's locks
}

namespace {

// Opens the database; nothing and why when it cannot be.
sqlite3* OpenDatabase(const std::string& file, int flags, Problem& problem) {
    // Sorting (the query indexes made at the end of a scan) keeps 64 pages
    // of rows in memory before it writes a run to a temporary file, not the
    // 250 it would: memory stays flat however many files there are. Said
    // before SQLite starts; where it has started already, this does nothing.
    // A statement's journal (an upsert of many rows keeps one) stays in
    // memory rather than going to a temporary file past 64 KiB: the
    // descriptors left when the catalog was opened are the reading's.
    static const bool configured = sqlite3_config(SQLITE_CONFIG_PMASZ, 64) == SQLITE_OK &&
                                   sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1) == SQLITE_OK;
    (void)configured;
    sqlite3* db = nullptr;
    // SQLite takes a name that begins with "file:" for a URI, and
    // ":memory:" for no file at all: the file of that name is meant, so a
    // relative name is named from the current folder.
    const std::string name = (flags & SQLITE_OPEN_URI) == 0 && !file.starts_with('/') ? "./" + file : file;
    // The connection takes no mutex of its own: its users take turns under
    // the catalog's lock (the scanning thread and the writer).
    const int opened = sqlite3_open_v2(name.c_str(), &db,
                                       flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        problem.what = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 10'000);
    return db;
}

enum class Kind { empty, current, older, newer, foreign };

// What the database is, read without writing.
std::optional<Kind> KindOf(sqlite3* db, Problem& problem) {
    std::string error;
    const auto application = Pragma(db, "application_id", error);
    const auto version = Pragma(db, "user_version", error);
    const auto tables = Pragma(db, "schema_version", error);
    if (!application || !version || !tables) {
        const int code = sqlite3_errcode(db);
        const int system = sqlite3_system_errno(db);
        if (code == SQLITE_NOTADB) {
            problem = {"not a catalog (not an SQLite database); give a new file's name, or a catalog's", true};
        } else if (((code & 0xFF) == SQLITE_IOERR || (code & 0xFF) == SQLITE_FULL) &&
                   (system == ENOSPC || system == EDQUOT)) {
            // The log's index is made beside the catalog before it is read.
            problem.what =
                "cannot write it: its disk is full (" + std::string(std::strerror(system)) + "): left as it is";
        } else {
            problem.what = "cannot read it: " + error;
        }
        return std::nullopt;
    }
    if (*application == 0 && *tables == 0) return Kind::empty;
    if (*application != kApplicationId) {
        problem = {"not a catalog: an SQLite database of something else, left as it is", true};
        return std::nullopt;
    }
    if (*version == kSchemaVersion) return Kind::current;
    return *version < kSchemaVersion ? Kind::older : Kind::newer;
}

// A path as an SQLite URI of a file no one changes while it is read.
std::string ImmutableUri(const std::string& file) {
    // An absolute path after an empty authority: "//" at its start would
    // otherwise be taken for a host's name.
    std::string uri = file.starts_with('/') ? "file://" : "file:";
    for (const char c : file) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[static_cast<unsigned char>(c) >> 4];
            uri += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

// A catalog is a regular file: SQLite would wait for a FIFO's writer, and
// make its journal beside a device. Why the file named is none, if it is not.
// SQLite is asked not to follow a link to a catalog.
std::optional<Problem> NotARegularFile(const std::string& file) {
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) {
        return Problem{"not a catalog (a link): links are not followed; give the catalog's own path", true};
    }
    const auto type = std::filesystem::status(file, error).type();
    if (error || type == std::filesystem::file_type::regular || type == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    return Problem{"not a catalog (" + std::string(files::KindOf(type)) + "); give a new file's name, or a catalog's",
                   true};
}

// SQLite follows no link to the log or its index beside the catalog
// (FILE-wal, FILE-shm) either, and then says only that it cannot open the
// database; why, when one of them is a link.
std::optional<Problem> LinkBeside(const std::string& file) {
    for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code error;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(file + suffix, error))) {
            return Problem{output::EscapeName(std::filesystem::path(file + suffix).filename().string()) +
                               " beside it is a link, which is not followed: left as it is",
                           true};
        }
    }
    return std::nullopt;
}

// The catalog's path as SQLite is given it: its folder's own path, with no
// link in it. SQLite, asked not to follow a link to the catalog, refuses a
// path with a link anywhere in it, such as a folder reached through one;
// the catalog's own name is kept, so that a link to it is still refused.
std::string InItsFolder(const std::string& file) {
    const std::filesystem::path path(file);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) return file;  // SQLite says what it meets
    std::string name(real);
    std::free(real);
    if (name.back() != '/') name += '/';
    return name + path.filename().string();
}

// Whether SQLite failed because the catalog, or its folder, cannot be
// written: a read-only database, or a file it could not open or make for
// want of permission or on a read-only file system.
bool ReadOnly(sqlite3* db) {
    const int code = sqlite3_extended_errcode(db);
    if ((code & 0xFF) == SQLITE_READONLY) return true;
    const int system = sqlite3_system_errno(db);
    return (code & 0xFF) == SQLITE_CANTOPEN && (system == EROFS || system == EACCES || system == EPERM);
}

// A scan writes beside its catalog: the write-ahead log and its index
// (FILE-wal, FILE-shm) are made there and removed when the last connection
// ends, and a new catalog is made there. Why that cannot be done: there is
// no such folder, or it cannot be written to and they are not there,
// writable, already.
std::optional<Problem> FolderUnwritable(const std::string& file) {
    std::string folder = std::filesystem::path(file).parent_path().string();
    if (folder.empty()) folder = ".";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return Problem{"cannot make it: there is no folder " + output::EscapeName(folder), true};
        }
    } else if (!S_ISDIR(info.st_mode)) {
        return Problem{"cannot make it: " + output::EscapeName(folder) + " is no folder", true};
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return std::nullopt;
    if (errno != EROFS && errno != EACCES && errno != EPERM) return std::nullopt;  // SQLite says what it meets
    const bool exists = ::access(file.c_str(), F_OK) == 0;
    if (!exists) return Problem{"cannot make it: its folder is read-only", true};
    const auto writable = [&file](const char* suffix) {
        return ::faccessat(AT_FDCWD, (file + suffix).c_str(), R_OK | W_OK, AT_EACCESS) == 0;
    };
    if (writable("-wal") && writable("-shm")) return std::nullopt;
    return Problem{"cannot write it: its folder is read-only, and a scan keeps its log beside it (" +
                       output::EscapeName(std::filesystem::path(file).filename().string()) +
                       "-wal, -shm): left as it is",
                   true};
}

// The statements that make again each view that is missing, or not as
// this version makes it; error says why the views could not be looked at.
// A table or an index of a view's name (names are the same in any case)
// is someone's own: it stays, and is said.
std::string RemadeViews(sqlite3* db, std::optional<std::string>& error) {
    Statement made(db, "SELECT type, name, sql FROM sqlite_schema"
                       " WHERE name = ?1 COLLATE NOCASE AND type != 'trigger'");
    if (!made.Ok()) {
        error = made.Error();
        return {};
    }
    std::string sql;
    for (const View& view : Views()) {
        made.BindText(1, view.name);
        const bool found = made.Step() == SQLITE_ROW;
        if (found && made.Blob(0) != "view") {
            error = (made.Blob(0) == "index" ? "an index named " : "a table named ") +
                    output::EscapeName(made.Blob(1)) + " stands where its view " + std::string(view.name) +
                    " is made: left as it is";
            made.Reset();
            return {};
        }
        const bool same = found && made.Blob(2) == view.sql;
        made.Reset();
        if (!same) sql += "DROP VIEW IF EXISTS " + std::string(view.name) + ";" + view.sql + ";";
    }
    return sql;
}

std::string CurrentFolder() {
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
}

}  // namespace

std::unique_ptr<Catalog> Catalog::OpenForReading(const std::string& file, Problem& problem) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        problem = {errno == ENOENT ? "no catalog there: a scan with --catalog and a PATH makes one"
                                   : std::string("cannot read it: ") + std::strerror(errno),
                   errno == ENOENT};
        return nullptr;
    }
    if (auto odd = NotARegularFile(file)) {
        problem = std::move(*odd);
        return nullptr;
    }
    if (auto link = LinkBeside(file)) {
        problem = std::move(*link);
        return nullptr;
    }
    const std::string name = InItsFolder(file);
    sqlite3* db = OpenDatabase(name, SQLITE_OPEN_READONLY, problem);
    if (db == nullptr) return nullptr;
    std::unique_ptr<Catalog> catalog(new Catalog(db, CurrentFolder()));
    auto kind = KindOf(db, problem);
    if (!kind && sqlite3_errcode(db) != SQLITE_NOTADB && ::flock(catalog->Lock(file), LOCK_SH | LOCK_NB) == 0) {
        // A catalog this user cannot write, with no scan writing it: read
        // as it stands, without the write-ahead log's shared memory that
        // SQLite would have to make beside it. Batches of a scan that was
        // killed may still be in the log, which cannot be read without it.
        struct stat log {};
        if (::stat((file + "-wal").c_str(), &log) == 0 && log.st_size > 0) {
            problem.what = "cannot read it whole: what scans wrote is partly in " + file + "-wal, which needs " +
                           file + "-shm beside it, and that cannot be made here";
            return nullptr;
        }
        // The shared lock goes on to the catalog read as it stands, for as
        // long as it is read: a scan's pages would change under it.
        const int held = std::exchange(catalog->lock_, -1);
        catalog.reset();
        db = OpenDatabase(ImmutableUri(name), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, problem);
        if (db == nullptr) {
            ::close(held);
            return nullptr;
        }
        catalog.reset(new Catalog(db, CurrentFolder()));
        catalog->lock_ = held;
        problem = {};
        kind = KindOf(db, problem);
    }
    if (!kind) return nullptr;
    switch (*kind) {
    case Kind::empty: problem = {"an empty catalog: no scan has written it yet", false}; return nullptr;
    case Kind::older:
        problem = {"a catalog of an older version of vellorin-cli: a scan with --catalog and a PATH makes it anew",
                   true};
        return nullptr;
    case Kind::newer:
        problem = {"a catalog of a newer version of vellorin-cli (schema " + std::to_string(kSchemaVersion) +
                       " here): left as it is",
                   true};
        return nullptr;
    default: break;
    }
    return catalog;
}

std::unique_ptr<Catalog> Catalog::OpenForScan(const std::string& file, Problem& problem, std::string& note) {
    if (auto odd = NotARegularFile(file)) {
        problem = std::move(*odd);
        return nullptr;
    }
    if (auto link = LinkBeside(file)) {
        problem = std::move(*link);
        return nullptr;
    }
    if (auto readOnly = FolderUnwritable(file)) {
        problem = std::move(*readOnly);
        return nullptr;
    }
    sqlite3* db = OpenDatabase(InItsFolder(file), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, problem);
    if (db == nullptr) {
        problem.what = "cannot open it: " + problem.what;
        return nullptr;
    }
    std::unique_ptr<Catalog> catalog(new Catalog(db, CurrentFolder()));
    const Problem readOnly{"cannot write it (read-only): left as it is", true};
    if (sqlite3_db_readonly(db, "main") == 1) {
        problem = readOnly;
        return nullptr;
    }
    const auto newer = [&problem] {
        problem = {"a catalog of a newer version of vellorin-cli (schema " + std::to_string(kSchemaVersion) +
                       " here): left as it is",
                   true};
    };
    auto kind = KindOf(db, problem);
    if (!kind) {
        if (ReadOnly(db)) problem = readOnly;
        return nullptr;
    }
    if (*kind == Kind::newer) {
        newer();
        return nullptr;
    }

    // One scan writes a catalog at a time; readers never wait for it.
    if (catalog->Lock(file) < 0) {
        problem.what = std::string("cannot open it: ") + std::strerror(errno);
        return nullptr;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWriterWaitSeconds);
    while (::flock(catalog->lock_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= end) {
            problem = {errno == EWOULDBLOCK ? "another scan is writing it, or a reader that cannot write beside it"
                                              " is reading it; waited " +
                                                  std::to_string(kWriterWaitSeconds) + " seconds: try again when it ends"
                                            : std::string("cannot lock it: ") + std::strerror(errno),
                       errno == EWOULDBLOCK};
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // The scan that held the lock may have made the tables, or made them
    // anew, while this one waited.
    kind = KindOf(db, problem);
    if (!kind) {
        if (ReadOnly(db)) problem = readOnly;
        return nullptr;
    }
    if (*kind == Kind::newer) {
        newer();
        return nullptr;
    }

    // The write-ahead log: readers go on while a scan writes, and a scan
    // killed at any moment leaves every batch it committed (a commit is in
    // the log, which the system keeps when the process ends). The log is
    // synced at each checkpoint, not at each commit: a power cut may lose
    // the batches since the last one, never the catalog. A small page cache
    // keeps the scan's memory flat; the log is cut back after a checkpoint.
    if (const auto error = Execute(db,
                                   "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                                   " PRAGMA cache_size = -256; PRAGMA journal_size_limit = 8388608")) {
        problem = ReadOnly(db) ? readOnly : Problem{"cannot write it: " + *error};
        return nullptr;
    }
    // A write begun here finds what the scan could not write (a log that
    // cannot be written, say) before the scan begins: said now, nothing
    // changed.
    if (const auto error = Execute(db, "BEGIN IMMEDIATE")) {
        problem = ReadOnly(db) ? readOnly : Problem{"cannot write it: " + *error};
        return nullptr;
    }
    std::optional<std::string> error;
    std::string schema;
    if (*kind != Kind::current) {
        // What an older version made (tables or views of the same names)
        // goes whole; an index or a trigger goes with its table.
        if (!error && *kind == Kind::older) {
            Statement made(db, "SELECT type, name FROM sqlite_schema WHERE type IN ('view', 'table')"
                               " AND name NOT LIKE 'sqlite_%' ORDER BY type = 'table'");
            while (made.Ok() && made.Step() == SQLITE_ROW) {
                schema += made.Blob(0) == "view" ? "DROP VIEW " : "DROP TABLE ";
                std::string name(made.Blob(1));
                for (std::size_t quote = 0; (quote = name.find('"', quote)) != std::string::npos; quote += 2) {
                    name.insert(quote, 1, '"');
                }
                schema += "\"" + name + "\";";
            }
            if (!made.Ok()) error = sqlite3_errmsg(db);
        }
        schema += SchemaSql();
        schema += "PRAGMA application_id = " + std::to_string(kApplicationId) +
                  "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
    }
    if (!error) error = Execute(db, schema + "COMMIT;");
    if (error) {
        problem = ReadOnly(db) ? readOnly : Problem{"cannot write it: " + *error};
        Execute(db, "ROLLBACK");
        return nullptr;
    }
    // Said once it is so.
    if (*kind == Kind::older) {
        note = "a catalog of an older version of vellorin-cli: made anew, every file is read again";
    }
    if (const auto error = Execute(db,
                                   "CREATE TEMP TABLE gone_files(id INTEGER PRIMARY KEY);"
                                   "CREATE TEMP TABLE gone_folders(path_bytes BLOB PRIMARY KEY)")) {
        problem.what = "cannot use it: " + *error;
        return nullptr;
    }
    catalog->statements_ = std::make_unique<Statements>(db);
    if (const auto error = catalog->statements_->Error()) {
        problem.what = "cannot use it: " + *error;
        return nullptr;
    }
    // The tables are sound: views dropped or changed since (by hand, or by
    // another version) are made again, for the manual's queries read them.
    const std::string views = RemadeViews(db, error);
    if (!error && !views.empty()) error = Execute(db, "BEGIN IMMEDIATE;" + views + "COMMIT;");
    if (error) {
        Execute(db, "ROLLBACK");
        problem.what = "cannot write it: " + *error;
        return nullptr;
    }
    {
        Statement any(db, "SELECT 1 FROM file_rows LIMIT 1");
        catalog->heldNothing_ = any.Ok() && any.Step() == SQLITE_DONE;
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (const auto stated = StatFile((file + suffix).c_str())) {
            catalog->beside_.emplace_back(stated->key.device, stated->key.inode);
        }
    }
    // Where the system will not start the writer, rows are written on the
    // scanning thread.
    catalog->writer_ = std::make_unique<Writer>(*catalog);
    catalog->writing_ = catalog->writer_->Start();
    return catalog;
}

int Catalog::Lock(const std::string& file) {
    if (lock_ < 0) lock_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return lock_;
}

std::string Catalog::PathKey(std::string_view path) const {
    // A name (not "." or "..") in the folder of the last path: its key is
    // the folder's key and the name, as the whole path's would be.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    const bool plainName = !name.empty() && name != "." && name != "..";
    if (plainName && !keyedFolderKey_.empty() && path.substr(0, slash) == keyedFolder_) {
        std::string key;
        key.reserve(keyedFolderKey_.size() + name.size());
        key += keyedFolderKey_;
        key += name;
        return key;
    }
    std::string key = WholePathKey(path);
    keyedFolderKey_.clear();
    if (plainName && key.size() > name.size() && key.ends_with(name) && key[key.size() - name.size() - 1] == '/') {
        keyedFolder_ = path.substr(0, slash);
        keyedFolderKey_ = key.substr(0, key.size() - name.size());
    }
    return key;
}

std::string Catalog::WholePathKey(std::string_view path) const {
    std::string key;
    if (path.empty() || path[0] != '/') {
        key = cwd_;
        if (key.empty() || key.back() != '/') key += '/';
    }
    key += path;
    // ".." after a link leads to the parent of the link's target, not back
    // to the folder of the link: the part up to the last ".." is the
    // system's to resolve (once per root: every file under it shares it).
    std::size_t up = key.size();
    while ((up = key.rfind("/..", up == 0 ? 0 : up - 1)) != std::string::npos) {
        if (up + 3 == key.size() || key[up + 3] == '/') break;
        if (up == 0) {
            up = std::string::npos;
            break;
        }
    }
    if (up != std::string::npos) {
        const std::string_view head = std::string_view(key).substr(0, up + 3);
        if (head != resolvedFrom_) {
            resolvedFrom_ = head;
            char* real = ::realpath(resolvedFrom_.c_str(), nullptr);
            resolvedTo_ = real != nullptr ? real : std::string();
            std::free(real);
        }
        if (!resolvedTo_.empty()) key = resolvedTo_ + key.substr(up + 3);
    }
    // Most paths need no more: only "." or ".." parts or doubled separators do.
    bool plain = key.find("//") == std::string::npos && key.find("/./") == std::string::npos &&
                 key.find("/../") == std::string::npos && !key.ends_with("/.") && !key.ends_with("/..");
    if (!plain) key = std::filesystem::path(key).lexically_normal().string();
    while (key.size() > 1 && IsSeparator(key.back())) key.pop_back();
    return key;
}

bool Catalog::Beside(const FileKey& file) const {
    for (const auto& [device, inode] : beside_) {
        if (file.device == device && file.inode == inode) return true;
    }
    return false;
}

std::optional<AnalysisResult> Catalog::Known(const std::string& key, const FileKey& file, bool streams) {
    if (heldNothing_) return std::nullopt;
    const std::lock_guard<std::mutex> held(database_);
    Batch();
    // A folder's files come in the order of their names' bytes, that of
    // the rows: one range of rows a folder is read along as they come,
    // from the first file on, instead of a search for each. Where the
    // order breaks, rows of a sub-folder lie between, or the folder
    // changes, the range starts again at the file's key.
    const Statement& near = statements_->near;
    const std::string_view prefix = std::string_view(key).substr(0, key.rfind('/') + 1);
    bool seek = !nearOpen_ || prefix != nearPrefix_ || key <= nearLast_;
    while (!seek && nearRow_) {
        const std::string_view path = near.Blob(0);
        if (path >= key) break;
        if (path.substr(std::min(prefix.size(), path.size())).find('/') != std::string_view::npos) {
            seek = true;
        } else {
            nearRow_ = near.Step() == SQLITE_ROW;
        }
    }
    if (seek) {
        near.Reset();
        nearPrefix_ = prefix;
        nearFrom_ = key;
        nearTo_ = nearPrefix_;
        if (!nearTo_.empty()) nearTo_.back() = '/' + 1;  // past every name under the folder
        near.BindBlob(1, nearFrom_);
        near.BindBlob(2, nearTo_);
        nearRow_ = near.Step() == SQLITE_ROW;
        nearOpen_ = true;
    }
    nearLast_ = key;
    if (!nearRow_ || near.Blob(0) != key) return std::nullopt;
    const FileKey stored{near.Integer(1), near.Integer(2), near.Integer(3), near.Integer(4), near.Integer(5)};
    if (stored != file || near.Integer(6) != 1) return std::nullopt;
    return LoadResult(near.Blob(7), near.Blob(8), streams);
}

void Catalog::EndRange() {
    if (!nearOpen_) return;
    statements_->near.Reset();
    nearOpen_ = false;
    nearRow_ = false;
}

void Catalog::Begin() {
    if (inBatch_) return;
    if (const auto error = Execute(db_, "BEGIN IMMEDIATE")) {
        Fail(*error);
        return;
    }
    inBatch_ = true;
    batchFiles_ = 0;
    batchStart_ = Monotonic();
}

void Catalog::Batch() {
    if (failed_) return;
    if (inBatch_ && Monotonic() - batchStart_ >= kBatchNanoseconds) Commit();
    Begin();
}

void Catalog::Commit() {
    EndRange();
    if (!inBatch_) return;
    inBatch_ = false;
    if (const auto error = Execute(db_, "COMMIT")) {
        Execute(db_, "ROLLBACK");
        Fail(*error);
    }
}

void Catalog::Fail(const std::string& what) {
    EndRange();
    if (!failed_) failed_ = what;
    if (inBatch_) {
        Execute(db_, "ROLLBACK");
        inBatch_ = false;
    }
}

std::int64_t Catalog::FolderId(const std::string& folderKey) {
    if (folderKey == lastFolder_ && lastFolderId_ != 0) return lastFolderId_;
    // The folder's row, and its parents' up to one there already, so that a
    // folder's sub-folders are found from it.
    std::vector<std::string_view> missing;
    std::int64_t id = 0;
    for (std::string_view folder = folderKey; !folder.empty(); folder = FolderOf(folder)) {
        const Statement& find = statements_->findFolder;
        find.BindBlob(1, folder);
        if (find.Step() == SQLITE_ROW) id = find.Integer(0);
        find.Reset();
        if (id != 0) break;
        missing.push_back(folder);
        if (folder == "/") break;
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        const Statement& store = statements_->storeFolder;
        store.BindBlob(1, *folder);
        if (id != 0) store.Bind(2, id);
        const int stepped = store.Step();
        id = stepped == SQLITE_ROW ? store.Integer(0) : 0;
        store.Reset();
        if (id == 0) {
            Fail(sqlite3_errmsg(db_));
            return 0;
        }
    }
    lastFolder_ = folderKey;
    lastFolderId_ = id;
    return id;
}

void Catalog::Write(const Row* rows, std::size_t count) {
    EndRange();  // no row is read along while rows are written
    for (std::size_t done = 0; done < count && !failed_;) {
        Begin();
        if (failed_) return;
        // Rows in one statement: its setting up and ending are a good part
        // of a row's cost.
        const std::size_t taking = count - done == kTaken ? kTaken : 1;
        const Statement& store = taking == kTaken ? statements_->storeMany : statements_->store;
        for (std::size_t at = 0; at < taking; ++at) {
            const Row& row = rows[done + at];
            const Stated& stated = row.stated;
            const std::int64_t folder = FolderId(std::string(FolderOf(row.key)));
            if (failed_) {
                store.Reset();
                return;
            }
            const int first = static_cast<int>(at) * kRowParameters;
            store.BindBlob(first + 1, row.key);
            store.Bind(first + 2, folder);
            store.Bind(first + 3, stated.key.device);
            store.Bind(first + 4, stated.key.inode);
            store.Bind(first + 5, stated.key.size);
            store.Bind(first + 6, stated.key.modified);
            store.Bind(first + 7, stated.key.changed);
            store.Bind(first + 8, row.encoded.lasting && !Racy(stated) ? 1 : 0);
            store.Bind(first + 9, stated.at);
            store.BindBlob(first + 10, row.encoded.result);
            store.BindText(first + 11, row.encoded.fields);
        }
        const int stepped = store.Step();
        store.Reset();
        if (stepped != SQLITE_DONE) {
            Fail(sqlite3_errmsg(db_));
            return;
        }
        done += taking;
        batchFiles_ += static_cast<int>(taking);
        if (batchFiles_ >= kBatchFiles || Monotonic() - batchStart_ >= kBatchNanoseconds) Commit();
    }
}

void Encode(const std::string& key, const AnalysisResult& described, Encoded& into) {
    FileFields(into.fields, key, described);
    into.result = StoreResult(described, into.fields);
    into.lasting = Lasting(described);
}

void Catalog::Store(const std::string& key, const Stated& stated, Encoded&& encoded) {
    Row row{key, stated, std::move(encoded)};
    const std::size_t bytes = row.encoded.fields.size() + row.encoded.result.size();
    {
        std::unique_lock<std::mutex> lock(queue_);
        if (writing_) {
            rowTaken_.wait(lock, [&] {
                return (rows_.size() < kQueued && (rows_.empty() || queuedBytes_ + bytes <= kQueuedBytes)) ||
                       discarding_;
            });
            if (discarding_) return;
            rows_.push_back(std::move(row));
            queuedBytes_ += bytes;
            // The writer waits only for a first row.
            const bool first = rows_.size() == 1;
            lock.unlock();
            if (first) rowAdded_.notify_one();
            return;
        }
    }
    // No writer: the row is written here.
    const std::lock_guard<std::mutex> held(database_);
    Write(&row, 1);
}

void Catalog::Serve() {
    // Rows are taken a few at a time and written in one hold of the
    // connection.
    constexpr auto kIdle = std::chrono::milliseconds(250);
    std::vector<Row> taken;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(queue_);
            if (!rowAdded_.wait_for(lock, kIdle, [this] { return !rows_.empty() || stopping_; })) {
                // Nothing came for a while: a batch that is due is committed
                // all the same, so that a scan killed now keeps it.
                lock.unlock();
                const std::lock_guard<std::mutex> held(database_);
                if (!failed_ && inBatch_ && Monotonic() - batchStart_ >= kBatchNanoseconds) Commit();
                continue;
            }
            if (rows_.empty()) return;  // stopping, every row written
            while (!rows_.empty() && taken.size() < kTaken) {
                queuedBytes_ -= rows_.front().encoded.fields.size() + rows_.front().encoded.result.size();
                taken.push_back(std::move(rows_.front()));
                rows_.pop_front();
            }
        }
        rowTaken_.notify_all();
        bool failed = false;
        try {
            const std::lock_guard<std::mutex> held(database_);
            Write(taken.data(), taken.size());
            failed = failed_.has_value();
        } catch (const std::bad_alloc&) {
            const std::lock_guard<std::mutex> held(database_);
            Fail("out of memory");
            failed = true;
        }
        taken.clear();
        if (failed) {
            // Nothing more is written: what is handed on is dropped, and
            // Store never waits for room again.
            {
                const std::lock_guard<std::mutex> lock(queue_);
                discarding_ = true;
                rows_.clear();
                queuedBytes_ = 0;
            }
            rowTaken_.notify_all();
        }
    }
}

void Catalog::StopWriter() {
    {
        const std::lock_guard<std::mutex> lock(queue_);
        if (!writing_) return;
        stopping_ = true;
    }
    rowAdded_.notify_all();
    writer_->Join();
    const std::lock_guard<std::mutex> lock(queue_);
    writing_ = false;
}

void Catalog::Listed(const std::string& folderKey, const FolderListing& listing) {
    if (heldNothing_) return;
    const std::lock_guard<std::mutex> held(database_);
    EndRange();
    if (failed_) return;
    std::int64_t folder = 0;
    {
        const Statement& find = statements_->findFolder;
        find.BindBlob(1, folderKey);
        if (find.Step() == SQLITE_ROW) folder = find.Integer(0);
        find.Reset();
    }
    if (folder == 0) return;  // nothing known of it
    const std::string under = Under(folderKey);
    const auto nameOf = [&](std::string_view path) -> std::optional<std::string_view> {
        if (!path.starts_with(under)) return std::nullopt;
        return path.substr(under.size());
    };
    // Marks go into temporary tables, apart from the catalog's batches.
    const auto mark = [&](const Statement& statement) {
        const int stepped = statement.Step();
        statement.Reset();
        if (stepped != SQLITE_DONE) Fail(sqlite3_errmsg(db_));
    };
    std::vector<std::int64_t> goneFiles;
    std::vector<std::string> goneFolders;
    {
        // The folder's files are the rows whose paths go on from it with a
        // name and no further separator: read from the paths' index alone
        // (the rows themselves stay on the disk), passing over each
        // sub-folder's range of rows at once.
        const Statement& files = statements_->filesUnder;
        std::string from = under;
        std::string to = under;
        to.back() = '/' + 1;  // past every path under the folder
        for (bool more = true; more && !failed_;) {
            more = false;
            files.BindBlob(1, from);
            files.BindBlob(2, to);
            std::string next;
            while (files.Step() == SQLITE_ROW) {
                const auto name = nameOf(files.Blob(1));
                if (!name) continue;
                if (const auto slash = name->find('/'); slash != std::string_view::npos) {
                    next = under;
                    next += name->substr(0, slash);
                    next += '/' + 1;  // past the sub-folder's paths
                    more = true;
                    break;
                }
                if (listing.Takes(*name) && !listing.HoldsFile(*name)) goneFiles.push_back(files.Integer(0));
            }
            files.Reset();
            from = std::move(next);
        }
    }
    if (listing.Recursive()) {
        const Statement& folders = statements_->foldersIn;
        folders.Bind(1, folder);
        while (folders.Step() == SQLITE_ROW) {
            const auto name = nameOf(folders.Blob(0));
            if (name && !listing.HoldsFolder(*name)) goneFolders.emplace_back(folders.Blob(0));
        }
        folders.Reset();
    }
    for (const std::int64_t id : goneFiles) {
        statements_->goneFile.Bind(1, id);
        mark(statements_->goneFile);
    }
    for (const std::string& path : goneFolders) {
        statements_->goneFolder.BindBlob(1, path);
        mark(statements_->goneFolder);
    }
}

void Catalog::Finish() {
    StopWriter();
    const std::lock_guard<std::mutex> held(database_);
    if (failed_) return;
    Begin();
    if (failed_) return;
    // The trees of folders that are gone, then the files.
    const std::string forget =
        "INSERT OR IGNORE INTO temp.gone_files(id) SELECT file_rows.id FROM file_rows, temp.gone_folders AS gone"
        "  WHERE file_rows.path_bytes > CAST(gone.path_bytes || '/' AS BLOB)"
        "  AND file_rows.path_bytes < CAST(gone.path_bytes || '0' AS BLOB);"
        "DELETE FROM folders WHERE id IN (SELECT folders.id FROM folders, temp.gone_folders AS gone"
        "  WHERE folders.path_bytes = gone.path_bytes OR (folders.path_bytes > CAST(gone.path_bytes || '/' AS BLOB)"
        "  AND folders.path_bytes < CAST(gone.path_bytes || '0' AS BLOB)));"
        "DELETE FROM file_rows WHERE id IN (SELECT id FROM temp.gone_files);"
        "DELETE FROM temp.gone_files; DELETE FROM temp.gone_folders;";
    if (const auto error = Execute(db_, forget + QueryIndexSql())) {
        Fail(*error);
        return;
    }
    Commit();
}

bool Catalog::ForEach(const std::function<void(std::string_view, const AnalysisResult&)>& take, Problem& problem) {
    Statement all(db_, "SELECT path_bytes, result, fields FROM file_rows ORDER BY path_bytes");
    if (!all.Ok()) {
        problem.what = std::string("cannot read it: ") + sqlite3_errmsg(db_);
        return false;
    }
    int stepped = SQLITE_ROW;
    while ((stepped = all.Step()) == SQLITE_ROW) {
        const auto result = LoadResult(all.Blob(1), all.Blob(2));
        if (!result) {
            problem.what = "a row it holds cannot be read: " + output::EscapeName(all.Blob(0));
            return false;
        }
        take(all.Blob(0), *result);
    }
    if (stepped != SQLITE_DONE) {
        problem.what = std::string("cannot read it: ") + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

bool Catalog::Empty() {
    // A table that cannot be read is not empty: ForEach says why.
    Statement any(db_, "SELECT 1 FROM file_rows LIMIT 1");
    return any.Ok() && any.Step() == SQLITE_DONE;
}

}  // namespace vellorin::catalog

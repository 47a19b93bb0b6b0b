#include "sources/web_reader.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "sources/cant_open.h"
#include "sources/curl_library.h"
#include "sources/file_head.h"
#include "sources/web_answer.h"

namespace vellorin::sources {

struct WebFetch {
    enum class State { queued, inFlight, answered };

    WebItem item;
    // The request: bytes first to last of the file. Guarded by the engine's lock.
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    State state = State::queued;
    std::condition_variable answered;
    // The answer, read once answered: the file's bytes at their own offsets,
    // `have` of them from the start; `ended` when the file has no more.
    std::unique_ptr<char[]> bytes;
    std::size_t have = 0;
    bool ended = false;
    std::optional<std::uint64_t> fileSize;
    std::string failure;

    // The transfer's own, on the engine's thread only.
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    bool checked = false;  // the answer's headers were looked at
    RangeAnswer answer;
    std::uint64_t received = 0;  // bytes of the body so far
    bool enough = false;         // ended on purpose: a whole file at the head's end, a 416's words
};

class WebReader::Engine {
public:
    explicit Engine(const WebSettings& settings) : settings_(settings) {}

    ~Engine() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        if (multi_ != nullptr) Curl().multi_wakeup(multi_);
        if (thread_.joinable()) thread_.join();
    }

    // Starts the thread and waits until its multi handle is made.
    bool Start(std::string& problem) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::exception& failed) {
            problem = std::string("cannot start the thread of web transfers: ") + failed.what();
            return false;
        }
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return started_; });
        problem = startProblem_;
        return problem.empty();
    }

    std::shared_ptr<WebFetch> Fetch(WebItem item) {
        auto fetch = std::make_shared<WebFetch>();
        fetch->item = std::move(item);
        fetch->last = kFirstReadSize - 1;
        Ask(fetch, false);
        return fetch;
    }

    // Queues the fetch's request: a file's further bytes go before the
    // first requests of files after it, so that the oldest file is not held.
    void Ask(const std::shared_ptr<WebFetch>& fetch, bool further) {
        {
            const std::lock_guard lock(mutex_);
            fetch->state = WebFetch::State::queued;
            if (further) {
                queue_.push_front(fetch);
            } else {
                queue_.push_back(fetch);
            }
        }
        Curl().multi_wakeup(multi_);
    }

    // Asks for bytes first to last of the file the first answer did not
    // hold, and waits for them; false when they cannot be had.
    bool AskMore(const std::shared_ptr<WebFetch>& fetch, std::uint64_t first, std::uint64_t last) {
        {
            const std::lock_guard lock(mutex_);
            fetch->first = first;
            fetch->last = last;
        }
        Ask(fetch, true);
        Wait(*fetch, {});
        return fetch->failure.empty();
    }

    // Waits for the fetch's answer; true when it had to.
    bool Wait(WebFetch& fetch, const std::function<void()>& beforeWait) {
        std::unique_lock lock(mutex_);
        if (fetch.state == WebFetch::State::answered) return false;
        if (beforeWait) {
            lock.unlock();
            beforeWait();
            lock.lock();
        }
        fetch.answered.wait(lock, [&] { return fetch.state == WebFetch::State::answered; });
        return true;
    }

    // The fetch's answer is no longer needed: its room goes to the next.
    void GiveBack(WebFetch& fetch) {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            if (fetch.bytes) {
                fetch.bytes.reset();
                --answersHeld_;
                wake = !queue_.empty();
            }
        }
        if (wake) Curl().multi_wakeup(multi_);
    }

private:
    void Run() {
        // A write to a socket the server closed is an error of that transfer,
        // never the process's end: SIGPIPE stays pending on this thread (and
        // those the resolver starts), the write returns EPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        {
            const std::lock_guard lock(mutex_);
            startProblem_ = MakeMulti();
            started_ = true;
        }
        ready_.notify_all();
        if (multi_ == nullptr) return;

        std::unique_lock lock(mutex_);
        while (!stopping_) {
            AddWaiting(lock);
            lock.unlock();
            int running = 0;
            CURLMcode code = Curl().multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* message = Curl().multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE) Finish(message->easy_handle, message->data.result);
            }
            if (code == CURLM_OK) code = Curl().multi_poll(multi_, nullptr, 0, 1000, nullptr);
            if (code != CURLM_OK && code != CURLM_CALL_MULTI_PERFORM) FailAll(Curl().multi_strerror(code));
            lock.lock();
        }
        lock.unlock();
        FailAll("the run ended");
        Curl().multi_cleanup(multi_);
    }

    std::string MakeMulti() {
        if (std::string problem; LoadCurl(problem) == nullptr) return problem;
        multi_ = Curl().multi_init();
        if (multi_ == nullptr) return "cannot start libcurl's transfers";
        const auto connections = static_cast<long>(std::max<std::size_t>(settings_.connections, 1));
        CURLMcode code = Curl().multi_setopt(multi_, CURLMOPT_PIPELINING, long{CURLPIPE_MULTIPLEX});
        if (code == CURLM_OK) code = Curl().multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, connections);
        if (code == CURLM_OK) code = Curl().multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, connections);
        if (code == CURLM_OK) code = Curl().multi_setopt(multi_, CURLMOPT_MAXCONNECTS, connections);
        if (code == CURLM_OK) return {};
        Curl().multi_cleanup(multi_);
        multi_ = nullptr;
        return "cannot set up libcurl's transfers: " + std::string(Curl().multi_strerror(code));
    }

    // Adds the requests that wait, while there is room: transfers in the
    // multi handle beyond what its connections carry at once would only
    // wait there with their timers running. Called and returns with the lock.
    void AddWaiting(std::unique_lock<std::mutex>& lock) {
        const std::size_t mostAdded = std::max<std::size_t>(settings_.connections, 1);
        while (!queue_.empty() && added_ < mostAdded) {
            const std::shared_ptr<WebFetch> fetch = queue_.front();
            if (!fetch->bytes) {
                if (answersHeld_ >= std::max<std::size_t>(settings_.answers, 1)) return;
                fetch->bytes.reset(new (std::nothrow) char[kAnalysisBufferSize]);
                if (!fetch->bytes) {
                    queue_.pop_front();
                    Answer(*fetch, "out of memory");
                    continue;
                }
                ++answersHeld_;
            }
            queue_.pop_front();
            fetch->state = WebFetch::State::inFlight;
            ++added_;
            lock.unlock();
            std::string failure = AddTransfer(fetch);
            lock.lock();
            if (!failure.empty()) {
                --added_;
                Answer(*fetch, std::move(failure));
            }
        }
    }

    // The easy handle of the fetch's request, added; why it cannot be.
    std::string AddTransfer(const std::shared_ptr<WebFetch>& fetch) {
        WebFetch& f = *fetch;
        f.easy = Curl().easy_init();
        if (f.easy == nullptr) return "cannot make a transfer";
        f.checked = false;
        f.answer = {};
        f.received = 0;
        f.enough = false;
        f.error[0] = '\0';
        const std::string range = std::to_string(f.first) + "-" + std::to_string(f.last);
        const WebAccess& access = f.item.access;
        CURLcode code = CURLE_OK;
        const auto set = [&](CURLoption option, auto value) {
            if (code == CURLE_OK) code = Curl().easy_setopt(f.easy, option, value);
        };
        set(CURLOPT_URL, f.item.url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, 10L);
        set(CURLOPT_RANGE, range.c_str());
        set(CURLOPT_NOSIGNAL, 1L);
        // Over TLS a transfer waits for a connection being made to its host
        // rather than open one more, to learn whether it takes HTTP/2 streams;
        // plain HTTP/1.1 takes one transfer at a time, and a slow answer
        // there would hold up the others.
        if (f.item.url.size() > 5 && (f.item.url[4] == 's' || f.item.url[4] == 'S')) set(CURLOPT_PIPEWAIT, 1L);
        set(CURLOPT_CONNECTTIMEOUT, settings_.connectTimeout);
        set(CURLOPT_TIMEOUT, settings_.maxTime);
        // A body that stalls ends as a timeout, before the transfer's own.
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, std::clamp(settings_.maxTime, 1L, 10L));
        set(CURLOPT_ERRORBUFFER, f.error);
        set(CURLOPT_WRITEFUNCTION, &Engine::Written);
        set(CURLOPT_WRITEDATA, &f);
        set(CURLOPT_PRIVATE, &f);
        if (!settings_.caFile.empty()) set(CURLOPT_CAINFO, settings_.caFile.c_str());
        if (!access.awsSigV4.empty()) set(CURLOPT_AWS_SIGV4, access.awsSigV4.c_str());
        if (!access.userPassword.empty()) set(CURLOPT_USERPWD, access.userPassword.c_str());
        if (access.pathAsIs) set(CURLOPT_PATH_AS_IS, 1L);
        for (const std::string& header : access.headers) {
            curl_slist* more = Curl().slist_append(f.headers, header.c_str());
            if (more == nullptr) {
                code = CURLE_OUT_OF_MEMORY;
                break;
            }
            f.headers = more;
        }
        if (f.headers != nullptr) set(CURLOPT_HTTPHEADER, f.headers);
        if (code != CURLE_OK) {
            const std::string why = Curl().easy_strerror(code);
            Clean(f);
            return why;
        }
        const CURLMcode added = Curl().multi_add_handle(multi_, f.easy);
        if (added != CURLM_OK) {
            Clean(f);
            return Curl().multi_strerror(added);
        }
        const std::lock_guard lock(mutex_);
        inFlight_.push_back(fetch);
        return {};
    }

    static void Clean(WebFetch& fetch) {
        Curl().easy_cleanup(fetch.easy);
        fetch.easy = nullptr;
        Curl().slist_free_all(fetch.headers);
        fetch.headers = nullptr;
    }

    // The answer's status and headers, looked at before its first bytes are
    // taken (or once it ended, where it had none).
    static void Check(WebFetch& fetch) {
        fetch.checked = true;
        RangeAnswerHeaders headers;
        Curl().easy_getinfo(fetch.easy, CURLINFO_RESPONSE_CODE, &headers.status);
        curl_header* range = nullptr;
        if (Curl().easy_header(fetch.easy, "Content-Range", 0, CURLH_HEADER, -1, &range) == CURLHE_OK) {
            headers.contentRange = range->value;
        }
        curl_header* encoding = nullptr;
        if (Curl().easy_header(fetch.easy, "Content-Encoding", 0, CURLH_HEADER, -1, &encoding) == CURLHE_OK) {
            headers.contentEncoding = encoding->value;
        }
        curl_off_t length = -1;
        if (Curl().easy_getinfo(fetch.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            headers.contentLength = static_cast<std::uint64_t>(length);
        }
        fetch.answer = CheckRangeAnswer(headers, fetch.first, fetch.last);
    }

    // The body as it comes: a 206's bytes at their offsets, a whole file's
    // up to the head's end, where the transfer is stopped.
    static std::size_t Written(char* data, std::size_t size, std::size_t count, void* user) {
        WebFetch& fetch = *static_cast<WebFetch*>(user);
        const std::size_t bytes = size * count;
        if (!fetch.checked) Check(fetch);
        if (!fetch.answer.failure.empty()) return 0;
        if (fetch.answer.wholeFile) {
            if (fetch.received < kAnalysisBufferSize) {
                const std::size_t take = std::min<std::uint64_t>(bytes, kAnalysisBufferSize - fetch.received);
                std::memcpy(fetch.bytes.get() + fetch.received, data, take);
            }
            fetch.received += bytes;
            if (fetch.received < kAnalysisBufferSize) return bytes;
            fetch.enough = true;
            return 0;  // the rest of the file is not wanted
        }
        if (fetch.answer.atEnd) {
            // A 416's body is the server's words, none of the file: the
            // status says all, so the transfer ends here.
            fetch.enough = true;
            return 0;
        }
        const std::uint64_t expected = fetch.answer.bodyBytes.value_or(0);
        if (fetch.received + bytes > expected) {
            fetch.answer.failure = "the server sent more bytes than its Content-Range names";
            return 0;
        }
        std::memcpy(fetch.bytes.get() + fetch.first + fetch.received, data, bytes);
        fetch.received += bytes;
        return bytes;
    }

    // A transfer ended: its answer is given to whoever waits for it.
    void Finish(CURL* easy, CURLcode code) {
        WebFetch* f = nullptr;
        Curl().easy_getinfo(easy, CURLINFO_PRIVATE, &f);
        WebFetch& fetch = *f;
        std::string failure;
        if (code == CURLE_OK && !fetch.checked) Check(fetch);
        if (!fetch.answer.failure.empty()) {
            failure = fetch.answer.failure;
        } else if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && fetch.enough)) {
            failure = CurlWords(code, fetch.error);
        } else {
            failure = Take(fetch);
        }
        Curl().multi_remove_handle(multi_, easy);
        Clean(fetch);
        const std::lock_guard lock(mutex_);
        --added_;
        const auto found = std::find_if(inFlight_.begin(), inFlight_.end(),
                                        [&](const std::shared_ptr<WebFetch>& each) { return each.get() == f; });
        const std::shared_ptr<WebFetch> kept = *found;  // alive until answered
        inFlight_.erase(found);
        Answer(fetch, std::move(failure));
    }

    // What a complete answer gives the head; why it cannot be taken.
    static std::string Take(WebFetch& fetch) {
        const RangeAnswer& answer = fetch.answer;
        const std::size_t limit = kAnalysisBufferSize;
        // A size other than an earlier answer's is another file's: the head
        // would be made of two.
        if (fetch.fileSize && answer.fileSize && *fetch.fileSize != *answer.fileSize) {
            return "the file changed while it was read: it had " + std::to_string(*fetch.fileSize) +
                   " bytes, then " + std::to_string(*answer.fileSize);
        }
        if (answer.wholeFile) {
            if (answer.bodyBytes && fetch.received < std::min<std::uint64_t>(*answer.bodyBytes, limit)) {
                return "the server sent fewer bytes than its Content-Length says";
            }
            fetch.have = static_cast<std::size_t>(std::min<std::uint64_t>(fetch.received, limit));
            fetch.ended = !fetch.enough;
            fetch.fileSize = answer.fileSize ? answer.fileSize : fetch.ended ? std::optional(fetch.received) : std::nullopt;
            return {};
        }
        if (fetch.received != answer.bodyBytes.value_or(0)) {
            return "the server sent fewer bytes than its Content-Range names";
        }
        fetch.have = static_cast<std::size_t>(fetch.first + fetch.received);
        fetch.fileSize = answer.fileSize;
        fetch.ended = answer.atEnd || (answer.fileSize ? fetch.have >= *answer.fileSize : fetch.have <= fetch.last);
        return {};
    }

    // Under the lock.
    void Answer(WebFetch& fetch, std::string failure) {
        fetch.failure = std::move(failure);
        fetch.state = WebFetch::State::answered;
        fetch.answered.notify_all();
    }

    // Every request queued or in flight fails (the thread ends, or libcurl
    // cannot go on): nobody waits for what will not come.
    void FailAll(const std::string& why) {
        std::vector<std::shared_ptr<WebFetch>> inFlight;
        {
            const std::lock_guard lock(mutex_);
            inFlight.swap(inFlight_);
        }
        for (const auto& fetch : inFlight) {
            Curl().multi_remove_handle(multi_, fetch->easy);
            Clean(*fetch);
        }
        const std::lock_guard lock(mutex_);
        added_ -= inFlight.size();
        for (const auto& fetch : inFlight) Answer(*fetch, why);
        for (const auto& fetch : queue_) Answer(*fetch, why);
        queue_.clear();
    }

    const WebSettings settings_;
    std::thread thread_;
    CURLM* multi_ = nullptr;  // made and used on the thread; woken from any

    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    std::string startProblem_;
    bool stopping_ = false;
    std::deque<std::shared_ptr<WebFetch>> queue_;      // requests not yet added
    std::vector<std::shared_ptr<WebFetch>> inFlight_;  // added to the multi handle
    std::size_t added_ = 0;
    std::size_t answersHeld_ = 0;
};

WebReader::WebReader(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
WebReader::~WebReader() = default;

std::unique_ptr<WebReader> WebReader::Start(const WebSettings& settings, std::string& problem) {
    auto engine = std::make_unique<Engine>(settings);
    if (!engine->Start(problem)) return nullptr;
    return std::unique_ptr<WebReader>(new WebReader(std::move(engine)));
}

std::shared_ptr<WebFetch> WebReader::Fetch(WebItem item) { return engine_->Fetch(std::move(item)); }

namespace {

// The rest of the head, asked for as the walk reads on: what the first
// answer holds beyond the first block (a whole file's), then a request for
// the block the walk wants.
class FetchSource final : public HeadSource {
public:
    FetchSource(WebReader::Engine& engine, const std::shared_ptr<WebFetch>& fetch, std::size_t position,
                const std::function<void(bool)>& furtherWait)
        : engine_(engine), fetch_(fetch), furtherWait_(furtherWait), position_(position) {}

    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        WebFetch& fetch = *fetch_;
        size = std::min(size, kAnalysisBufferSize - std::min(position_, kAnalysisBufferSize));
        if (size == 0) return 0;
        if (position_ >= fetch.have) {
            if (fetch.ended) return 0;
            // Told before the wait and after it, also when the request
            // cannot be queued.
            struct Aside {
                const std::function<void(bool)>& told;
                explicit Aside(const std::function<void(bool)>& furtherWait) : told(furtherWait) {
                    if (told) told(true);
                }
                ~Aside() {
                    if (told) told(false);
                }
                Aside(const Aside&) = delete;
                Aside& operator=(const Aside&) = delete;
            } aside(furtherWait_);
            if (!engine_.AskMore(fetch_, position_, position_ + size - 1)) return std::nullopt;
            if (position_ >= fetch.have) return 0;
        }
        const std::size_t given = std::min(size, fetch.have - position_);
        std::memcpy(buffer, fetch.bytes.get() + position_, given);
        position_ += given;
        given_ += given;
        return given;
    }
    [[nodiscard]] std::string Problem() const override { return fetch_->failure; }
    [[nodiscard]] std::size_t Given() const { return given_; }

private:
    WebReader::Engine& engine_;
    std::shared_ptr<WebFetch> fetch_;
    const std::function<void(bool)>& furtherWait_;
    std::size_t position_;
    std::size_t given_ = 0;
};

}  // namespace

WebHead::WebHead(WebReader& reader, std::shared_ptr<WebFetch> fetch, std::span<char, kAnalysisBufferSize> head,
                 const std::function<void()>& beforeWait, std::function<void(bool)> furtherWait)
    : reader_(reader), fetch_(std::move(fetch)), furtherWait_(std::move(furtherWait)), start_{head} {
    waited_ = reader_.engine_->Wait(*fetch_, beforeWait);
    if (!fetch_->failure.empty()) return;
    start_.loaded = std::min(fetch_->have, kFirstReadSize);
    std::memcpy(head.data(), fetch_->bytes.get(), start_.loaded);
    start_.ended = fetch_->ended && start_.loaded == fetch_->have;
}

WebHead::~WebHead() { reader_.engine_->GiveBack(*fetch_); }

AnalysisResult WebHead::Analyse(bool describeStreams) {
    if (!fetch_->failure.empty()) return files::CantOpen(fetch_->failure);
    FetchSource source(*reader_.engine_, fetch_, start_.loaded, furtherWait_);
    AnalysisResult result = AnalyseHead(source, start_, kFirstReadSize, describeStreams);
    const std::uint64_t read = start_.loaded + source.Given();
    if (fetch_->fileSize && read <= *fetch_->fileSize) result.fileSize = fetch_->fileSize;
    return result;
}

}  // namespace vellorin::sources

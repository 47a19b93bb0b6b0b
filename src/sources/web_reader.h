// Heads of files on web servers, read by range requests through libcurl's
// multi interface: one thread of its own runs every transfer of the run, many
// at once on reused connections (HTTP/2 streams where the server offers
// them); the threads that analyse ask it for a file's bytes and wait.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "analysis/avi_header_walk.h"
#include "sources/head.h"
#include "sources/web_item.h"

namespace vellorin::sources {

struct WebSettings {
    long connectTimeout = 10;  // seconds to connect, each connection
    long maxTime = 30;         // seconds, each transfer
    std::string caFile;        // the certificates TLS is verified against; empty: the system's
    std::size_t connections = 64;  // sockets open at once, in all
    // Answers held at once, kAnalysisBufferSize bytes each at most: a file's
    // request waits for one to be given back.
    std::size_t answers = 512;
};

class WebReader;
struct WebFetch;  // one file's requests and their answers

// A file's head, its first request started by WebReader::Fetch: waits for the
// answer, then walks the head, asking for more only when the walk needs it.
class WebHead final : public Head {
public:
    WebHead(WebReader& reader, std::shared_ptr<WebFetch> fetch, std::span<char, kAnalysisBufferSize> head,
            const std::function<void()>& beforeWait = {});
    ~WebHead() override;
    WebHead(const WebHead&) = delete;
    WebHead& operator=(const WebHead&) = delete;

    [[nodiscard]] bool Waited() const override { return waited_; }
    [[nodiscard]] AnalysisResult Analyse(bool describeStreams) override;

private:
    WebReader& reader_;
    std::shared_ptr<WebFetch> fetch_;
    HeadStart start_;
    bool waited_ = false;
};

class WebReader {
public:
    // Starts the transfers' thread (and libcurl, once a process); nothing,
    // and why, when it cannot be had.
    [[nodiscard]] static std::unique_ptr<WebReader> Start(const WebSettings& settings, std::string& problem);
    // Ends every transfer still running and the thread.
    ~WebReader();
    WebReader(const WebReader&) = delete;
    WebReader& operator=(const WebReader&) = delete;

    // Asks for the first kFirstReadSize bytes of the item's file: the request
    // goes out now, or once an answer is given back where too many are held.
    [[nodiscard]] std::shared_ptr<WebFetch> Fetch(WebItem item);

    class Engine;

private:
    explicit WebReader(std::unique_ptr<Engine> engine);
    friend class WebHead;
    std::unique_ptr<Engine> engine_;
};

}  // namespace vellorin::sources

// The progress line of a long scan, on a terminal only.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>

namespace vellorin::cli {

class Progress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Shows nothing unless enabled (standard error is a terminal), and nothing
    // before kShowAfter files: a short run stays quiet.
    static constexpr long long kShowAfter = 300;

    Progress(std::ostream& err, bool enabled, Clock clock = &std::chrono::steady_clock::now);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One more file done; redraws the line at most a few times a second.
    void FileDone();
    // Takes the line away, before other output and at the end.
    void Clear();

private:
    std::ostream& err_;
    bool enabled_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_{};
    long long files_ = 0;
    bool shown_ = false;
    bool drawnOnce_ = false;
};

// Whether standard error goes to a terminal.
[[nodiscard]] bool StandardErrorIsTerminal();

}  // namespace vellorin::cli

// The progress line of a long scan, on a terminal only.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>

namespace vellorin::cli {

class Progress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Shows nothing unless enabled (standard error is a terminal that is not
    // "dumb"), and nothing before kShowAfter of work: a short run stays quiet.
    static constexpr std::chrono::milliseconds kShowAfter{500};

    Progress(std::ostream& err, bool enabled, Clock clock = &std::chrono::steady_clock::now);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One more file done; redraws the line at most a few times a second.
    void FileDone();
    // Nothing done for a while (a read waits on the device): the line is
    // drawn as it stands, so that a slow scan shows that it is under way.
    void Waiting();
    // Takes the line away, before other output and at the end.
    void Clear();

private:
    void Draw();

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

// Whether a terminal may show the progress line: not where TERM says it
// cannot move its cursor ("dumb").
[[nodiscard]] bool TerminalTakesProgress(bool isTerminal);

}  // namespace vellorin::cli

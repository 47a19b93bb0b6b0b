/*
 * Keeps a one-line count of files done and files per second on the error stream. FileDone counts
 * and then draws, while Waiting only draws. Draw writes nothing when disabled, before kShowAfter
 * from construction, or within 250 ms of its last line. Clear, also run on destruction, erases
 * only a line that was drawn.
 */
#include "cli/progress.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vellorin::cli {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

}  // namespace

Progress::Progress(std::ostream& err, bool enabled, Clock clock)
    : err_(err), enabled_(enabled), clock_(std::move(clock)), start_(clock_()) {}

Progress::~Progress() { Clear(); }

void Progress::FileDone() {
    ++files_;
    Draw();
}

void Progress::Waiting() { Draw(); }

void Progress::Draw() {
    if (!enabled_) return;
    const auto now = clock_();
    if (now - start_ < kShowAfter) return;
    if (drawnOnce_ && now - lastDrawn_ < kRedrawEvery) return;
    drawnOnce_ = true;
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const long long rate = seconds > 0 ? static_cast<long long>(static_cast<double>(files_) / seconds) : 0;
    // The carriage return and erase-to-end-of-line make each new line overwrite the one before it.
    err_ << "\r\x1b[K" << files_ << " files, " << rate << " files/s" << std::flush;
    shown_ = true;
}

void Progress::Clear() {
    if (!shown_) return;
    err_ << "\r\x1b[K" << std::flush;
    shown_ = false;
}

bool TerminalTakesProgress(bool isTerminal) {
    const char* term = std::getenv("TERM");
    // An unset TERM does not hold the line back.
    return isTerminal && !(term != nullptr && std::string_view(term) == "dumb");
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace vellorin::cli

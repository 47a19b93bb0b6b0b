/*
 * Drives Progress with a clock the test moves by hand, so every draw and every rate is checked
 * against exact times. A disabled Progress writes nothing, and an enabled one stays quiet until
 * half a second has passed. After that it throttles redraws, draws again on Waiting and erases on
 * Clear.
 */
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

namespace vellorin::cli {
namespace {

TEST(Progress, ShowsOnATerminalOnlyAndOnlyForLongScans) {
    auto now = std::chrono::steady_clock::time_point{};
    const auto clock = [&now] { return now; };
    std::ostringstream quiet;
    {
        Progress progress(quiet, false, clock);
        for (int i = 0; i < 1000; ++i) {
            now += std::chrono::milliseconds(10);
            progress.FileDone();
        }
    }
    EXPECT_EQ(quiet.str(), "");

    std::ostringstream terminal;
    now = {};
    Progress progress(terminal, true, clock);
    for (int i = 1; i < 250; ++i) {
        now += std::chrono::milliseconds(2);
        progress.FileDone();
    }
    EXPECT_EQ(terminal.str(), "") << "a short scan stays quiet";
    now += std::chrono::milliseconds(2);
    progress.FileDone();
    EXPECT_EQ(terminal.str(), "\r\x1b[K250 files, 500 files/s") << "after half a second of work";
    progress.FileDone();  // too soon to draw again
    EXPECT_EQ(terminal.str(), "\r\x1b[K250 files, 500 files/s");
    now += std::chrono::milliseconds(400);
    progress.Waiting();  // a read that waits: the line comes again, with what is done
    // 251 files at 900 ms make 278.9 files per second, shown truncated as 278; 400 ms since the
    // last line is past the 250 ms throttle.
    EXPECT_EQ(terminal.str(), "\r\x1b[K250 files, 500 files/s\r\x1b[K251 files, 278 files/s");
    progress.Clear();
    EXPECT_EQ(terminal.str(), "\r\x1b[K250 files, 500 files/s\r\x1b[K251 files, 278 files/s\r\x1b[K");
}

}  // namespace
}  // namespace vellorin::cli

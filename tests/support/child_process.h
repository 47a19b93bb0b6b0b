// Runs part of a test in a child process: for what must not be done in the
// test process itself (dropping root) and for what might never return (a
// read that waits for ever). POSIX only.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellorin::testing {

// Runs body in a child and returns what it returned; nothing when the child
// did not finish within the limit (it is killed) or did not end normally.
inline std::optional<std::string> RunInChild(const std::function<std::string()>& body,
                                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(fds[0]);
        const std::string report = body();
        for (std::size_t done = 0; done < report.size();) {
            const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool finished = false;
    std::string report;
    // Read while waiting, so that a long report cannot fill the pipe and stall the child.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) {
            report.append(buffer, static_cast<std::size_t>(got));
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            finished = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!finished) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return report;
}

}  // namespace vellorin::testing

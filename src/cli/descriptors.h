// The files and folders a run holds open at once, so that one that cannot be
// opened for want of descriptors is not reported as a failure of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vellorin::cli {

// With many reads in flight a small limit of open descriptors (ulimit -n) is
// reached by the run itself: an open that fails so is tried again once
// another open file of the run is closed, and reported only when the run
// holds nothing it could wait for.
class HeldOpen {
public:
    // Counts a file opened (or about to be) until its Release.
    void Hold() { held_.fetch_add(1); }
    void Release() {
        held_.fetch_sub(1);
        released_.fetch_add(1);
        if (waiting_.load() > 0) {
            const std::lock_guard lock(mutex_);
            releasedOrFree_.notify_all();
        }
    }

    // Runs tryOpen(), which says whether it failed for want of descriptors,
    // again each time another of the run's open files is closed, until it
    // does not fail so or nothing else is held to wait for (the caller
    // itself holds `own`): then the shortage is not the run's, and the
    // caller reports it.
    template <typename TryOpen>
    void Open(TryOpen tryOpen, unsigned own) {
        for (;;) {
            const std::uint64_t since = released_.load();
            if (!tryOpen() || !WaitForRelease(since, own)) return;
        }
    }

private:
    // Waits until a release after `since`; false when there is none to wait for.
    [[nodiscard]] bool WaitForRelease(std::uint64_t since, unsigned own) {
        std::unique_lock lock(mutex_);
        waiting_.fetch_add(1);
        releasedOrFree_.wait(lock, [&] { return released_.load() != since || held_.load() <= own; });
        waiting_.fetch_sub(1);
        return released_.load() != since;
    }

    std::atomic<unsigned> held_{0};
    std::atomic<std::uint64_t> released_{0};
    std::atomic<unsigned> waiting_{0};
    std::mutex mutex_;
    std::condition_variable releasedOrFree_;
};

// Holds one count of a HeldOpen for a scope.
class HeldOpenScope {
public:
    explicit HeldOpenScope(HeldOpen& held) : held_(held) { held_.Hold(); }
    ~HeldOpenScope() { held_.Release(); }
    HeldOpenScope(const HeldOpenScope&) = delete;
    HeldOpenScope& operator=(const HeldOpenScope&) = delete;

private:
    HeldOpen& held_;
};

}  // namespace vellorin::cli

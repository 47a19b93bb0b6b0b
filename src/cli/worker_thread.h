// A reading thread: joined by its owner as a std::jthread is, but with a
// stack of the size asked for. Each thread of the default size reserves
// megabytes of address space, which a small address-space limit (ulimit -v)
// runs out of after a few threads. Its body learns when to end from what it
// works for (the pipeline's own stop, under its lock): the stop token of the
// Windows build's runtime waits on atomics in a way seen to lose wake-ups.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace vellorin::cli {

class WorkerThread {
public:
    using Body = std::function<void()>;

    // Starts body on a new thread with a stack of stackSize bytes (at least
    // what the system requires). Throws std::system_error when the system
    // will not start it and std::bad_alloc when memory runs out; body must
    // not throw.
    WorkerThread(std::size_t stackSize, Body body);
    // Waits for the body to end.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    struct Start;  // what the new thread is handed

private:
    std::unique_ptr<Start> start_;
    void* thread_ = nullptr;  // the platform's handle of the thread
};

// The stack of a reading thread: the head being analysed (32 KiB) and the
// walk's frames, with room to spare. A sanitizer's frames are larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kWorkerStack = std::size_t{1} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr std::size_t kWorkerStack = std::size_t{1} << 20;
#else
inline constexpr std::size_t kWorkerStack = std::size_t{256} << 10;
#endif
#else
inline constexpr std::size_t kWorkerStack = std::size_t{256} << 10;
#endif

}  // namespace vellorin::cli

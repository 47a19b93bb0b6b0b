#include "cli/worker_thread.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <process.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace vellorin::cli {

struct WorkerThread::Start {
    Body body;
};

namespace {

unsigned __stdcall Run(void* start) {
    auto* s = static_cast<WorkerThread::Start*>(start);
    s->body();
    return 0;
}

}  // namespace

WorkerThread::WorkerThread(std::size_t stackSize, Body body)
    : start_(std::make_unique<Start>(Start{std::move(body)})) {
    // The size is what the thread reserves, not what it commits at once:
    // without the flag Windows reserves the image's default (megabytes).
    const std::uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(stackSize), Run, start_.get(),
                                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) throw std::system_error(errno, std::generic_category(), "_beginthreadex");
    thread_ = reinterpret_cast<void*>(thread);
}

WorkerThread::~WorkerThread() {
    if (thread_ != nullptr) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
}

}  // namespace vellorin::cli

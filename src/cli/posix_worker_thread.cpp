#include "cli/worker_thread.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

namespace vellorin::cli {

// The stack is the thread's own mapping, unmapped when the thread is joined:
// the C library keeps the stacks it made for threads that ended (tens of
// MiB) for later threads, which under an address-space limit would hold
// what the thread gave back.
struct WorkerThread::Start {
    Body body;
    pthread_t thread{};
    void* mapping = MAP_FAILED;
    std::size_t mappingSize = 0;
};

namespace {

void* Run(void* start) {
    auto* s = static_cast<WorkerThread::Start*>(start);
    s->body();
    return nullptr;
}

}  // namespace

WorkerThread::WorkerThread(std::size_t stackSize, Body body)
    : start_(std::make_unique<Start>(Start{std::move(body)})) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t stack = (std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN) + page - 1) / page * page;
    // A guard page below the stack, as the C library's own stacks have.
    void* mapping = ::mmap(nullptr, stack + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
    char* base = static_cast<char*>(mapping) + page;
    if (::mprotect(base, stack, PROT_READ | PROT_WRITE) != 0) {
        const int error = errno;
        ::munmap(mapping, stack + page);
        throw std::system_error(error, std::generic_category(), "mprotect");
    }
    start_->mapping = mapping;
    start_->mappingSize = stack + page;
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstack(&attributes, base, stack);
        if (error == 0) error = pthread_create(&start_->thread, &attributes, Run, start_.get());
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        ::munmap(mapping, stack + page);
        throw std::system_error(error, std::generic_category(), "pthread_create");
    }
    thread_ = &start_->thread;
}

WorkerThread::~WorkerThread() {
    if (thread_ == nullptr) return;
    pthread_join(start_->thread, nullptr);
    ::munmap(start_->mapping, start_->mappingSize);
}

}  // namespace vellorin::cli

#include "cli/worker_thread.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <system_error>
#include <utility>

namespace vellorin::cli {

struct WorkerThread::Start {
    Body body;
    pthread_t thread{};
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
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_attr_init");
    }
    int error = pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN));
    if (error == 0) error = pthread_create(&start_->thread, &attributes, Run, start_.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
    thread_ = &start_->thread;
}

WorkerThread::~WorkerThread() {
    if (thread_ != nullptr) pthread_join(start_->thread, nullptr);
}

}  // namespace vellorin::cli

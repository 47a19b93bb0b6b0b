// Work on many items on a few threads, handed back in the order given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vellorin::cli {

// Runs `work` on each item and gives the items to `done` on the adding
// thread, strictly in the order they were added. Items are gathered into
// batches of `batch`; a full batch is worked on by the adding thread and
// threads - 1 helpers together, then handed back in order. So at most one
// batch waits at a time, memory stays flat however many items come, and the
// threads meet once a batch rather than once an item. With one thread each
// item is worked on and handed back as it is added.
//
// A helper that cannot be started is done without: the work is the same with
// fewer threads, down to the adding thread alone. An exception thrown by
// `work` on a helper (running out of memory) comes out of Add or Finish on
// the adding thread.
template <typename Item>
class OrderedWork {
public:
    using Work = std::function<void(Item&)>;
    using Done = std::function<void(Item&)>;

    OrderedWork(unsigned threads, std::size_t batch, Work work, Done done)
        : work_(std::move(work)), done_(std::move(done)), batchSize_(batch > 0 ? batch : 1) {
        batch_.reserve(batchSize_);
        for (unsigned i = 1; i < threads; ++i) {
            try {
                helpers_.emplace_back([this] { Help(); });
            } catch (const std::system_error&) {
                break;  // no more threads to be had
            }
        }
    }
    ~OrderedWork() { StopHelpers(); }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // An item to work on, or (needsWork false) one that only keeps its place.
    void Add(Item item, bool needsWork = true) {
        if (helpers_.empty()) {
            if (needsWork) work_(item);
            done_(item);
            return;
        }
        batch_.push_back(Entry{std::move(item), needsWork});
        if (batch_.size() == batchSize_) RunBatch();
    }

    // Hands back every item still waiting, then ends the helpers.
    void Finish() {
        RunBatch();
        StopHelpers();
    }

private:
    struct Entry {
        Item item;
        bool needsWork;
    };

    void RunBatch() {
        if (batch_.empty()) return;
        if (!helpers_.empty()) {
            {
                std::lock_guard lock(mutex_);
                next_ = 0;
                count_ = batch_.size();
                left_ = batch_.size();
                ++generation_;
            }
            started_.notify_all();
            WorkOnBatch();
            std::unique_lock lock(mutex_);
            finished_.wait(lock, [&] { return left_ == 0; });
            // Late helpers find nothing more to take.
            count_ = 0;
            if (failure_) {
                std::exception_ptr failure = std::exchange(failure_, nullptr);
                lock.unlock();
                batch_.clear();
                std::rethrow_exception(failure);
            }
        }
        for (Entry& entry : batch_) done_(entry.item);
        batch_.clear();
    }

    // Takes items of the batch by their place until none is left. Places are
    // taken under the lock, which also hands each item to the thread that
    // works on it and back.
    void WorkOnBatch() {
        for (;;) {
            std::size_t i = 0;
            {
                std::lock_guard lock(mutex_);
                if (next_ >= count_) return;
                i = next_++;
            }
            std::exception_ptr failure;
            if (batch_[i].needsWork) {
                try {
                    work_(batch_[i].item);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            std::lock_guard lock(mutex_);
            if (failure && !failure_) failure_ = failure;
            if (--left_ == 0) finished_.notify_all();
        }
    }

    void Help() {
        std::size_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                started_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) return;
                seen = generation_;
            }
            WorkOnBatch();
        }
    }

    void StopHelpers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        started_.notify_all();
        for (auto& helper : helpers_) helper.join();
        helpers_.clear();
    }

    Work work_;
    Done done_;
    std::size_t batchSize_;
    std::vector<Entry> batch_;
    // Guarded by mutex_.
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    std::size_t left_ = 0;
    std::size_t generation_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    std::vector<std::thread> helpers_;
};

}  // namespace vellorin::cli

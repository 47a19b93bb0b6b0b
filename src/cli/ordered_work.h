// Work on many items on a few threads, handed back in the order given.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vellorin::cli {

// Runs `work` on each item and gives the items to `done` on the adding
// thread, strictly in the order they were added. Items are gathered into
// batches of `batch`; a full batch is worked on by the adding thread and
// threads - 1 helpers together, then handed back in order. So at most one
// batch waits at a time, memory stays flat however many items come, and the
// threads meet once a batch rather than once an item. With one thread each
// item is worked on and handed back as it is added.
template <typename Item>
class OrderedWork {
public:
    using Work = std::function<void(Item&)>;
    using Done = std::function<void(Item&)>;

    OrderedWork(unsigned threads, std::size_t batch, Work work, Done done)
        : work_(std::move(work)), done_(std::move(done)), batchSize_(batch > 0 ? batch : 1) {
        for (unsigned i = 1; i < threads; ++i) helpers_.emplace_back([this] { Help(); });
        batch_.reserve(batchSize_);
    }
    ~OrderedWork() { Finish(); }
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
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        started_.notify_all();
        for (auto& helper : helpers_) helper.join();
        helpers_.clear();
    }

private:
    struct Entry {
        Item item;
        bool needsWork;
    };

    void RunBatch() {
        if (batch_.empty()) return;
        if (!helpers_.empty()) {
            next_.store(0);
            left_.store(batch_.size());
            {
                std::lock_guard lock(mutex_);
                ++generation_;
            }
            started_.notify_all();
            WorkOnBatch();
            std::unique_lock lock(mutex_);
            finished_.wait(lock, [&] { return left_.load() == 0; });
        }
        for (Entry& entry : batch_) done_(entry.item);
        batch_.clear();
    }

    // Takes items of the batch by their place until none is left.
    void WorkOnBatch() {
        for (std::size_t i = next_.fetch_add(1); i < batch_.size(); i = next_.fetch_add(1)) {
            if (batch_[i].needsWork) work_(batch_[i].item);
            if (left_.fetch_sub(1) == 1) {
                std::lock_guard lock(mutex_);
                finished_.notify_all();
            }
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

    Work work_;
    Done done_;
    std::size_t batchSize_;
    std::vector<Entry> batch_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> left_{0};
    std::size_t generation_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    std::vector<std::thread> helpers_;
};

}  // namespace vellorin::cli

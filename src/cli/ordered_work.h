// Work on many items on a few threads, handed back in the order given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vellorin::cli {

// Runs `work` on each item on worker threads and gives the items to `done`
// on the adding thread, strictly in the order they were added. At most
// `window` items wait at a time: adding to a full window first hands back the
// oldest, so memory stays flat however many items come. With no worker
// threads, each item is worked on and handed back as it is added.
template <typename Item>
class OrderedWork {
public:
    using Work = std::function<void(Item&)>;
    using Done = std::function<void(Item&)>;

    OrderedWork(unsigned threads, std::size_t window, Work work, Done done)
        : work_(std::move(work)), done_(std::move(done)), slots_(window > 0 ? window : 1) {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Worker(); });
    }
    ~OrderedWork() { Finish(); }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // An item to work on, or (needsWork false) one that only keeps its place.
    void Add(Item item, bool needsWork = true) {
        if (threads_.empty()) {
            if (needsWork) work_(item);
            done_(item);
            return;
        }
        std::unique_lock lock(mutex_);
        while (added_ - handedBack_ == slots_.size()) HandBackOldest(lock);
        slots_[added_ % slots_.size()] = Slot{std::move(item), !needsWork};
        ++added_;
        workReady_.notify_one();
        while (handedBack_ < added_ && slots_[handedBack_ % slots_.size()].finished) HandBackOldest(lock);
    }

    // Hands back every item still waiting, then ends the threads.
    void Finish() {
        {
            std::unique_lock lock(mutex_);
            while (handedBack_ < added_) HandBackOldest(lock);
            stopping_ = true;
        }
        workReady_.notify_all();
        for (auto& thread : threads_) thread.join();
        threads_.clear();
    }

private:
    struct Slot {
        Item item{};
        bool finished = false;
    };

    void HandBackOldest(std::unique_lock<std::mutex>& lock) {
        Slot& slot = slots_[handedBack_ % slots_.size()];
        finishedOne_.wait(lock, [&] { return slot.finished; });
        lock.unlock();
        done_(slot.item);
        lock.lock();
        ++handedBack_;
    }

    void Worker() {
        std::unique_lock lock(mutex_);
        for (;;) {
            workReady_.wait(lock, [&] { return stopping_ || claimed_ < added_; });
            if (claimed_ == added_) return;
            Slot& slot = slots_[claimed_++ % slots_.size()];
            if (slot.finished) continue;
            lock.unlock();
            work_(slot.item);
            lock.lock();
            slot.finished = true;
            finishedOne_.notify_all();
        }
    }

    Work work_;
    Done done_;
    std::vector<Slot> slots_;
    std::size_t added_ = 0;
    std::size_t claimed_ = 0;
    std::size_t handedBack_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable finishedOne_;
    std::vector<std::thread> threads_;
};

}  // namespace vellorin::cli

// Work on many items on many threads, handed back in the order given.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vellorin::cli {

// Runs `work` on each item on worker threads and gives the items to `done`
// on the adding thread, strictly in the order they were added. It is a
// pipeline, not a series of batches: while the workers take the items in
// turn, the adding thread goes on adding (listing folders) and hands back
// each item as soon as it and every item before it are done. At most
// `window` items are between added and handed back: when the window is
// full, adding waits for the oldest quarter of it. So memory stays flat
// however many items come, and a slow item (a read from a sleeping disk)
// holds back only the output, never the other items' work.
//
// Workers are started as they are wanted, up to `workers`, and only
// `running` of them work at a time (the cores the work may use) unless items
// wait on a device: `work` returns true for an item that waited (its bytes
// were not in memory), and while workers wait so, each item nobody has
// taken gets a worker of its own, up to all of them. So a warm cache is read
// by as many threads as there are cores, which seldom meet, and a cold disk
// gets as many reads in flight as there are workers.
//
// Each item keeps its slot of the window for the whole run: Fill writes an
// item over the one its slot held before, so strings in an item keep their
// storage from one item to the next.
//
// With no workers each item is worked on and handed back as it is added, on
// the adding thread. A worker that cannot be started is done without: the
// work is the same with fewer threads, down to the adding thread alone. An
// exception thrown by `work` (running out of memory) comes out of Fill, Add
// or Finish on the adding thread, in the item's turn: no item after it is
// handed back.
template <typename Item>
class OrderedWork {
public:
    using Work = std::function<bool(Item&)>;  // true: the item waited on a device
    using Done = std::function<void(Item&)>;

    OrderedWork(unsigned workers, unsigned running, std::size_t window, Work work, Done done)
        : work_(std::move(work)), done_(std::move(done)), running_(std::max(running, 1U)), mostWorkers_(workers) {
        if (workers == 0) return;
        slots_.resize(std::max<std::size_t>(window, 1));
        workers_.reserve(workers);  // a worker may start another: no growing then
        const std::lock_guard lock(mutex_);
        pipelined_ = StartWorker();
        if (!pipelined_) slots_.clear();
    }
    ~OrderedWork() { StopWorkers(); }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // An item to work on, or (needsWork false) one that only keeps its place.
    void Add(Item item, bool needsWork = true) {
        Fill([&item](Item& slot) { slot = std::move(item); }, needsWork);
    }

    // The same, with the item written in place by fill(Item&).
    template <typename Filler>
    void Fill(Filler&& fill, bool needsWork = true) {
        if (!pipelined_) {
            fill(inline_);
            if (needsWork) work_(inline_);
            done_(inline_);
            return;
        }
        // Only this thread changes added_ and handed_, so it reads them
        // without the lock; no worker looks at a slot between its hand-back
        // and its adding.
        if (added_ - handed_ == slots_.size()) {
            std::unique_lock lock(mutex_);
            HandBack(lock, true);
        }
        Slot& slot = slots_[added_ % slots_.size()];
        fill(slot.item);
        std::unique_lock lock(mutex_);
        slot.state = needsWork ? State::waiting : State::done;
        ++added_;
        if (needsWork) Spread();
        // Whatever is done already goes out now, not when the window fills.
        HandBack(lock, false);
    }

    // Hands back every item still waiting, then ends the workers.
    void Finish() {
        if (pipelined_) {
            std::unique_lock lock(mutex_);
            while (handed_ < added_) HandBack(lock, true);
        }
        StopWorkers();
    }

private:
    enum class State { waiting, working, done, failed };
    struct Slot {
        Item item{};
        State state = State::done;
        std::exception_ptr failure;
    };

    // Starts one more worker, unless the system has no more threads to give:
    // then the work goes on with those there are. Under the lock.
    bool StartWorker() {
        try {
            workers_.emplace_back([this] { Help(); });
        } catch (const std::system_error&) {
            mostWorkers_ = workers_.size();
            return false;
        }
        return true;
    }

    // Wakes or starts workers for the items nobody has taken, while they are
    // wanted: when fewer than `running` workers are at work, or when the
    // workers at work that do not wait on a device are fewer than those
    // items. On a warm cache the workers at work take the next items
    // themselves, and a wake-up per item would cost more than the item.
    // Under the lock.
    void Spread() {
        for (;;) {
            if (stopping_) return;
            const std::size_t atWork = workers_.size() - idle_;
            const std::size_t untaken = added_ - std::max(taken_, handed_);
            const bool wanted =
                untaken > 0 && (atWork < running_ || (waitingOnDevice_ > 0 && untaken > atWork - waitingOnDevice_));
            if (!wanted) return;
            if (idle_ > 0) {
                // The worker is at work from now on, not once it runs: the
                // next item must not wake another for the same reason.
                --idle_;
                ++wakeUps_;
                workAdded_.notify_one();
            } else if (workers_.size() >= mostWorkers_ || !StartWorker()) {
                return;
            }
        }
    }

    bool Finished(std::size_t index) const {
        const State state = slots_[index % slots_.size()].state;
        return state == State::done || state == State::failed;
    }

    // How many items from the head of the window on are done, up to a
    // failed one.
    std::size_t ReadyAtHead() const {
        std::size_t ready = 0;
        while (handed_ + ready < added_ && slots_[(handed_ + ready) % slots_.size()].state == State::done) ++ready;
        return ready;
    }

    // Hands back the done items at the head of the window, in order; with
    // wait, first waits until a quarter of the window (or all that was added)
    // is done, so that the adding thread then adds that many at once rather
    // than waking for every item. Called and returns with the lock held;
    // `done` runs without it.
    void HandBack(std::unique_lock<std::mutex>& lock, bool wait) {
        std::size_t ready = ReadyAtHead();
        if (wait) {
            const std::size_t wanted = std::min(added_ - handed_, std::max<std::size_t>(slots_.size() / 4, 1));
            while (ready < wanted && !Finished(handed_ + ready)) {
                waitingFor_ = handed_ + ready;
                ++waiting_;
                headDone_.wait(lock, [&] { return Finished(waitingFor_); });
                --waiting_;
                ready = ReadyAtHead();
            }
        }
        if (ready == 0 && handed_ < added_ && slots_[handed_ % slots_.size()].state == State::failed) {
            std::rethrow_exception(std::exchange(slots_[handed_ % slots_.size()].failure, nullptr));
        }
        if (ready == 0) return;
        const std::size_t first = handed_;
        lock.unlock();
        for (std::size_t i = first; i < first + ready; ++i) done_(slots_[i % slots_.size()].item);
        lock.lock();
        handed_ = first + ready;
    }

    // Takes the oldest items nobody has taken until the workers are
    // stopped: its share of them among the workers, at least one and at most
    // kMostTaken, so that on a warm cache the workers meet once a few items
    // rather than once an item, while reads that wait spread over all of
    // them. Items are taken under the lock, which also hands each item to the
    // thread that works on it and back.
    void Help() {
        static constexpr std::size_t kMostTaken = 16;  // bits of `ours`
        bool waited = false;  // the last items this worker took waited on a device
        std::unique_lock lock(mutex_);
        for (;;) {
            // Items handed back without work (notes) were never taken.
            taken_ = std::max(taken_, handed_);
            while (taken_ < added_ && slots_[taken_ % slots_.size()].state != State::waiting) ++taken_;
            if (taken_ == added_) {
                if (waited) --waitingOnDevice_;
                waited = false;
                if (stopping_) return;
                ++idle_;
                workAdded_.wait(lock, [&] { return wakeUps_ > 0 || stopping_; });
                if (wakeUps_ > 0) {
                    --wakeUps_;  // idle_ was counted down by the waker
                } else {
                    --idle_;
                }
                continue;
            }
            const std::size_t first = taken_;
            // Without waits, the share among the workers at work.
            const std::size_t sharers = waitingOnDevice_ > 0 ? workers_.size() : workers_.size() - idle_;
            const std::size_t share = (added_ - taken_) / std::max<std::size_t>(sharers, 1);
            const std::size_t end = first + std::clamp<std::size_t>(share, 1, kMostTaken);
            std::uint32_t ours = 0;  // bit i: item first + i is this worker's
            for (std::size_t i = first; i < end; ++i) {
                Slot& slot = slots_[i % slots_.size()];
                if (slot.state != State::waiting) continue;  // a note: nothing to do
                slot.state = State::working;
                ours |= 1U << (i - first);
            }
            taken_ = end;
            lock.unlock();
            bool waitedNow = false;
            for (std::size_t i = first; i < end; ++i) {
                if ((ours & (1U << (i - first))) == 0) continue;
                Slot& slot = slots_[i % slots_.size()];
                try {
                    waitedNow = work_(slot.item) || waitedNow;
                } catch (...) {
                    slot.failure = std::current_exception();
                }
            }
            lock.lock();
            bool waitedFor = false;
            for (std::size_t i = first; i < end; ++i) {
                if ((ours & (1U << (i - first))) == 0) continue;
                Slot& slot = slots_[i % slots_.size()];
                slot.state = slot.failure ? State::failed : State::done;
                waitedFor = waitedFor || i == waitingFor_;
            }
            if (waiting_ > 0 && waitedFor) headDone_.notify_one();
            if (waitedNow != waited) {
                waitedNow ? ++waitingOnDevice_ : --waitingOnDevice_;
                waited = waitedNow;
            }
            // Reads found waiting want more workers now, not at the next item
            // added: the adding thread may be waiting for the window.
            if (waited) Spread();
        }
    }

    void StopWorkers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // Items not taken yet are not worked on.
            taken_ = added_;
        }
        workAdded_.notify_all();
        // No worker is started once stopping_ is set.
        for (auto& worker : workers_) worker.join();
        workers_.clear();
    }

    Work work_;
    Done done_;
    const std::size_t running_;
    bool pipelined_ = false;  // there are workers: items go through the window
    Item inline_{};           // the item of a run without workers
    std::vector<Slot> slots_;
    // Guarded by mutex_. Counts of items since the start: added_ >= taken_
    // (taken by a worker, or passed over as needing no work) and added_ >=
    // handed_; only the adding thread changes added_ and handed_.
    std::size_t added_ = 0;
    std::size_t taken_ = 0;
    std::size_t handed_ = 0;
    std::vector<std::thread> workers_;  // started by the adding thread or a worker
    std::size_t mostWorkers_;
    std::size_t idle_ = 0;             // workers waiting for an item
    std::size_t wakeUps_ = 0;          // of them, woken and not yet running
    std::size_t waitingOnDevice_ = 0;  // workers at work whose last items waited on a device
    unsigned waiting_ = 0;             // the adding thread waits for item waitingFor_
    std::size_t waitingFor_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable workAdded_;
    std::condition_variable headDone_;
};

}  // namespace vellorin::cli

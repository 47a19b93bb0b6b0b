// The reading pipeline: items worked on by reading threads while the
// scanning thread goes on adding them, and handed back strictly in the order
// they were added.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "cli/budget.h"
#include "cli/worker_thread.h"

namespace vellorin::cli {

// Told by the work on an item when its read is done, before the rest of the
// work: the rule for another thread is applied, and the item waits for one of
// the turns to analyse. The turn is held until the work on the item ends.
class ReadDone {
public:
    virtual void operator()(bool waitedOnDevice) = 0;
    // The read is about to wait on the device: on the adding thread, what
    // it has to show goes out first (the pipeline's idle).
    virtual void BeforeWait() = 0;
    // The analysis waits on the device again (more of a head asked of a
    // server): its turn serves another item meanwhile, and the thread counts
    // as one whose read waited. AfterFurtherWait takes a turn back.
    virtual void BeforeFurtherWait() = 0;
    virtual void AfterFurtherWait() = 0;

protected:
    ~ReadDone() = default;
};

// The core, in one place:
//
// - A ring of `window` slots is the queue and the reorder buffer in one. The
//   adding thread fills the slot after the newest and hands back items from
//   the oldest as they are done; at most `window` items are between added and
//   handed back, so memory stays flat however many come. When the ring is
//   full the adding thread waits for a quarter of it, not for every item.
// - Reading threads take the oldest items nobody has taken (a share of them
//   while reads come from memory, one at a time while they wait on the
//   device), and run `work` on each.
// - One counting semaphore holds the turns to analyse (-j): an item's read
//   happens without one, its analysis within one. (A mutex and a condition
//   variable: std::counting_semaphore and std::stop_token of the Windows
//   build's runtime wait on atomics in a way seen to lose wake-ups.)
// - One rule starts threads (Spread): an item nobody has taken gets a
//   sleeping thread woken for it, else a new one, while fewer threads are
//   awake than may analyse at once (one more for each thread whose last read
//   waited on the device), and whenever a read has just waited (or is about
//   to, where the system says so first); never more than the plan's
//   threads. A thread whose own read came from memory goes back to sleep
//   while more are awake than that; one started or woken for an item takes
//   it first.
// - The adding thread never waits for an item nobody has taken: it works on
//   it itself. So every wait is for a thread that is running: the adding
//   thread waits for an item a thread is working on; a thread waits for a
//   turn that a thread analysing holds, or for an item to be added.
// - A thread that cannot start is done without; a thread whose work fails
//   (memory ran out) gives its items back and ends. The run goes on with
//   fewer threads, down to the adding thread alone, with the same results.
//   A failure on the adding thread itself comes out of Fill or Finish; where
//   the adding thread needs memory for something else (a folder's listing),
//   EndThreads gives it the threads' stacks.
//
// With no threads planned, each item is worked on and handed back as it is
// added, on the adding thread. An item keeps its slot for the whole run:
// fill writes over the item the slot held before, so strings in it keep
// their storage.
template <typename Item>
class Pipeline {
public:
    using Work = std::function<void(Item&, ReadDone&)>;
    using Done = std::function<void(Item&)>;
    // Called on the adding thread while it waits for an item longer than
    // kIdleAfter (again after each such spell): output written so far can
    // go out, a progress line be drawn.
    using Idle = std::function<void()>;
    static constexpr std::chrono::milliseconds kIdleAfter{200};

    Pipeline(const ReadingPlan& plan, std::size_t window, Work work, Done done, Idle idle = {})
        : work_(std::move(work)), done_(std::move(done)), idle_(std::move(idle)), turns_(std::max(plan.analysing, 1U)),
          analysing_(plan.analysing), mostThreads_(plan.threads) {
        if (mostThreads_ == 0) return;
        slots_.resize(std::max<std::size_t>(window, 1));
        threads_.reserve(mostThreads_);
    }
    ~Pipeline() { Stop(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Adds an item, written in place by fill(Item&); one that needs no work
    // (a note) only keeps its place in the order.
    template <typename Filler>
    void Fill(Filler&& fill, bool needsWork = true) {
        if (slots_.empty()) {
            fill(inline_);
            if (needsWork) WorkHere(inline_);
            done_(inline_);
            return;
        }
        // Only this thread changes added_ and handed_: it reads them without the lock.
        if (added_ - handed_ == slots_.size()) HandBack(slots_.size() / 4);
        Slot& slot = slots_[added_ % slots_.size()];
        fill(slot.item);
        std::unique_lock lock(mutex_);
        slot.state = needsWork ? State::waiting : State::done;
        ++added_;
        if (needsWork) Spread(false);
        // Whatever is done already goes out now, not when the ring is full,
        // within the same hold of the lock.
        GiveBack(lock, ReadyAtHead());
    }

    // Hands back every item added so far.
    void Drain() {
        if (!slots_.empty()) HandBack(added_ - handed_);
    }

    // Memory ran short elsewhere: every item is handed back and the threads
    // end, giving back their stacks; the run goes on with the adding thread
    // alone. False when no thread was there to end.
    bool EndThreads() {
        if (slots_.empty() || threads_.empty()) return false;
        Drain();
        Stop();  // and no thread starts from now on
        return true;
    }

    // Hands back every item still in the ring, then stops the threads.
    void Finish() {
        if (!slots_.empty()) HandBack(added_ - handed_);
        Stop();
    }

    // The reading threads started, and of them those awake (working or woken
    // for an item, not waiting for one): what a test looks at once the
    // threads have settled.
    [[nodiscard]] std::size_t Threads() {
        const std::lock_guard lock(mutex_);
        return running_;
    }
    [[nodiscard]] std::size_t AwakeThreads() {
        const std::lock_guard lock(mutex_);
        return Awake();
    }

private:
    enum class State { waiting, working, done };
    struct Slot {
        Item item{};
        State state = State::done;
    };
    static constexpr std::size_t kMostShare = 16;

    // The turns to analyse: a counting semaphore.
    class Turns {
    public:
        explicit Turns(unsigned count) : free_(count) {}
        void Take() {
            std::unique_lock lock(mutex_);
            freed_.wait(lock, [&] { return free_ > 0; });
            --free_;
        }
        void GiveBack() {
            {
                const std::lock_guard lock(mutex_);
                ++free_;
            }
            freed_.notify_one();
        }

    private:
        std::mutex mutex_;
        std::condition_variable freed_;
        unsigned free_;
    };

    Slot& SlotOf(std::size_t index) { return slots_[index % slots_.size()]; }

    // The oldest item nobody has taken, or added_. Under the lock.
    std::size_t NextUntaken() {
        next_ = std::max(next_, handed_);
        while (next_ < added_ && SlotOf(next_).state != State::waiting) ++next_;
        return next_;
    }

    // Threads not asleep (those woken count as awake). Under the lock.
    [[nodiscard]] std::size_t Awake() const { return running_ - (sleeping_ - woken_); }

    // How many threads may be awake: as many as may analyse at once, and one
    // more for each thread whose last read waited on the device. So the
    // threads follow the reads: a run from memory keeps as many as analyse,
    // and a few files that waited do not keep the others awake after them.
    // Under the lock.
    [[nodiscard]] std::size_t AwakeAllowed() const { return std::max<std::size_t>(analysing_, 1) + readsWaited_; }

    // The one rule for threads. Under the lock. Each read that waited on the
    // device brings one more, up to the plan's threads.
    void Spread(bool readWaited) {
        if (stopping_ || NextUntaken() == added_) return;
        if (!readWaited && Awake() >= AwakeAllowed()) return;
        if (sleeping_ > woken_) {
            ++woken_;
            workAdded_.notify_one();
            return;
        }
        if (running_ >= mostThreads_) return;
        try {
            threads_.push_back(std::make_unique<WorkerThread>(kWorkerStack, [this] { Serve(); }));
            ++running_;
        } catch (...) {
            // No more threads than those there are.
            mostThreads_ = running_;
        }
    }

    // The turn to analyse, taken when the read is done and given back with
    // the item. A read that waited may start another thread first.
    class Turn final : public ReadDone {
    public:
        // threadWaited: the reading thread's own mark that its last read
        // waited; none for the adding thread.
        Turn(Pipeline& pipeline, bool addingThread, bool* threadWaited = nullptr)
            : pipeline_(pipeline), addingThread_(addingThread), threadWaited_(threadWaited) {}
        ~Turn() {
            if (taken_) pipeline_.turns_.GiveBack();
        }
        void operator()(bool waitedOnDevice) override {
            waited_ = waitedOnDevice;
            if (waitedOnDevice && !spread_ && !pipeline_.slots_.empty()) {
                const std::lock_guard lock(pipeline_.mutex_);
                pipeline_.Spread(true);
            }
            pipeline_.turns_.Take();
            taken_ = true;
        }
        // Where the system says so before the read waits, the thread it
        // brings reads beside it meanwhile, not after; the thread counts as
        // one whose read waited from then on.
        void BeforeWait() override {
            if (addingThread_ && pipeline_.idle_) pipeline_.idle_();
            if (pipeline_.slots_.empty()) return;
            const std::lock_guard lock(pipeline_.mutex_);
            if (threadWaited_ != nullptr && !*threadWaited_) {
                *threadWaited_ = true;
                ++pipeline_.readsWaited_;
            }
            pipeline_.Spread(true);
            spread_ = true;
        }
        // While it waits the thread counts as one whose read waited, so the
        // thread woken for the next item stays awake.
        void BeforeFurtherWait() override {
            if (!taken_) return;
            pipeline_.turns_.GiveBack();
            taken_ = false;
            waited_ = true;
            if (!pipeline_.slots_.empty()) {
                const std::lock_guard lock(pipeline_.mutex_);
                ++pipeline_.readsWaited_;
                pipeline_.Spread(true);
            }
        }
        void AfterFurtherWait() override {
            if (taken_) return;
            if (!pipeline_.slots_.empty()) {
                const std::lock_guard lock(pipeline_.mutex_);
                --pipeline_.readsWaited_;
            }
            pipeline_.turns_.Take();
            taken_ = true;
        }
        [[nodiscard]] bool Waited() const { return waited_; }

    private:
        Pipeline& pipeline_;
        bool addingThread_;
        bool* threadWaited_;
        bool spread_ = false;  // the wait has brought its thread already
        bool taken_ = false;
        bool waited_ = false;
    };

    void WorkHere(Item& item) {
        Turn turn(*this, true);
        work_(item, turn);
    }

    // How many items from the oldest on are done. Under the lock.
    std::size_t ReadyAtHead() {
        std::size_t ready = 0;
        while (handed_ + ready < added_ && SlotOf(handed_ + ready).state == State::done) ++ready;
        return ready;
    }

    // Hands back the done items from the oldest on, in order, once at least
    // `wanted` of them are (or all there are): an item nobody has taken is
    // worked on here, one being worked on is waited for. A wait longer than
    // kIdleAfter hands back what is done so far and calls idle. `done` and
    // the work run without the lock.
    void HandBack(std::size_t wanted) {
        std::unique_lock lock(mutex_);
        for (;;) {
            const std::size_t ready = ReadyAtHead();
            if (ready >= wanted || handed_ + ready == added_) {
                GiveBack(lock, ready);
                return;
            }
            const std::size_t index = handed_ + ready;
            Slot& slot = SlotOf(index);
            if (slot.state == State::waiting) {
                // What is done goes out before a read here that may wait.
                slot.state = State::working;
                wanted -= std::min(wanted, ready);
                GiveBack(lock, ready);
                lock.unlock();
                try {
                    WorkHere(slot.item);  // a failure here is the run's
                } catch (...) {
                    // The item waits to be done again, by a thread or
                    // by this one as the run finishes what it found.
                    lock.lock();
                    slot.state = State::waiting;
                    next_ = std::min(next_, index);
                    throw;
                }
                lock.lock();
                slot.state = State::done;
                continue;
            }
            // Of the items wanted, the farthest one a thread is working on is
            // waited for, not each in turn: one wake-up a stretch of a
            // thread's items, not one an item.
            std::size_t last = index;
            for (std::size_t i = std::min(handed_ + wanted, added_); i-- > index + 1;) {
                if (SlotOf(i).state == State::working) {
                    last = i;
                    break;
                }
            }
            Slot& awaited = SlotOf(last);
            awaited_ = last;
            const bool changed = headChanged_.wait_for(lock, kIdleAfter, [&] { return awaited.state != State::working; });
            awaited_ = kNothing;
            if (changed) continue;
            // A long wait: what is done goes out now, not with the stretch.
            wanted -= std::min(wanted, ready);
            GiveBack(lock, ready);
            if (idle_) {
                lock.unlock();
                idle_();
                lock.lock();
            }
        }
    }

    // Hands back the `count` done items from the oldest on. Called and
    // returns with the lock held; `done` runs without it.
    void GiveBack(std::unique_lock<std::mutex>& lock, std::size_t count) {
        if (count == 0) return;
        const std::size_t first = handed_;
        lock.unlock();
        std::size_t i = first;
        try {
            for (; i < first + count; ++i) done_(SlotOf(i).item);
        } catch (...) {
            // Memory ran out: the item counts as handed back, as those
            // before it, so that none is shown twice.
            lock.lock();
            handed_ = i + 1;
            throw;
        }
        lock.lock();
        handed_ = first + count;
    }

    // A reading thread: takes the oldest items nobody has taken and works on
    // them, until the pipeline stops.
    void Serve() {
        bool waited = false;  // the last read of this thread waited on the device
        // Started or woken for an item and not yet worked on one: the thread
        // takes it before it may go back to sleep.
        bool fresh = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            // A thread a read that waited brought goes back to sleep once its
            // own read came from memory and enough others are awake.
            while (!stopping_ && (NextUntaken() == added_ || (!fresh && !waited && Awake() > AwakeAllowed()))) {
                ++sleeping_;
                workAdded_.wait(lock);
                --sleeping_;
                if (woken_ > 0) --woken_;
                fresh = true;
            }
            if (stopping_) return;
            // While reads come from memory a share of what waits, so that
            // threads meet once a few items; while they wait, one at a time,
            // so that every thread has a read in flight.
            const std::size_t first = NextUntaken();
            const std::size_t share = waited ? 1 : (added_ - first) / std::max<std::size_t>(running_, 1);
            const std::size_t end = first + std::clamp<std::size_t>(share, 1, kMostShare);
            std::size_t taken[kMostShare];
            std::size_t count = 0;
            for (std::size_t i = first; i < end && i < added_; ++i) {
                if (SlotOf(i).state != State::waiting) continue;  // a note
                SlotOf(i).state = State::working;
                taken[count++] = i;
            }
            next_ = end;
            // Each item is done as soon as its work is: a slow read later in
            // the share holds back no item before it.
            std::size_t worked = 0;
            bool failed = false;
            for (; worked < count; ++worked) {
                lock.unlock();
                bool readWaited = waited;
                try {
                    Turn turn(*this, false, &waited);
                    work_(SlotOf(taken[worked]).item, turn);
                    readWaited = turn.Waited();
                } catch (...) {
                    failed = true;  // memory ran out
                }
                lock.lock();
                if (readWaited != waited) {
                    waited = readWaited;
                    if (waited) {
                        ++readsWaited_;
                    } else {
                        --readsWaited_;
                    }
                }
                if (failed) break;
                SlotOf(taken[worked]).state = State::done;
                if (taken[worked] == awaited_) headChanged_.notify_one();
            }
            fresh = false;
            if (failed) {
                // What this thread has not finished goes back to the others,
                // and the thread ends.
                bool awaitedHere = false;
                for (std::size_t i = worked; i < count; ++i) {
                    SlotOf(taken[i]).state = State::waiting;
                    awaitedHere = awaitedHere || taken[i] == awaited_;
                }
                if (awaitedHere) headChanged_.notify_one();
                next_ = std::min(next_, taken[worked]);
                if (waited) --readsWaited_;
                --running_;
                mostThreads_ = std::min(mostThreads_, running_);
                Spread(false);
                return;
            }
        }
    }

    // Threads finish the items in hand and end; no thread starts from now on.
    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        workAdded_.notify_all();
        threads_.clear();  // joins each
    }

    static constexpr std::size_t kNothing = SIZE_MAX;

    Work work_;
    Done done_;
    Idle idle_;
    Turns turns_;
    const std::size_t analysing_;
    Item inline_{};  // the item of a run without threads
    std::vector<Slot> slots_;

    std::mutex mutex_;
    std::condition_variable workAdded_;    // threads wait for items to take
    std::condition_variable headChanged_;  // the adding thread waits for item awaited_
    // Counts since the start, guarded by the mutex: handed_ <= next_ <= added_
    // where next_ is the oldest item that may not be taken yet. Only the
    // adding thread changes added_ and handed_.
    std::size_t added_ = 0;
    std::size_t handed_ = 0;
    std::size_t next_ = 0;
    std::size_t awaited_ = kNothing;
    std::size_t mostThreads_;
    std::size_t running_ = 0;   // threads started and not ended
    std::size_t sleeping_ = 0;  // threads waiting for items
    std::size_t woken_ = 0;     // of them, woken for an item and not yet running
    std::size_t readsWaited_ = 0;  // threads whose last read waited on the device
    bool stopping_ = false;
    std::vector<std::unique_ptr<WorkerThread>> threads_;
};

}  // namespace vellorin::cli

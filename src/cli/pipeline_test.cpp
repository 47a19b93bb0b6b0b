#include "cli/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace vellorin::cli {
namespace {

// The most of a counter seen at once.
class HighWater {
public:
    void Enter() {
        const int now = ++in_;
        for (int seen = most_; now > seen && !most_.compare_exchange_weak(seen, now);) {
        }
    }
    void Leave() { --in_; }
    [[nodiscard]] int Most() const { return most_.load(); }

private:
    std::atomic<int> in_{0};
    std::atomic<int> most_{0};
};

std::vector<int> Numbers(int count) {
    std::vector<int> numbers(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) numbers[static_cast<std::size_t>(n)] = n;
    return numbers;
}

TEST(Pipeline, HandsItemsBackInOrderWithAtMostTheWindowWaiting) {
    struct Item {
        int number = 0;
        int value = 0;
    };
    for (const unsigned threads : {0U, 1U, 4U}) {
        SCOPED_TRACE(threads);
        HighWater working;
        std::vector<int> handedBack;
        std::size_t mostWaiting = 0;
        int added = 0;
        {
            Pipeline<Item> work(
                ReadingPlan{4, threads}, 8,
                [&](Item& item, ReadDone& readDone) {
                    readDone(false);
                    working.Enter();
                    std::this_thread::sleep_for(std::chrono::microseconds((item.number * 7919) % 500));
                    item.value = item.number * 2;
                    working.Leave();
                },
                [&](Item& item) {
                    EXPECT_EQ(item.value, item.number % 10 == 3 ? 0 : item.number * 2);
                    handedBack.push_back(item.number);
                });
            for (int n = 0; n < 400; ++n) {
                // Every tenth item only keeps its place (a note): never worked on.
                work.Fill([n](Item& item) { item = Item{n, 0}; }, n % 10 != 3);
                ++added;
                mostWaiting = std::max(mostWaiting, static_cast<std::size_t>(added) - handedBack.size());
            }
            work.Finish();
        }
        EXPECT_EQ(handedBack, Numbers(400));
        EXPECT_LE(mostWaiting, threads == 0 ? 0U : 8U);
#ifndef _WIN32
        // Under Wine the threads may start only after the adding thread has
        // taken every item: the spread is looked at where threads start at once.
        if (threads > 1) {
            EXPECT_GT(working.Most(), 1) << "the work ran on several threads";
        }
#endif
    }
}

// Items whose reads come from memory are worked on by no more threads than
// may analyse at once; items whose reads wait get threads of their own, up
// to the plan's; and never more than -j analyse at once.
TEST(Pipeline, MoreThreadsReadOnlyWhileReadsWaitOnTheDevice) {
    constexpr unsigned kThreads = 16;
    constexpr unsigned kAnalysing = 2;
    for (const bool waits : {false, true}) {
        SCOPED_TRACE(waits ? "reads wait" : "reads from memory");
        HighWater reading;
        HighWater analysing;
        std::atomic<int> worked{0};
        std::vector<int> handedBack;
        Pipeline<int> work(
            ReadingPlan{kAnalysing, kThreads}, 64,
            [&](int&, ReadDone& readDone) {
                ++worked;
                reading.Enter();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                reading.Leave();
                readDone(waits);
                analysing.Enter();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                analysing.Leave();
            },
            [&](int& item) { handedBack.push_back(item); });
        for (int n = 0; n < 300; ++n) work.Fill([n](int& item) { item = n; }, n % 7 != 5);
        work.Finish();
        EXPECT_EQ(handedBack, Numbers(300));
        EXPECT_EQ(worked.load(), 300 - 43) << "the items that only keep their place are not worked on";
        EXPECT_LE(analysing.Most(), static_cast<int>(kAnalysing)) << "no more analyse at once than -j";
        if (waits) {
#ifndef _WIN32
            EXPECT_GT(reading.Most(), static_cast<int>(kAnalysing) * 2) << "waiting reads spread over threads";
#endif
        } else {
            // The adding thread may read one beside the threads.
            EXPECT_LE(reading.Most(), static_cast<int>(kAnalysing) + 1) << "no more threads than may analyse";
        }
    }
}

// Reads that go on only as the test lets them: a read that waits on the
// device, without its time.
class Gate {
public:
    void Pass() {
        std::unique_lock lock(mutex_);
        ++held_;
        opened_.wait(lock, [&] { return open_ || permits_ > 0; });
        if (!open_) --permits_;
        --held_;
    }
    void Let(int reads) {
        {
            const std::lock_guard lock(mutex_);
            permits_ += reads;
        }
        opened_.notify_all();
    }
    void Open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // The reads held here and not yet let go.
    [[nodiscard]] int Held() {
        const std::lock_guard lock(mutex_);
        return open_ ? 0 : held_ - std::min(held_, permits_);
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    int held_ = 0;
    int permits_ = 0;
    bool open_ = false;
};

// A few reads that wait do not make the rest of the run cold: the threads
// they brought go back to sleep once their own reads come from memory again,
// and the reads after them are spread as in a run from memory. Each read
// waits at a gate the test opens, and the threads are counted once every
// thread awake is held at a gate: no count depends on how long anything took.
TEST(Pipeline, ThreadsAReadThatWaitedBroughtSleepOnceReadsComeFromMemory) {
    constexpr unsigned kThreads = 6;
    constexpr unsigned kAnalysing = 2;
    enum Kind { cold, warm, later };
    struct Item {
        int number = 0;
        Kind kind = cold;
    };
    Gate gates[3];
    std::vector<int> handedBack;
    Pipeline<Item> work(
        ReadingPlan{kAnalysing, kThreads}, 256,
        [&](Item& item, ReadDone& readDone) {
            gates[item.kind].Pass();
            readDone(item.kind == cold);
        },
        [&](Item& item) { handedBack.push_back(item.number); });
    // A check that fails lets every read go, so the threads can end.
    struct OpenAtEnd {
        Gate* gates;
        ~OpenAtEnd() {
            for (int i = 0; i < 3; ++i) gates[i].Open();
        }
    } openAtEnd{gates};
    // Whether every thread awake came to be held at a gate; then nothing
    // moves until the test lets it.
    const auto settled = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (work.AwakeThreads() != static_cast<std::size_t>(gates[0].Held() + gates[1].Held() + gates[2].Held())) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    };
    int added = 0;
    const auto add = [&](Kind kind, int count) {
        for (int n = 0; n < count; ++n, ++added) {
            work.Fill([&](Item& item) { item = Item{added, kind}; });
        }
    };

    // Reads that wait, let go a round at a time: they bring threads for the
    // items waiting, until every thread of the plan holds one. At first as
    // many read as may analyse.
    for (int n = 0; n < 200; ++n) {
        add(cold, 1);
        ASSERT_TRUE(settled());
    }
    ASSERT_EQ(gates[cold].Held(), static_cast<int>(kAnalysing));
    // Each read that waited brings a thread of its own, which reads too.
    for (int held = 2; held < static_cast<int>(kThreads);) {
        gates[cold].Let(held);
        ASSERT_TRUE(settled());
        held = std::min(2 * held, static_cast<int>(kThreads));
        ASSERT_EQ(gates[cold].Held(), held) << "each read that waited brought a thread";
    }
    gates[cold].Open();
    ASSERT_TRUE(settled());
    ASSERT_EQ(work.AwakeThreads(), 0U);

    // Every thread whose last read waited is woken for the next items, and
    // more come while their reads are held.
    add(warm, kThreads);
    ASSERT_TRUE(settled());
    EXPECT_EQ(gates[warm].Held(), static_cast<int>(kThreads));
    add(later, 20);
    ASSERT_TRUE(settled());
    // Their reads come from memory: no more than may analyse go on to the
    // later items, the others go back to sleep.
    gates[warm].Open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(gates[later].Held(), static_cast<int>(kAnalysing)) << "as many threads as may analyse";

    gates[later].Open();
    work.Finish();
    EXPECT_EQ(handedBack, Numbers(added));
}

// Where the system says a read is about to wait, the thread it brings reads
// beside it while it waits: a run whose reads wait has a read in flight on
// every thread of the plan before any of them is done.
TEST(Pipeline, AReadAboutToWaitBringsAThreadWhileItWaits) {
    constexpr unsigned kThreads = 6;
    constexpr unsigned kAnalysing = 2;
    Gate device;
    std::vector<int> handedBack;
    Pipeline<int> work(
        ReadingPlan{kAnalysing, kThreads}, 64,
        [&](int&, ReadDone& readDone) {
            readDone.BeforeWait();
            device.Pass();
            readDone(true);
        },
        [&](int& item) { handedBack.push_back(item); });
    struct OpenAtEnd {
        Gate& gate;
        ~OpenAtEnd() { gate.Open(); }
    } openAtEnd{device};
    const auto settled = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (work.AwakeThreads() != static_cast<std::size_t>(device.Held())) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    };
    int added = 0;
    for (; added < 20; ++added) {
        work.Fill([&](int& item) { item = added; });
        ASSERT_TRUE(settled());
        EXPECT_EQ(device.Held(), std::min(added + 1, static_cast<int>(kThreads)));
    }
    device.Open();
    work.Finish();
    EXPECT_EQ(handedBack, Numbers(added));
}

// An analysis that waits on the device again (more of a head from a server)
// lends its turn meanwhile: with one turn, other files are analysed and other
// such waits overlap, and no more than one file is ever analysed at once.
TEST(Pipeline, AnAnalysisThatWaitsAgainLendsItsTurn) {
    HighWater analysing;
    HighWater waiting;
    std::vector<int> handedBack;
    Pipeline<int> work(
        ReadingPlan{1, 16}, 64,
        [&](int& item, ReadDone& readDone) {
            readDone(false);
            analysing.Enter();
            if (item % 4 == 0) {
                analysing.Leave();
                readDone.BeforeFurtherWait();
                waiting.Enter();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                waiting.Leave();
                readDone.AfterFurtherWait();
                analysing.Enter();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            analysing.Leave();
        },
        [&](int& item) { handedBack.push_back(item); });
    for (int n = 0; n < 400; ++n) work.Fill([n](int& item) { item = n; });
    work.Finish();
    EXPECT_EQ(handedBack, Numbers(400));
    EXPECT_EQ(analysing.Most(), 1);
    EXPECT_GE(waiting.Most(), 4) << "waits for more of a head overlap";
}

// A thread whose work fails (memory ran out) gives its items back and ends;
// the others, and at last the adding thread alone, do them: nothing is lost
// and nothing waits for a thread that has gone.
TEST(Pipeline, WorkAThreadCouldNotDoIsDoneByTheOthers) {
    for (const int failing : {1, 3, 1000}) {
        SCOPED_TRACE(failing);
        const auto adding = std::this_thread::get_id();
        std::atomic<int> failures{0};
        std::vector<int> handedBack;
        std::vector<int> values;
        {
            Pipeline<std::pair<int, int>> work(
                ReadingPlan{2, 4}, 16,
                [&](std::pair<int, int>& item, ReadDone& readDone) {
                    readDone(true);
                    if (std::this_thread::get_id() != adding && failures.fetch_add(1) < failing) {
                        throw std::bad_alloc();
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    item.second = item.first + 1;
                },
                [&](std::pair<int, int>& item) {
                    handedBack.push_back(item.first);
                    values.push_back(item.second - 1);
                });
            for (int n = 0; n < 200; ++n) work.Fill([n](std::pair<int, int>& item) { item = {n, 0}; });
            work.Finish();
        }
        EXPECT_EQ(handedBack, Numbers(200));
        EXPECT_EQ(values, Numbers(200));
#ifndef _WIN32
        // Under Wine the threads may start only after the adding thread has
        // done every item.
        EXPECT_GE(failures.load(), 1) << "threads took items and failed";
#endif
    }
}

TEST(Pipeline, AFailureOnTheAddingThreadComesOutOfFill) {
    std::vector<int> handedBack;
    Pipeline<int> work(
        ReadingPlan{1, 0}, 4,
        [](int& item, ReadDone& readDone) {
            readDone(false);
            if (item == 9) throw std::bad_alloc();
        },
        [&](int& item) { handedBack.push_back(item); });
    EXPECT_THROW(
        {
            for (int n = 0; n < 20; ++n) work.Fill([n](int& item) { item = n; });
            work.Finish();
        },
        std::bad_alloc);
    EXPECT_EQ(handedBack, Numbers(9));
}

// A failure on the adding thread (memory ran out) in its own work on an
// item, or while it hands one back, comes out of Fill or Finish; finishing
// what was found afterwards, as the run does, hands back every item added
// once: the one whose work failed done again rather than waited for for
// ever, none handed back twice (it would be shown twice, its storage given
// back by then).
TEST(Pipeline, AfterAFailureOnTheAddingThreadEachItemIsHandedBackOnce) {
    struct Case {
        const char* what;
        bool workFails;  // else the hand-back of item 5
        unsigned threads;
    };
    for (const Case& c : {Case{"work", true, 2}, Case{"hand-back", false, 1}, Case{"hand-back", false, 4}}) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(c.threads);
        std::vector<int> handedBack;
        int added = 0;
        bool thrown = false;
        auto finished = std::async(std::launch::async, [&] {
            const auto adding = std::this_thread::get_id();
            bool failed = false;
            const auto failOnce = [&](int item, int failing) {
                if (item == failing && !failed) {
                    failed = true;
                    throw std::bad_alloc();
                }
            };
            Pipeline<int> work(
                ReadingPlan{2, c.threads}, 8,
                [&](int& item, ReadDone& readDone) {
                    readDone(false);
                    if (!c.workFails) return;
                    // No thread gets anything done: the adding thread does all.
                    if (std::this_thread::get_id() != adding) throw std::bad_alloc();
                    failOnce(item, 9);
                },
                [&](int& item) {
                    handedBack.push_back(item);
                    if (!c.workFails) failOnce(item, 5);
                });
            try {
                // Counted as written: a hand-back may fail after the item is added.
                for (int n = 0; n < 20; ++n) work.Fill([&](int& item) { item = added++; });
                work.Finish();
            } catch (const std::bad_alloc&) {
                thrown = true;
            }
            work.Finish();
        });
        if (finished.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            std::fprintf(stderr, "Finish waits for an item nobody works on\n");
            std::_Exit(1);
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(handedBack, Numbers(added));
    }
}

}  // namespace
}  // namespace vellorin::cli

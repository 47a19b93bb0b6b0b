#include "cli/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// A few reads that wait do not make the rest of the run cold: the threads
// they brought go back to sleep once their own reads come from memory again,
// and the reads after them are spread as in a run from memory.
TEST(Pipeline, ThreadsAReadThatWaitedBroughtSleepOnceReadsComeFromMemory) {
#ifdef __SANITIZE_THREAD__
    // What this counts is timed, not a race: under ThreadSanitizer each step
    // of a thread's bookkeeping costs as much as the 300 us reads, and the
    // threads do not settle before the later items (half the runs count 4).
    // The other pipeline tests give ThreadSanitizer the same code to watch.
    GTEST_SKIP() << "timed against reads of 300 us: not under ThreadSanitizer";
#endif
    constexpr unsigned kThreads = 16;
    constexpr unsigned kAnalysing = 2;
    constexpr int kCold = 20;
    HighWater readingLater;
    std::vector<int> handedBack;
    Pipeline<int> work(
        ReadingPlan{kAnalysing, kThreads}, 64,
        [&](int& item, ReadDone& readDone) {
            const bool cold = item < kCold;
            const bool later = item >= 200;
            if (later) readingLater.Enter();
            std::this_thread::sleep_for(cold ? std::chrono::microseconds(3000) : std::chrono::microseconds(300));
            if (later) readingLater.Leave();
            readDone(cold);
        },
        [&](int& item) { handedBack.push_back(item); });
    for (int n = 0; n < 600; ++n) work.Fill([n](int& item) { item = n; });
    work.Finish();
    EXPECT_EQ(handedBack, Numbers(600));
    // The adding thread may read one beside the threads.
    EXPECT_LE(readingLater.Most(), static_cast<int>(kAnalysing) + 1) << "no more threads than may analyse";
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

}  // namespace
}  // namespace vellorin::cli

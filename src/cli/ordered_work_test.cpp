/*
 * Tests OrderedWork from the outside. Items are added on the test thread and worked on by a work
 * callback; the second test uses that callback's bool result to say an item waited on a device. A
 * done callback records each item it is handed. The tests check four things: items come back in
 * the order added, items added with false as Add's second argument skip the work, the bound on
 * items held is kept, and an exception thrown by the work reaches the adding thread whatever the
 * thread count.
 */
#include "cli/ordered_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

namespace vellorin::cli {
namespace {

TEST(OrderedWork, HandsItemsBackInOrderWithAtMostTheWindowWaiting) {
    struct Item {
        int number = 0;
        int value = 0;
    };
    // inWork counts work callbacks running at this moment; mostInWork keeps the highest count
    // seen, to show the work ran on more than one thread.
    std::atomic<int> inWork{0};
    std::atomic<int> mostInWork{0};
    std::vector<int> handedBack;
    std::size_t mostWaiting = 0;
    int added = 0;
    {
        OrderedWork<Item> work(
            4, 4, 8,
            [&](Item& item) {
                const int now = ++inWork;
                // Raises mostInWork to now unless another thread already stored more;
                // compare_exchange_weak reloads seen on failure, so the loop ends once seen is at
                // least now.
                for (int seen = mostInWork; now > seen && !mostInWork.compare_exchange_weak(seen, now);) {
                }
                // Uneven sleeps make items finish out of order: item 1 sleeps 7919 % 500 = 419
                // microseconds and item 2 only 338, so 2 may be done before 1 and must still be
                // handed back after it.
                std::this_thread::sleep_for(std::chrono::microseconds((item.number * 7919) % 500));
                item.value = item.number * 2;
                --inWork;
                return false;
            },
            [&](Item& item) {
                // Items 3, 13, 23 and so on are added without work, so their value is still 0 when
                // handed back.
                EXPECT_EQ(item.value, item.number % 10 == 3 ? 0 : item.number * 2);
                handedBack.push_back(item.number);
            });
        for (int n = 0; n < 400; ++n) {
            work.Add(Item{n, 0}, n % 10 != 3);
            ++added;
            // Items added but not yet handed back after this Add; it is held below to the third
            // constructor argument, 8.
            mostWaiting = std::max(mostWaiting, static_cast<std::size_t>(added) - handedBack.size());
        }
        work.Finish();
    }
    std::vector<int> expected(400);
    for (int n = 0; n < 400; ++n) expected[static_cast<std::size_t>(n)] = n;
    EXPECT_EQ(handedBack, expected);
    EXPECT_LE(mostWaiting, 8U);
#ifndef _WIN32
    // Under Wine the helpers may start only after the adding thread has taken
    // every item: the spread over threads is looked at where threads start
    // at once.
    EXPECT_GT(mostInWork.load(), 1) << "the work ran on several threads";
#endif
}

// Items that do not wait on a device are worked on by no more threads than
// may run at once; items that wait get threads of their own, up to all.
TEST(OrderedWork, MoreThreadsWorkOnlyWhileItemsWaitOnADevice) {
    constexpr unsigned kWorkers = 16;
    constexpr unsigned kRunning = 2;
    for (const bool waits : {false, true}) {
        std::atomic<int> inWork{0};
        std::atomic<int> mostInWork{0};
        std::atomic<int> worked{0};
        std::vector<int> handedBack;
        OrderedWork<int> work(
            kWorkers, kRunning, 64,
            [&](int&) {
                ++worked;
                const int now = ++inWork;
                for (int seen = mostInWork; now > seen && !mostInWork.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                --inWork;
                return waits;
            },
            [&](int& item) { handedBack.push_back(item); });
        for (int n = 0; n < 300; ++n) work.Add(n, n % 7 != 5);
        work.Finish();
        ASSERT_EQ(handedBack.size(), 300U);
        // Of 0 to 299, the items with n % 7 == 5 are 5, 12, ..., 299: 43 items added without work,
        // which leaves 257 worked.
        EXPECT_EQ(worked.load(), 300 - 43) << "the items that only keep their place are not worked on";
        for (std::size_t i = 0; i < handedBack.size(); ++i) ASSERT_EQ(handedBack[i], static_cast<int>(i));
        if (waits) {
#ifndef _WIN32
            EXPECT_GT(mostInWork.load(), static_cast<int>(kRunning) * 2) << "waiting items spread over the workers";
#endif
        } else {
            EXPECT_LE(mostInWork.load(), static_cast<int>(kRunning)) << "no more at work than may run";
        }
    }
}

// Item 9 throws from the work, once with no helper threads and once with three; each time the
// exception must come out of Add or Finish on the test thread.
TEST(OrderedWork, AFailureOnAHelperComesOutOnTheAddingThread) {
    for (const unsigned threads : {0U, 3U}) {
        std::vector<int> handedBack;
        OrderedWork<int> work(
            threads, threads, 4,
            [](int& item) {
                if (item == 9) throw std::bad_alloc();
                return false;
            },
            [&](int& item) { handedBack.push_back(item); });
        EXPECT_THROW(
            {
                for (int n = 0; n < 20; ++n) work.Add(n);
                work.Finish();
            },
            std::bad_alloc)
            << threads << " threads";
        // Nothing after the failed item is handed back, and the helpers end.
        EXPECT_LE(handedBack.size(), 9U);
        // Whatever was handed back is an unbroken run 0, 1, 2, ... in the order added.
        for (std::size_t i = 0; i < handedBack.size(); ++i) EXPECT_EQ(handedBack[i], static_cast<int>(i));
    }
}

}  // namespace
}  // namespace vellorin::cli

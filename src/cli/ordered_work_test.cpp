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
    std::atomic<int> inWork{0};
    std::atomic<int> mostInWork{0};
    std::vector<int> handedBack;
    std::size_t mostWaiting = 0;
    int added = 0;
    {
        OrderedWork<Item> work(
            4, 8,
            [&](Item& item) {
                const int now = ++inWork;
                for (int seen = mostInWork; now > seen && !mostInWork.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds((item.number * 7919) % 500));
                item.value = item.number * 2;
                --inWork;
            },
            [&](Item& item) {
                EXPECT_EQ(item.value, item.number % 10 == 3 ? 0 : item.number * 2);
                handedBack.push_back(item.number);
            });
        for (int n = 0; n < 400; ++n) {
            work.Add(Item{n, 0}, n % 10 != 3);
            ++added;
            mostWaiting = std::max(mostWaiting, static_cast<std::size_t>(added) - handedBack.size());
        }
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

TEST(OrderedWork, AFailureOnAHelperComesOutOnTheAddingThread) {
    for (const unsigned threads : {1U, 3U}) {
        std::vector<int> handedBack;
        OrderedWork<int> work(
            threads, 4,
            [](int& item) {
                if (item == 9) throw std::bad_alloc();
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
        for (std::size_t i = 0; i < handedBack.size(); ++i) EXPECT_EQ(handedBack[i], static_cast<int>(i));
    }
}

}  // namespace
}  // namespace vellorin::cli

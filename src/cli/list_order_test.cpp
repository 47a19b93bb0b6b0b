/*
 * Checks ListOrder against a plain std::vector given the same inserts. The first test puts items
 * at random places and compares the size after each insert and the final order. The second keeps
 * the list sorted under a case-blind comparison, checks both counts of CountBelow against a linear
 * count before each insert, then inserts within the run of equal items.
 */
#include "cli/list_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vellorin::cli {
namespace {

// Letters compared without regard to case, so that items the comparison holds
// equal can differ.
int CaseBlind(const std::string& a, const std::string& b) {
    const auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    };
    // compare gives any negative or positive value, as strcmp does. "B" and "b" both lower to "b"
    // and give 0, so ListOrder sees them as equal although the strings differ.
    return lower(a).compare(lower(b));
}

TEST(ListOrderTest, TakesEachItemAtItsPlaceAsAVectorWould) {
    std::mt19937 random(7);
    // Counts 0 to 3 try an empty tree, a lone root and the first splits and merges; 1000 gives
    // deep trees.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
        // The count is only the capacity reserved for nodes.
        ListOrder list(count, CaseBlind);
        std::vector<std::string> model;
        for (std::size_t i = 0; i < count; ++i) {
            // The place runs from 0 to model.size() inclusive, so putting an item after the last
            // one is tried too.
            const std::size_t place = std::uniform_int_distribution<std::size_t>(0, model.size())(random);
            const std::string item = "item " + std::to_string(i);
            list.Insert(place, item);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(place), item);
            // Checking after each insert makes a wrong root size show at the insert that caused
            // it.
            ASSERT_EQ(list.Size(), model.size());
        }
        // Items() is callable only on an rvalue and moves the strings out, so list is not used
        // after this.
        EXPECT_EQ(std::move(list).Items(), model) << count << " items";
    }
}

TEST(ListOrderTest, CountsTheItemsBelowAndEqualInItsOrder) {
    // A sorted list with runs of items the comparison holds equal ("b", "B").
    std::mt19937 random(11);
    // a/A, b/B and d/D are pairs that CaseBlind holds equal, so runs of equal but different items
    // form.
    const std::vector<std::string> letters = {"a", "A", "b", "B", "c", "d", "D", "e"};
    ListOrder list(600, CaseBlind);
    std::vector<std::string> model;
    for (int i = 0; i < 600; ++i) {
        const std::string item = letters[random() % letters.size()];
        // Because model stays sorted, these two counts are the start and end of the run of items
        // equal to item.
        const auto below = static_cast<std::size_t>(std::count_if(
            model.begin(), model.end(), [&](const std::string& held) { return CaseBlind(held, item) < 0; }));
        const auto belowOrEqual = static_cast<std::size_t>(std::count_if(
            model.begin(), model.end(), [&](const std::string& held) { return CaseBlind(held, item) <= 0; }));
        ASSERT_EQ(list.CountBelow(item, false), below) << item << " after " << i;
        ASSERT_EQ(list.CountBelow(item, true), belowOrEqual) << item << " after " << i;
        // Among its equals, at a place of their run chosen at random.
        const std::size_t place = below + random() % (belowOrEqual - below + 1);
        // place lies in [below, belowOrEqual], which keeps the list sorted as CountBelow requires.
        // For example, with "a", "A", "b" held and item "B", below is 2 and belowOrEqual is 3, so
        // place is 2 or 3.
        list.Insert(place, item);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(place), item);
    }
    EXPECT_EQ(std::move(list).Items(), model);
}

}  // namespace
}  // namespace vellorin::cli

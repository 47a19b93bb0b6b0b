// A list that takes an item at any place and counts the items of a sorted
// list below a new one, each in O(log n): the order of a list box that
// inserts by its own binary search, replayed for lists of any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vellorin::cli {

// The items in list order, held so that an item can be found by its place and
// put in at any place in O(log n): a tree ordered by place, balanced by
// random priorities (a treap), its nodes in one vector.
class ListOrder {
public:
    // The order items compare in: negative, zero or positive, as strcmp.
    using Compare = int (*)(const std::string&, const std::string&);

    ListOrder(std::size_t capacity, Compare compare) : compare_(compare) { nodes_.reserve(capacity); }

    [[nodiscard]] std::size_t Size() const { return SizeOf(root_); }

    // How many items compare less than the item (or, with orEqual, less or
    // equal). The list must be sorted by the comparison, so that the count is
    // that of a prefix.
    [[nodiscard]] std::size_t CountBelow(const std::string& item, bool orEqual) const {
        std::size_t count = 0;
        for (std::uint32_t node = root_; node != kNone;) {
            const int order = compare_(nodes_[node].item, item);
            if (order < 0 || (orEqual && order == 0)) {
                count += SizeOf(nodes_[node].left) + 1;
                node = nodes_[node].right;
            } else {
                node = nodes_[node].left;
            }
        }
        return count;
    }

    void Insert(std::size_t place, std::string item) {
        nodes_.push_back(Node{std::move(item), NextPriority(), kNone, kNone, 1});
        const auto node = static_cast<std::uint32_t>(nodes_.size() - 1);
        auto [left, right] = Split(root_, place);
        root_ = Merge(Merge(left, node), right);
    }

    // The items in place order.
    [[nodiscard]] std::vector<std::string> Items() && {
        std::vector<std::string> items;
        items.reserve(nodes_.size());
        std::vector<std::uint32_t> path;
        for (std::uint32_t node = root_; node != kNone || !path.empty();) {
            if (node != kNone) {
                path.push_back(node);
                node = nodes_[node].left;
            } else {
                node = path.back();
                path.pop_back();
                items.push_back(std::move(nodes_[node].item));
                node = nodes_[node].right;
            }
        }
        return items;
    }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct Node {
        std::string item;
        std::uint32_t priority;
        std::uint32_t left;
        std::uint32_t right;
        std::uint32_t size;
    };

    [[nodiscard]] std::size_t SizeOf(std::uint32_t node) const { return node == kNone ? 0 : nodes_[node].size; }
    void Update(std::uint32_t node) {
        nodes_[node].size = static_cast<std::uint32_t>(SizeOf(nodes_[node].left) + SizeOf(nodes_[node].right) + 1);
    }
    std::uint32_t NextPriority() {
        // xorshift: the same tree shape every run.
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        return seed_;
    }

    // The first `count` items of the tree, and the rest.
    std::pair<std::uint32_t, std::uint32_t> Split(std::uint32_t node, std::size_t count) {
        if (node == kNone) return {kNone, kNone};
        if (SizeOf(nodes_[node].left) >= count) {
            auto [left, right] = Split(nodes_[node].left, count);
            nodes_[node].left = right;
            Update(node);
            return {left, node};
        }
        auto [left, right] = Split(nodes_[node].right, count - SizeOf(nodes_[node].left) - 1);
        nodes_[node].right = left;
        Update(node);
        return {node, right};
    }

    std::uint32_t Merge(std::uint32_t left, std::uint32_t right) {
        if (left == kNone) return right;
        if (right == kNone) return left;
        if (nodes_[left].priority > nodes_[right].priority) {
            nodes_[left].right = Merge(nodes_[left].right, right);
            Update(left);
            return left;
        }
        nodes_[right].left = Merge(left, nodes_[right].left);
        Update(right);
        return right;
    }

    Compare compare_;
    std::vector<Node> nodes_;
    std::uint32_t root_ = kNone;
    std::uint32_t seed_ = 2463534242U;
};

}  // namespace vellorin::cli

#include "cli/budget.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace vellorin::cli {
namespace {

// Descriptors held open at chosen numbers for a test, as a parent leaves
// them to its child, and closed after it.
class OpenAt {
public:
    explicit OpenAt(const std::vector<int>& numbers) {
        for (const int number : numbers) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(::dup3(fd, number, O_CLOEXEC), number);
            ::close(fd);
            held_.push_back(number);
        }
    }
    ~OpenAt() {
        for (const int number : held_) ::close(number);
    }
    OpenAt(const OpenAt&) = delete;
    OpenAt& operator=(const OpenAt&) = delete;

private:
    std::vector<int> held_;
};

TEST(Budget, ListedFreeDescriptorsAreThoseEachNumberAskedGives) {
    // Gaps low and high, a run of open ones, some past the smaller limits
    // below: each limit and count gives the same from the list as from
    // asking of each number.
    OpenAt held({5, 6, 7, 40, 41, 42, 43, 300, 301, 999, 1000, 1500, 4095});
    struct Case {
        std::uint64_t limit;
        std::size_t enough;
    };
    for (const Case c : {Case{3, 1024}, Case{8, 1024}, Case{41, 1024}, Case{44, 1024}, Case{301, 1024},
                         Case{1001, 1024}, Case{1001, 100}, Case{1050, 1024}, Case{1060, 1024},
                         Case{4096, 1024}, Case{4096, 5000}, Case{std::uint64_t{1} << 20, 1024},
                         Case{20, 5}, Case{20, 1}}) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", enough " << c.enough);
        const auto listed = ListedFreeDescriptors(c.limit, c.enough);
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(*listed, ProbedFreeDescriptors(c.limit, c.enough));
    }
    // What the two agree on is the count: the standard three and those held
    // are the open ones under 1060 here, and 4095 under 4096 besides.
    int open = 0;
    for (int fd = 0; fd < 1060; ++fd) open += ::fcntl(fd, F_GETFD) >= 0 ? 1 : 0;
    EXPECT_EQ(ProbedFreeDescriptors(1060, 5000), static_cast<std::size_t>(1060 - open));
    // As many free as are enough is as good as unlimited, one fewer is counted.
    using Count = std::size_t (*)(std::uint64_t, std::size_t);
    for (const Count count : {Count{ProbedFreeDescriptors}, Count{[](std::uint64_t limit, std::size_t enough) {
                                  return ListedFreeDescriptors(limit, enough).value_or(0);
                              }}}) {
        EXPECT_EQ(count(1060, 1060 - open), SIZE_MAX);
        EXPECT_EQ(count(1060, 1060 - open + 1), static_cast<std::size_t>(1060 - open));
    }
}

TEST(Budget, ListedFreeDescriptorsLeaveTheListingsOwnOut) {
    // Every number under the limit open but the one the listing opens on:
    // it is free again once the count is done.
    int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    const std::uint64_t limit = static_cast<std::uint64_t>(lowest) + 1;
    EXPECT_EQ(ListedFreeDescriptors(limit, 1024), std::optional<std::size_t>(1));
    EXPECT_EQ(ProbedFreeDescriptors(limit, 1024), 1U);
}

}  // namespace
}  // namespace vellorin::cli
#endif

#include "cli/budget.h"

#include <algorithm>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vellorin::cli {

ReadingPlan PlanReading(unsigned jobs, unsigned reads, const Budget& budget, bool web) {
    ReadingPlan plan;
    plan.analysing = std::max(jobs, 1U);
    std::size_t threads = std::max(reads, jobs);
    if (threads <= 1) return plan;
    // One descriptor is the scanning thread's: a folder while it lists it,
    // or a file it reads when no reading thread is free. One more is for
    // the one walk at a time that opens a path deeper than one path can
    // name (OpenAnyLength).
    threads = budget.freeDescriptors < 3 ? 0 : std::min(threads, budget.freeDescriptors - 2);
    if (web && budget.freeDescriptors != SIZE_MAX) threads = std::min(threads, (budget.freeDescriptors - 2) / 2);
    if (budget.addressSpace != SIZE_MAX) {
        const std::size_t spare = budget.addressSpace > kScanAddressSpace ? budget.addressSpace - kScanAddressSpace : 0;
        threads = std::min(threads, spare / 2 / kThreadAddressSpace);
    }
    plan.threads = static_cast<unsigned>(threads);
    return plan;
}

WebShare ShareForWeb(const Budget& budget, const ReadingPlan& plan, std::size_t window) {
    constexpr std::size_t kMostConnections = 64;
    constexpr std::size_t kAnswer = std::size_t{32} << 10;
    WebShare share;
    share.connections = kMostConnections;
    if (budget.freeDescriptors != SIZE_MAX) {
        const std::size_t taken = std::size_t{2} + plan.threads + 2;
        const std::size_t left = budget.freeDescriptors > taken ? budget.freeDescriptors - taken : 0;
        share.connections = std::clamp<std::size_t>(left / 3, 1, kMostConnections);
    }
    share.answers = std::max<std::size_t>(window, 1);
    if (budget.addressSpace != SIZE_MAX) {
        const std::size_t used = kScanAddressSpace + std::size_t{plan.threads} * kThreadAddressSpace;
        const std::size_t spare = budget.addressSpace > used ? budget.addressSpace - used : 0;
        share.answers = std::clamp<std::size_t>(spare / 4 / kAnswer, 1, share.answers);
    }
    return share;
}

void FitAllocator(const Budget& budget) {
#ifdef __GLIBC__
    constexpr std::size_t kArena = std::size_t{64} << 20;
    if (budget.addressSpace == SIZE_MAX) return;
    const std::size_t spare = budget.addressSpace > kScanAddressSpace ? budget.addressSpace - kScanAddressSpace : 0;
    ::mallopt(M_ARENA_MAX, static_cast<int>(std::clamp<std::size_t>(spare / 4 / kArena, 1, 64)));
#else
    (void)budget;
#endif
}

#ifdef _WIN32
Budget MeasureBudget(std::size_t) {
    // Handles have no per-process limit worth the name; the address space
    // of a 32-bit process does.
    Budget budget;
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory) && memory.ullAvailVirtual < SIZE_MAX) {
        budget.addressSpace = static_cast<std::size_t>(memory.ullAvailVirtual);
    }
    return budget;
}
#else
// Asked of each number in turn, so no descriptor is needed to count.
std::size_t ProbedFreeDescriptors(std::uint64_t limit, std::size_t enough) {
    std::size_t free = 0;
    for (std::uint64_t fd = 0; fd < limit && free < enough; ++fd) {
        if (::fcntl(static_cast<int>(fd), F_GETFD) < 0 && errno == EBADF) ++free;
    }
    return free < enough ? free : SIZE_MAX;
}

// Linux lists the open descriptors in /proc/self/fd: a few calls however
// high the limit, where asking of each number takes a call a number.
std::optional<std::size_t> ListedFreeDescriptors(std::uint64_t limit, std::size_t enough) {
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return std::nullopt;
    const int own = ::dirfd(listing);
    std::uint64_t open = 0;
    errno = 0;
    bool whole = true;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (*name < '0' || *name > '9') continue;  // "." and ".."
        std::uint64_t fd = 0;
        for (; *name >= '0' && *name <= '9'; ++name) fd = fd * 10 + static_cast<std::uint64_t>(*name - '0');
        if (*name != '\0') {
            whole = false;
            break;
        }
        // The listing's own descriptor is free again once it is closed.
        if (fd != static_cast<std::uint64_t>(own) && fd < limit) ++open;
    }
    if (errno != 0) whole = false;
    ::closedir(listing);
    if (!whole || open > limit) return std::nullopt;
    const std::uint64_t free = limit - open;
    return free < enough ? static_cast<std::size_t>(free) : SIZE_MAX;
}

namespace {

// The descriptors below the limit that are not in use: those the next opens
// will get.
std::size_t FreeDescriptors(std::size_t enough) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    if (const auto listed = ListedFreeDescriptors(limit.rlim_cur, enough)) return *listed;
    return ProbedFreeDescriptors(limit.rlim_cur, enough);
}

// The address space left under the limit, with what the process has mapped
// already taken off (Linux says it in /proc; elsewhere the limit is taken whole).
std::size_t AddressSpaceLeft() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    std::size_t used = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
        unsigned long pages = 0;
        if (std::fscanf(statm, "%lu", &pages) == 1) used = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::fclose(statm);
    }
    const auto total = static_cast<std::size_t>(limit.rlim_cur);
    return total > used ? total - used : 0;
}

}  // namespace

Budget MeasureBudget(std::size_t enough) {
    Budget budget;
    budget.freeDescriptors = FreeDescriptors(enough);
    // Reading /proc takes a descriptor: not when none is free.
    if (budget.freeDescriptors > 0) budget.addressSpace = AddressSpaceLeft();
    return budget;
}
#endif

}  // namespace vellorin::cli

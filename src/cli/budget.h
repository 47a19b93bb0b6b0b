// What a run may take of the process's limits, decided once at its start.
// As gnulib's fts limits its own use of descriptors rather than recovering
// when they run out, the reading pipeline is planned within what is left:
// no thread is started that the run has no descriptor or address space for,
// so no thread ever waits for one to be given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vellorin::cli {

struct Budget {
    // Files the process may still open at once (the lowest numbers under
    // its limit not in use); SIZE_MAX where there is no such limit.
    std::size_t freeDescriptors = SIZE_MAX;
    // Bytes of address space the process may still map; SIZE_MAX where
    // there is no limit.
    std::size_t addressSpace = SIZE_MAX;
};

// Measures the budget of this process now. At most `enough` free
// descriptors are counted: more than that is as good as unlimited.
[[nodiscard]] Budget MeasureBudget(std::size_t enough = 1024);

#ifndef _WIN32
// The two ways the free descriptors under a limit are counted (at most
// `enough`, else SIZE_MAX): from the system's list of the open ones, none
// where it cannot be read (no such list, or no descriptor free to read it);
// and by asking of each number in turn, which MeasureBudget falls back on.
[[nodiscard]] std::optional<std::size_t> ListedFreeDescriptors(std::uint64_t limit, std::size_t enough);
[[nodiscard]] std::size_t ProbedFreeDescriptors(std::uint64_t limit, std::size_t enough);
#endif

// How the pipeline reads and analyses.
struct ReadingPlan {
    unsigned analysing = 1;  // files analysed at once (-j)
    unsigned threads = 0;    // reading threads at most; 0: everything on the scanning thread
};

// What one reading thread costs of the address space: its stack and what
// the system keeps beside it.
inline constexpr std::size_t kThreadAddressSpace = (std::size_t{256} + 64) << 10;
// What the scan keeps for itself before any thread is planned: the memory
// allocator's own reserves, folder listings, the window of files.
inline constexpr std::size_t kScanAddressSpace = std::size_t{16} << 20;

// Keeps the memory allocator within the budget: the C library of Linux gives
// threads arenas of their own, 64 MiB of address space each, which under an
// address-space limit would take what the scan needs. With a limit, only as
// many arenas as fit in a quarter of what is left beyond the scan's share.
void FitAllocator(const Budget& budget);

// The plan for -j jobs and --reads reads within the budget: a reading
// thread for each read in flight, and at least one for each file analysed
// at once. Each reading thread holds at most one file open, the scanning
// thread one folder or file, and one walk at a time one folder on the way to
// a path deeper than one path can name: threads + 2 descriptors at most, so
// with fewer than three free the scanning thread reads alone. Threads take at most half
// of the address space left beyond what the scan keeps for itself. One read and one job
// is the scanning thread alone.
// A run that may read web addresses (web) keeps half of the free
// descriptors beyond those two for the web's connections.
[[nodiscard]] ReadingPlan PlanReading(unsigned jobs, unsigned reads, const Budget& budget, bool web = false);

// What the web transfers of a run may take: sockets at once (each
// connection one, and up to two more while its host name is looked up; the
// transfers' thread two of its own), and answers held at once (a head of
// kAnalysisBufferSize bytes each; no more than the window's files, and under
// an address-space limit a quarter of what the scan and the reading threads
// leave).
struct WebShare {
    std::size_t connections = 64;
    std::size_t answers = 512;
};
[[nodiscard]] WebShare ShareForWeb(const Budget& budget, const ReadingPlan& plan, std::size_t window);

}  // namespace vellorin::cli

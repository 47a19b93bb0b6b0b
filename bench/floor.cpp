// The floor of the benchmark: what any tool must at least do to read the
// stream headers of each file. For each file opens it, reads its first bytes
// and closes it; prints how many files were read.
//
//   vellorin-bench-floor [--read BYTES] [--threads N] --list FILE
//   vellorin-bench-floor [--read BYTES] [--threads N] FOLDER...
//
// With --list the paths are given, one a line, and no folder is listed: the
// floor as the benchmark counts it. BYTES defaults to 32768, the head the
// analysis may look at; N to 1. With N threads N reads are in flight, the
// files shared out in turn.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::size_t bytes = 32768;
    unsigned threads = 1;
    std::vector<std::string> folders;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--read") == 0 && i + 1 < argc) {
            bytes = std::strtoul(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--list") == 0 && i + 1 < argc) {
            std::ifstream list(argv[++i]);
            for (std::string line; std::getline(list, line);) files.emplace_back(line);
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            folders.emplace_back(argv[i]);
        }
    }
    for (const auto& folder : folders) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file(error)) files.push_back(it->path());
        }
    }
    std::atomic<long long> read{0};
    const auto work = [&](unsigned first) {
        std::vector<char> buffer(bytes);
        for (std::size_t i = first; i < files.size(); i += threads) {
            const int fd = ::open(files[i].c_str(), O_RDONLY);
            if (fd < 0) continue;
            if (::read(fd, buffer.data(), buffer.size()) >= 0) ++read;
            ::close(fd);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    for (auto& thread : pool) thread.join();
    std::printf("%lld\n", read.load());
    return 0;
}

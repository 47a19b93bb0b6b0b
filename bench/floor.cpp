// The floor of the benchmark: what any tool must at least do to read the
// stream headers of each file. Walks the folders given, and for each regular
// file opens it, reads its first bytes and closes it; prints how many files.
//
//   vellorin-bench-floor [--read BYTES] [--threads N] FOLDER...
//
// BYTES defaults to 32768, the head the analysis may look at; N to 1. With
// several threads the files are shared out in turn.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::size_t bytes = 32768;
    unsigned threads = 1;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--read") == 0 && i + 1 < argc) {
            bytes = std::strtoul(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            folders.emplace_back(argv[i]);
        }
    }
    std::vector<fs::path> files;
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

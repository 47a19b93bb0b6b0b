// The floor of the benchmark: what any tool must at least do to read the
// stream headers of each file. Walks the folders given, and for each regular
// file opens it, reads its first 32768 bytes and closes it; prints how many.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    static char buffer[32768];
    long long files = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(argv[i], error), end; !error && it != end; it.increment(error)) {
            if (!it->is_regular_file(error)) continue;
            const int fd = ::open(it->path().c_str(), O_RDONLY);
            if (fd < 0) continue;
            if (::read(fd, buffer, sizeof buffer) >= 0) ++files;
            ::close(fd);
        }
    }
    std::printf("%lld\n", files);
    return 0;
}

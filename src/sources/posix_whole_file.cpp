/*
 * Reads a regular file whole into memory, up to a limit in bytes, or gives a problem in words
 * instead. The file is opened as every POSIX reader here opens one, turned away by its type or by
 * its stated size, then read in steps that grow for as long as it keeps filling the buffer.
 */
#include "sources/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "sources/file_kind.h"
#include "sources/posix_descriptor.h"

namespace vellorin {

using files::FileDescriptor;
using files::KindOf;
using files::OpenForReading;
using files::ReadUpTo;
using files::TypeOf;

WholeFile ReadWholeFile(NativePath path, std::size_t limit) {
    WholeFile result;
    const FileDescriptor file(OpenForReading(path));
    if (file.get() < 0) {
        // Only a path that does not exist counts as missing; any other failure to open is just a
        // problem.
        result.missing = errno == ENOENT;
        result.problem = std::strerror(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        result.problem = std::strerror(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.problem = "not a regular file (" + std::string(KindOf(TypeOf(info.st_mode))) + ")";
        return result;
    }
    const std::string tooLarge = "larger than " + std::to_string(limit >> 20) + " MiB";
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        result.problem = tooLarge;
        return result;
    }
    // The size is only a first guess: the file may grow while it is read.
    // One byte more than the limit tells a file that grew past it.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t total = 0;
    for (;;) {
        const auto n = ReadUpTo(file.get(), bytes.data() + total, bytes.size() - total);
        if (!n) {
            result.problem = std::strerror(errno);
            return result;
        }
        total += *n;
        if (total < bytes.size()) break;
        if (total > limit) {
            result.problem = tooLarge;
            return result;
        }
        // Doubling, capped at one byte past the limit: a file stated at 10 bytes that fills all 11
        // is read on into 22.
        bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    bytes.resize(total);
    result.bytes = std::move(bytes);
    return result;
}

}  // namespace vellorin

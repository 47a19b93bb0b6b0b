#include <cstdint>
#include <string>
#include <string_view>

#include "inventory/inventory.h"

namespace vellorin::inventory {
namespace {

// The section is read into 1024 characters first; a section that does not
// fit (the platform then answers size - 2) is read again into twice the room,
// up to a bound that no real system.ini comes near.
constexpr std::uint32_t kSectionBufferSize = 1024;
constexpr std::uint32_t kMaxSectionBufferSize = 1U << 26;
constexpr std::size_t kMaxValueLength = 100;

// "key : value" of an entry, or nothing when it has no "=". The key is the
// text before the first "=", the value at most 100 characters after it;
// nothing is trimmed.
void AddEntry(std::string_view entry, void (DriverSink::*add)(std::string_view), DriverSink& sink) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) return;
    const std::string item = std::string(entry.substr(0, equals)) + " : " +
                             std::string(entry.substr(equals + 1, kMaxValueLength));
    (sink.*add)(item);
}

}  // namespace

bool ListIniDrivers(ProfileSource& profile, DriverSink& sink) {
    std::string buffer;
    std::uint32_t count = 0;
    for (std::uint32_t size = kSectionBufferSize;; size *= 2) {
        std::string().swap(buffer);  // the smaller buffer goes before the larger one comes
        buffer.assign(size, ' ');
        count = profile.ReadSection(buffer.data(), size);
        if (count + 2 < size || size >= kMaxSectionBufferSize) break;
    }
    if (count == 0) return false;

    // The section text runs up to and including the first NUL of the first
    // pair of NULs, so that every entry in it ends in a NUL.
    const auto pair = buffer.find(std::string_view("\0\0", 2));
    std::string_view section(buffer);
    section = pair == std::string::npos ? std::string_view() : section.substr(0, pair + 1);

    while (!section.empty()) {
        const auto nul = section.find('\0');
        const std::string_view entry = section.substr(0, nul);
        section.remove_prefix(nul + 1);
        if (entry.starts_with("VIDC")) AddEntry(entry, &DriverSink::AddVideo, sink);
        if (entry.starts_with("MSACM")) AddEntry(entry, &DriverSink::AddAudio, sink);
        const bool listedInCapitals = entry.find('=') != std::string_view::npos;
        if (listedInCapitals && ((StartsWithAnyCase(entry, "VIDC") && !entry.starts_with("VIDC")) ||
                                 (StartsWithAnyCase(entry, "MSACM") && !entry.starts_with("MSACM")))) {
            sink.LeftOutForItsCase(entry);
        }
    }
    return true;
}

}  // namespace vellorin::inventory

// Feeds arbitrary text to the Wine prefix reader: a registry file and a
// profile file, split at the first "\0\xFF" of the input. Checks what must
// hold for any input: no crash, no leak, no hang, no write past a buffer, and
// answers that fit together.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "inventory/inventory.h"
#include "inventory/wine_files.h"

namespace {

using namespace vellorin::inventory;

void Check(bool ok) {
    if (!ok) std::abort();
}

// Every item begins with the prefix of its list.
struct CheckingSink final : DriverSink {
    void AddAudio(std::string_view item) override { Check(item.starts_with("msacm") || item.starts_with("MSACM")); }
    void AddVideo(std::string_view item) override { Check(item.starts_with("vidc") || item.starts_with("VIDC")); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find(std::string_view("\0\xFF", 2));
    const std::string_view registryText = input.substr(0, split);
    const std::string_view profileText = split == std::string_view::npos ? std::string_view() : input.substr(split + 2);

    // The header comes first in every registry file; the fuzzer need not find it.
    RegistryFile registry("WINE REGISTRY Version 2\n" + std::string(registryText));
    ProfileText profile(profileText);
    CheckingSink sink;
    ListRegistryDrivers(registry, sink);
    ListIniDrivers(profile, sink);

    // The section in buffers of every small size: never a byte past the
    // buffer.
    for (std::uint32_t room = 3; room < 48; ++room) {
        std::string buffer(room + 8, '#');
        const std::uint32_t count = profile.ReadSection(buffer.data(), room);
        Check(count <= room - 2);
        Check(buffer.compare(room, 8, "########") == 0);
        // Two NULs in a row end it: the last entry's and one more, or for a
        // cut section the two after the cut.
        Check(buffer[count] == '\0');
        Check(count == 0 ? buffer[1] == '\0' : buffer[count - 1] == '\0' || buffer[count + 1] == '\0');
    }
    return 0;
}

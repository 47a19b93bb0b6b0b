#include <cstdint>
#include <string>
#include <string_view>

#include "inventory/inventory.h"

namespace vellorin::inventory {
namespace {

// The name buffer holds 255 characters; 200 of them (199 and the NUL) are
// offered to the enumeration.
constexpr std::size_t kNameBufferSize = 255;
constexpr std::uint32_t kNameCapacity = 200;

// The walk ends at "no more items". A key that fails at every index (it was
// removed while being walked) would never say so; this many failing answers
// in a row end the walk too.
constexpr int kMaxFailuresInARow = 16;

// A key opened for reading, closed when the step that opened it ends.
class OpenedKey {
public:
    OpenedKey(RegistrySource& registry, std::string_view subKey) : registry_(registry) {
        const std::string name(subKey);
        open_ = registry_.OpenKey(name.c_str(), key_) == kSuccess;
    }
    ~OpenedKey() {
        if (open_) registry_.CloseKey(key_);
    }
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;

    [[nodiscard]] bool IsOpen() const { return open_; }
    [[nodiscard]] RegistrySource::Key Get() const { return key_; }

private:
    RegistrySource& registry_;
    RegistrySource::Key key_{};
    bool open_ = false;
};

std::string BeforeFirstNul(std::string text) {
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

// A value's data as text before its first NUL, whatever its type: one call
// for the size, one for the data in a buffer of blanks of that size.
std::string ReadValueText(RegistrySource& registry, RegistrySource::Key key, const std::string& name) {
    std::uint32_t size = 0;
    registry.QueryValue(key, name.c_str(), nullptr, size);
    if (size == 0) return {};
    std::string data(size, ' ');
    std::uint32_t capacity = size;
    registry.QueryValue(key, name.c_str(), data.data(), capacity);
    return BeforeFirstNul(std::move(data));
}

}  // namespace

void ListRegistryDrivers(RegistrySource& registry, DriverSink& sink) {
    const OpenedKey drivers(registry, kDriversKey);
    if (!drivers.IsOpen()) return;

    int failuresInARow = 0;
    for (std::uint32_t index = 0; index <= INT32_MAX; ++index) {
        std::string buffer(kNameBufferSize, ' ');
        std::uint32_t capacity = kNameCapacity;
        const long answer = registry.EnumValueName(drivers.Get(), index, buffer.data(), capacity);
        if (answer == kNoMoreItems) break;
        if (answer == kSuccess || answer == kMoreData) {
            failuresInARow = 0;
        } else if (++failuresInARow >= kMaxFailuresInARow) {
            break;
        }

        // A buffer the enumeration left without a NUL gives an empty name.
        const auto nul = buffer.find('\0');
        const std::string name = nul == std::string::npos ? std::string() : buffer.substr(0, nul);
        const std::string file = ReadValueText(registry, drivers.Get(), name);
        if (name.empty() || file.empty()) continue;

        std::string description;
        if (const OpenedKey descriptions(registry, kDescriptionsKey); descriptions.IsOpen()) {
            description = ReadValueText(registry, descriptions.Get(), file);
        }
        const std::string item = name + " : " + file + " : " + description;
        if (name.starts_with("vidc")) sink.AddVideo(item);
        if (name.starts_with("msacm")) sink.AddAudio(item);
        if ((StartsWithAnyCase(name, "VIDC") && !name.starts_with("vidc")) ||
            (StartsWithAnyCase(name, "MSACM") && !name.starts_with("msacm"))) {
            sink.RegistryValueLeftOutForItsCase(name);
        }
    }
}

}  // namespace vellorin::inventory

// The installed codec drivers: the registry's driver keys and the drivers32
// section of system.ini, read through a thin seam so that the walks run the
// same against the real system and against test data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellorin::inventory {

inline constexpr std::string_view kDriversKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers32";
inline constexpr std::string_view kDescriptionsKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers.desc";

// System error codes the walks act on.
inline constexpr long kSuccess = 0;
inline constexpr long kMoreData = 234;
inline constexpr long kNoMoreItems = 259;

// Where the items go: the audio list (kept sorted by whoever shows it) and
// the video list (in the order added).
class DriverSink {
public:
    virtual ~DriverSink() = default;
    virtual void AddAudio(std::string_view item) = 0;
    virtual void AddVideo(std::string_view item) = 0;
    // An entry of the section that the rule leaves out for its case alone:
    // its key begins with vidc or msacm in other letters than capitals
    // (Wine's own system.ini writes them so). Told, never listed.
    virtual void LeftOutForItsCase(std::string_view entry) { (void)entry; }
    // A registry value with a name and data that the rule leaves out for its
    // case alone: its name begins with VIDC or MSACM in other letters than
    // small ones. Told, never listed.
    virtual void RegistryValueLeftOutForItsCase(std::string_view name) { (void)name; }
};

// Collects the items in the order added, and counts what was left out.
struct DriverLists final : DriverSink {
    std::vector<std::string> audio;
    std::vector<std::string> video;
    std::size_t leftOutForTheirCase = 0;
    std::size_t registryLeftOutForTheirCase = 0;
    void AddAudio(std::string_view item) override { audio.emplace_back(item); }
    void AddVideo(std::string_view item) override { video.emplace_back(item); }
    void LeftOutForItsCase(std::string_view) override { ++leftOutForTheirCase; }
    void RegistryValueLeftOutForItsCase(std::string_view) override { ++registryLeftOutForTheirCase; }
};

// Whether text begins with prefix (in capitals) in any mix of capitals and
// small letters.
inline bool StartsWithAnyCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

// The four registry operations, on keys under HKEY_LOCAL_MACHINE. Results
// are system error codes; texts are single-byte.
class RegistrySource {
public:
    using Key = std::uintptr_t;
    virtual ~RegistrySource() = default;
    // Opens the sub-key for reading.
    virtual long OpenKey(const char* subKey, Key& key) = 0;
    // Writes the name of the value at the index, and a NUL, into name; the
    // capacity counts characters with the NUL. Only the name is asked for.
    virtual long EnumValueName(Key key, std::uint32_t index, char* name,
                               std::uint32_t& nameCapacity) = 0;
    // Reads a value's data into data (null to ask for the size only); size
    // is the capacity in bytes on entry and the size of the data on return.
    virtual long QueryValue(Key key, const char* valueName, char* data, std::uint32_t& size) = 0;
    virtual long CloseKey(Key key) = 0;
};

// The drivers32 section of system.ini.
class ProfileSource {
public:
    virtual ~ProfileSource() = default;
    // Fills the buffer with the section's lines, each ended by a NUL and the
    // last by a second NUL; returns the characters written without that last
    // NUL, 0 when there is no section or it is empty.
    virtual std::uint32_t ReadSection(char* buffer, std::uint32_t size) = 0;
};

// Appends "name : file : description" for every driver value whose name
// begins "vidc" (video) or "msacm" (audio), in enumeration order.
void ListRegistryDrivers(RegistrySource& registry, DriverSink& sink);

// Appends "key : value" for every entry of the section that begins "VIDC"
// (video) or "MSACM" (audio), in section order. Returns whether the section
// read yielded any characters.
bool ListIniDrivers(ProfileSource& profile, DriverSink& sink);

// The installed drivers as the main window's Load sequence lists them: the
// registry's, then the section's. Returns whether the section read yielded
// any characters. A third source of drivers joins here.
bool ListInstalledDrivers(RegistrySource& registry, ProfileSource& profile, DriverSink& sink);

}  // namespace vellorin::inventory

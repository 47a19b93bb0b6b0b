#include "cli/installed.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "sources/whole_file.h"
#include "output/escape.h"
#include "cli/list_order.h"
#include "inventory/inventory.h"
#include "inventory/wine_files.h"
#ifdef _WIN32
#include <windows.h>

#include "inventory/win32_sources.h"
#endif

namespace vellorin::cli {

using output::EscapeName;
namespace {

#ifdef _WIN32
// The list box compares its items with the user's locale, ignoring case.
int CompareAsListBox(const std::string& a, const std::string& b) {
    const auto wide = [](const std::string& text) {
        const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring result(static_cast<std::size_t>(std::max(size, 0)), L'\0');
        if (size > 0) {
            MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
        }
        return result;
    };
    const std::wstring x = wide(a);
    const std::wstring y = wide(b);
    return CompareStringW(GetUserDefaultLCID(), NORM_IGNORECASE, x.c_str(), -1, y.c_str(), -1) - CSTR_EQUAL;
}
#else
// Where there is no system comparison to ask: byte by byte, with A-Z taken as
// a-z.
int CompareAsListBox(const std::string& a, const std::string& b) {
    const auto lower = [](char c) {
        return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
#endif

#ifndef _WIN32
// A real system.reg is a few MB.
constexpr std::size_t kPrefixFileLimit = std::size_t{128} << 20;
#endif

}  // namespace

// Each item goes where the list box's binary search for it ends: in front of
// the first equal item the search meets, else where the search stops. In a
// sorted list the items less than the new one take places [0, below) and the
// equal ones [below, below + equal), so the search's path follows from those
// two counts alone and is replayed without comparing again.
std::vector<std::string> AsSortedListBox(std::vector<std::string> items) {
    ListOrder list(items.size(), CompareAsListBox);
    for (auto& item : items) {
        const std::size_t below = list.CountBelow(item, false);
        const std::size_t belowOrEqual = list.CountBelow(item, true);
        std::ptrdiff_t min = 0;
        std::ptrdiff_t max = static_cast<std::ptrdiff_t>(list.Size()) - 1;
        std::ptrdiff_t at = -1;
        while (min <= max) {
            const std::ptrdiff_t index = (min + max) / 2;
            if (static_cast<std::size_t>(index) < below) {
                min = index + 1;
            } else if (static_cast<std::size_t>(index) >= belowOrEqual) {
                max = index - 1;
            } else {
                at = index;
                break;
            }
        }
        list.Insert(static_cast<std::size_t>(at >= 0 ? at : min), std::move(item));
    }
    return std::move(list).Items();
}

std::filesystem::path WinePrefixFolder() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') return prefix;
    const char* home = std::getenv("HOME");
    // Without a home there is no ~/.wine: never a prefix in the current folder.
    if (home == nullptr || *home == '\0' || !std::filesystem::path(home).is_absolute()) return {};
    return std::filesystem::path(home) / ".wine";
}

std::optional<DriverLists> ListInstalledDrivers(std::string& error) {
    DriverLists lists;
#ifdef _WIN32
    (void)error;
    inventory::WindowsRegistry registry;
    inventory::WindowsProfile profile;
    inventory::ListInstalledDrivers(registry, profile, lists);
#else
    const auto prefix = WinePrefixFolder();
    if (prefix.empty()) {
        error = "no Wine prefix: WINEPREFIX is not set, and HOME is not set or not an absolute path";
        return std::nullopt;
    }
    const auto registryPath = prefix / "system.reg";
    WholeFile registryText = ReadWholeFile(registryPath.c_str(), kPrefixFileLimit);
    if (!registryText.bytes) {
        error = EscapeName(registryPath.string()) + ": " + registryText.problem;
        if (registryText.missing) {
            error = "no Wine prefix at " + EscapeName(prefix.string()) + " (" + error + "; set WINEPREFIX)";
        }
        return std::nullopt;
    }
    const auto iniPath = prefix / "drive_c" / "windows" / "system.ini";
    WholeFile iniText = ReadWholeFile(iniPath.c_str(), kPrefixFileLimit);
    if (!iniText.bytes && !iniText.missing) {
        error = EscapeName(iniPath.string()) + ": " + iniText.problem;
        return std::nullopt;
    }
    // Each file's bytes go as soon as its reader has what it needs.
    inventory::RegistryFile registry(std::move(*registryText.bytes),
                                     {inventory::kDriversKey, inventory::kDescriptionsKey});
    registryText.bytes.reset();
    inventory::ProfileText profile(iniText.bytes ? std::string_view(*iniText.bytes) : std::string_view());
    iniText.bytes.reset();
    inventory::ListInstalledDrivers(registry, profile, lists);
#endif
    lists.audio = AsSortedListBox(std::move(lists.audio));
    return lists;
}
}  // namespace vellorin::cli

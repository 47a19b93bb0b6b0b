#include "cli/installed.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "analysis/file_head.h"
#include "cli/report.h"
#include "inventory/inventory.h"
#include "inventory/wine_files.h"
#ifdef _WIN32
#include <windows.h>

#include "inventory/win32_sources.h"
#endif

namespace vellorin::cli {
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

// Each item goes where a binary search for it ends, in front of an equal item
// it meets, as the list box inserts it.
std::vector<std::string> AsSortedListBox(const std::vector<std::string>& items) {
    std::vector<std::string> sorted;
    for (const auto& item : items) {
        std::ptrdiff_t min = 0;
        std::ptrdiff_t max = static_cast<std::ptrdiff_t>(sorted.size()) - 1;
        std::ptrdiff_t at = -1;
        while (min <= max) {
            const std::ptrdiff_t index = (min + max) / 2;
            const int order = CompareAsListBox(sorted[static_cast<std::size_t>(index)], item);
            if (order == 0) {
                at = index;
                break;
            }
            if (order > 0) max = index - 1; else min = index + 1;
        }
        sorted.insert(sorted.begin() + (at >= 0 ? at : min), item);
    }
    return sorted;
}

std::filesystem::path WinePrefixFolder() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') return prefix;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".wine";
}

std::optional<DriverLists> ListInstalledDrivers(std::string& error) {
    DriverLists lists;
#ifdef _WIN32
    (void)error;
    inventory::WindowsRegistry registry;
    inventory::WindowsProfile profile;
    inventory::ListRegistryDrivers(registry, lists);
    inventory::ListIniDrivers(profile, lists);
#else
    const auto prefix = WinePrefixFolder();
    const auto registryPath = prefix / "system.reg";
    const WholeFile registryText = ReadWholeFile(registryPath.c_str(), kPrefixFileLimit);
    if (!registryText.bytes) {
        error = EscapeName(registryPath.string()) + ": " + registryText.problem;
        if (registryText.missing) {
            error = "no Wine prefix at " + EscapeName(prefix.string()) + " (" + error + "; set WINEPREFIX)";
        }
        return std::nullopt;
    }
    const auto iniPath = prefix / "drive_c" / "windows" / "system.ini";
    const WholeFile iniText = ReadWholeFile(iniPath.c_str(), kPrefixFileLimit);
    if (!iniText.bytes && !iniText.missing) {
        error = EscapeName(iniPath.string()) + ": " + iniText.problem;
        return std::nullopt;
    }
    inventory::RegistryFile registry(*registryText.bytes);
    inventory::ProfileText profile(iniText.bytes.value_or(""));
    inventory::ListRegistryDrivers(registry, lists);
    inventory::ListIniDrivers(profile, lists);
#endif
    lists.audio = AsSortedListBox(lists.audio);
    return lists;
}
int PrintInstalled(bool json, std::ostream& out, std::ostream& err) {
    std::string error;
    const auto lists = ListInstalledDrivers(error);
    if (!lists) {
        err << "vellorin-cli: " << error << '\n';
        return 1;
    }
    if (json) {
        nlohmann::ordered_json object;
        object["audio"] = nlohmann::ordered_json::array();
        object["video"] = nlohmann::ordered_json::array();
        for (const auto& item : lists->audio) object["audio"].push_back(Latin1ToUtf8(item));
        for (const auto& item : lists->video) object["video"].push_back(Latin1ToUtf8(item));
        out << JsonLine(object);
    } else {
        out << "Audio :\n";
        for (const auto& item : lists->audio) out << EscapeForTerminal(item) << '\n';
        out << "Video :\n";
        for (const auto& item : lists->video) out << EscapeForTerminal(item) << '\n';
    }
    out.flush();
    return 0;
}

}  // namespace vellorin::cli

#include "cli/installed.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/report.h"
#include "inventory/inventory.h"
#include "inventory/wine_files.h"
#ifdef _WIN32
#include "inventory/win32_sources.h"
#endif

namespace vellorin::cli {
namespace {

// The window's audio list keeps its items sorted without regard to case.
bool ListBoxOrder(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        };
        return lower(x) < lower(y);
    });
}

#ifndef _WIN32
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
#endif

}  // namespace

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
    const auto registryText = ReadWholeFile(prefix / "system.reg");
    if (!registryText) {
        error = "no Wine prefix at " + prefix.string() + " (its system.reg cannot be read; set WINEPREFIX)";
        return std::nullopt;
    }
    inventory::RegistryFile registry(*registryText);
    inventory::ProfileText profile(ReadWholeFile(prefix / "drive_c" / "windows" / "system.ini").value_or(""));
    inventory::ListRegistryDrivers(registry, lists);
    inventory::ListIniDrivers(profile, lists);
#endif
    std::stable_sort(lists.audio.begin(), lists.audio.end(), ListBoxOrder);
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

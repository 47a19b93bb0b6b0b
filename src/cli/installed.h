// vellorin-cli --installed: the installed codec drivers, as the window lists them.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "inventory/inventory.h"

namespace vellorin::cli {

// The audio items sorted as the window's audio list sorts, the video items
// in the order found.
using DriverLists = inventory::DriverLists;

// The folder of the Wine prefix whose codecs are listed where the system
// itself is not Windows: $WINEPREFIX, else ~/.wine; empty when neither is set
// (HOME unset, empty or not absolute), never a folder relative to this one.
[[nodiscard]] std::filesystem::path WinePrefixFolder();

// Lists the drivers. On Windows from the system's own registry and
// system.ini; elsewhere from the Wine prefix's system.reg and
// drive_c/windows/system.ini. Nothing, with the reason in error, when there is
// no such prefix.
[[nodiscard]] std::optional<DriverLists> ListInstalledDrivers(std::string& error);

// The items in the order a sorted list box shows them when they are added
// one by one (on Windows with the list box's own comparison).
[[nodiscard]] std::vector<std::string> AsSortedListBox(std::vector<std::string> items);


}  // namespace vellorin::cli

// What the windows ask of the world outside them. The program runs with the
// real ones; tests replace single entries to watch the windows without
// ending the test process or starting a browser.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "inventory/inventory.h"

namespace vellorin::app {

using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

struct AppServices {
    // The Load sequence's inventory steps (inventory::ListInstalledDrivers):
    // tells whether the section read yielded any characters, for only then
    // is the command line taken up.
    std::function<bool(inventory::DriverSink&)> listInstalledDrivers;
    // Everything after the program's name on its command line.
    std::wstring argumentText;
    // Quit: ends the program at once.
    std::function<void()> quit;
    // The main window was closed.
    std::function<void()> mainWindowClosed;
    // Opens the home page for the link of the About window.
    std::wstring homePage;
    ShellExecuteFunction shellExecute = nullptr;
};

// The real services: the registry, system.ini, the process's command line,
// ExitProcess, PostQuitMessage and ShellExecuteW.
[[nodiscard]] AppServices SystemServices();

}  // namespace vellorin::app

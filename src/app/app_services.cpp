/*
 * Builds the AppServices the program runs with. They list installed drivers through the Windows
 * registry and profile, and hold the argument text of this process's command line. They also
 * supply the quit, main-window-closed and shell-open actions.
 */
#include "app/app_services.h"

#include <shellapi.h>

#include "app/command_line.h"
#include "app/home_page.h"
#include "inventory/win32_sources.h"

// The home page is set in one place, the build (VELLORIN_HOME_PAGE).
#ifndef VELLORIN_HOME_PAGE
#error "VELLORIN_HOME_PAGE is set by the build"
#endif

namespace vellorin::app {

AppServices SystemServices() {
    AppServices services;
    services.listInstalledDrivers = [](inventory::DriverSink& sink) {
        inventory::WindowsRegistry registry;
        inventory::WindowsProfile profile;
        return inventory::ListInstalledDrivers(registry, profile, sink);
    };
    services.argumentText = ArgumentText(GetCommandLineW());
    services.quit = [] { ExitProcess(0); };
    services.mainWindowClosed = [] { PostQuitMessage(0); };
    // Adjacent literals join, so the build's home page, which must be a narrow string literal,
    // becomes a wide one.
    services.homePage = L"" VELLORIN_HOME_PAGE;
    services.shellExecute = &ShellExecuteW;
    return services;
}

}  // namespace vellorin::app

#include "app/app_services.h"

#include <shellapi.h>

#include "app/command_line.h"
#include "inventory/win32_sources.h"

#ifndef VELLORIN_HOME_PAGE
#define VELLORIN_HOME_PAGE "https://www.vellorin.example/"
#endif

namespace vellorin::app {

AppServices SystemServices() {
    AppServices services;
    services.listRegistryDrivers = [](inventory::DriverSink& sink) {
        inventory::WindowsRegistry registry;
        inventory::ListRegistryDrivers(registry, sink);
    };
    services.listIniDrivers = [](inventory::DriverSink& sink) {
        inventory::WindowsProfile profile;
        return inventory::ListIniDrivers(profile, sink);
    };
    services.argumentText = ArgumentText(GetCommandLineW());
    services.quit = [] { ExitProcess(0); };
    services.mainWindowClosed = [] { PostQuitMessage(0); };
    services.homePage = L"" VELLORIN_HOME_PAGE;
    services.shellExecute = &ShellExecuteW;
    return services;
}

}  // namespace vellorin::app

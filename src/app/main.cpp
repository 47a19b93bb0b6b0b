// vellorin.exe: loads the main window and runs until it is closed.
#include <windows.h>
#include <commctrl.h>

#include "app/app_services.h"
#include "app/form1.h"
#include "app/message_loop.h"
#include "platform/system_dlls.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    vellorin::platform::LoadDllsFromTheSystemFolderOnly();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    const vellorin::app::AppServices services = vellorin::app::SystemServices();
    if (vellorin::app::LoadForm1(services, showCommand) == nullptr) return 1;
    return vellorin::app::RunMessageLoop();
}

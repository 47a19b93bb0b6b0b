// vellorin.exe: loads the main window and runs until it is closed.
#include <windows.h>
#include <commctrl.h>

#include "app/app_services.h"
#include "app/form1.h"
#include "app/message_loop.h"
#include "platform/system_dlls.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    vellorin::platform::LoadDllsFromTheSystemFolderOnly();
    // What the window's DLLs load later by name comes first, then the window's
    // own DLLs, each with what it imports taken from the system folder.
    vellorin::platform::LoadSystemDllsAhead({L"advapi32.dll", L"msimg32.dll", L"ole32.dll", L"imm32.dll",
                                             L"uxtheme.dll", L"gdi32.dll", L"user32.dll", L"comctl32.dll",
                                             L"comdlg32.dll", L"shell32.dll"});
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    const vellorin::app::AppServices services = vellorin::app::SystemServices();
    if (vellorin::app::LoadForm1(services, showCommand) == nullptr) return 1;
    return vellorin::app::RunMessageLoop();
}

/*
 * Runs the thread's message loop. Keyboard messages go first to the main or About window as a
 * dialog would take them, and only messages left over are translated and dispatched.
 */
#include "app/message_loop.h"

#include "app/form1.h"
#include "app/form2.h"

namespace vellorin::app {
namespace {

bool IsOwnWindow(HWND window) {
    wchar_t name[32] = {};
    if (window == nullptr || GetClassNameW(window, name, 32) == 0) return false;
    return lstrcmpW(name, kForm1Class) == 0 || lstrcmpW(name, kForm2Class) == 0;
}

}  // namespace

bool TranslateDialogKeys(MSG& message) {
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    // Limited to the program's own classes, so IsDialogMessageW never handles keys for other
    // top-level windows.
    return IsOwnWindow(root) && IsDialogMessageW(root, &message);
}

int RunMessageLoop() {
    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        if (TranslateDialogKeys(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // GetMessageW returns -1 on error, which becomes exit code 1. It returns 0 on WM_QUIT, whose
    // wParam is the exit code.
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace vellorin::app

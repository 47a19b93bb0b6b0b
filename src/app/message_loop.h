// The program's message loop.
#pragma once

#include <windows.h>

namespace vellorin::app {

// Gives the keyboard message to the window it belongs to the way a dialog
// takes it (Tab, Shift+Tab, access keys). Returns whether it was used.
bool TranslateDialogKeys(MSG& message);

// Runs until the main window has closed; returns the exit code.
int RunMessageLoop();

}  // namespace vellorin::app

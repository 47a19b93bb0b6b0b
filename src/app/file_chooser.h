// The open-file dialog behind a click on the file field.
#pragma once

#include <windows.h>

#include <string>

namespace vellorin::app {

// Shows the open-file dialog, modal to the owner, and returns the text the
// file field takes: the chosen path, or the empty text when nothing was
// chosen.
[[nodiscard]] std::wstring ChooseFile(HWND owner);

}  // namespace vellorin::app

// The main window: the file field, the two results and the installed codecs.
#pragma once

#include <windows.h>

#include <string>

#include "analysis/avi_header_walk.h"
#include "app/app_services.h"

namespace vellorin::app {

inline constexpr wchar_t kForm1Class[] = L"VellorinForm1";
inline constexpr wchar_t kMessageBoxTitle[] = L"Vellorin";

// Control identifiers. None is IDOK or IDCANCEL: the window has no default or
// cancel button, so Enter presses only the push button that has the focus,
// and Esc does nothing.
namespace form1 {
enum Control : int {
    kFrame1 = 100,
    kText1,
    kFrame2,
    kLabel1,
    kFrame3,
    kLabel2,
    kFrame4,
    kLabel4,
    kList1,
    kCommand2,
    kCommand3,
    kLabel3,
    kList2,
};
}  // namespace form1

// Creates the main window, runs its Load sequence (the inventory steps, then
// the command-line file) and then shows it with the focus in the file field.
HWND LoadForm1(const AppServices& services, int showCommand);

// What the file field's text names: a local file's result, or, for a web
// address (read by the Linux vellorin-cli only), "Can't open file..." without
// the file system being asked.
[[nodiscard]] AnalysisResult AnalyseTyped(const std::wstring& text);

// Analyses the path in the file field and shows the two results, or the
// message of a failure in a message box.
void AnalyseFile(HWND form1);

}  // namespace vellorin::app

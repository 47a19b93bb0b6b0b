// The About window: product, version, the home-page link.
#pragma once

#include <windows.h>

#include "app/app_services.h"

namespace vellorin::app {

inline constexpr wchar_t kForm2Class[] = L"VellorinForm2";

namespace form2 {
enum Control : int {
    kFrame1 = 100,
    kLabel1,
    kLabel2,
    kLabel4,
    kLabel3,
    kCommand1,
};
}  // namespace form2

// Opens the About window modeless and without owner; the main window stays
// disabled until it is closed. Returns at once.
HWND OpenForm2(HWND form1, const AppServices& services);

}  // namespace vellorin::app

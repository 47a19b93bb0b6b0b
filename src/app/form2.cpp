#include "app/form2.h"

#include <commctrl.h>

#include <array>
#include <memory>
#include <string>

#include "app/version.h"
#include "app/win32_ui.h"

namespace vellorin::app {
namespace {

using namespace form2;

constexpr int kClientWidth = 315;
constexpr int kClientHeight = 213;
constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;

// Controls inside the frame stand at the frame's position plus their own.
// Only the Close button takes the focus.
constexpr std::array kControls{
    ControlTemplate{kFrame1, WC_BUTTONW, L"Vellorin v" VELLORIN_SHOWN_VERSION_W, BS_GROUPBOX, 0, {8, 8, 297, 161}},
    ControlTemplate{kLabel1, WC_STATICW,
                L"Just a little tool to receive the codecs an avi file is encoded with... have fun :)",
                kLabel, 0, {8 + 8, 8 + 24, 273, 33}},
    ControlTemplate{kLabel2, WC_STATICW, L"Newer releases can be downloaded at :", kLabel, 0,
                {8 + 8, 8 + 56, 281, 17}},
    // The home-page address goes in when the window is created.
    ControlTemplate{kLabel4, WC_STATICW, L"", kLabel | SS_NOTIFY, 0, {8 + 40, 8 + 80, 209, 17}},
    ControlTemplate{kLabel3, WC_STATICW,
                L"If you get an <unknown> for an avi file, please drop me a note, so I can include "
                L"the matching codec with your help... thanks.",
                kLabel, 0, {8 + 8, 8 + 104, 281, 49}},
    ControlTemplate{kCommand1, WC_BUTTONW, L"&Close", BS_PUSHBUTTON | WS_TABSTOP, 0, {96, 176, 129, 33}},
};

struct Form2State {
    HWND form1 = nullptr;
    AppServices services;
    UINT dpi = kLayoutDpi;
    Font font;
    Font linkFont;  // the home page's, underlined
};

struct Form2Create {
    HWND form1;
    const AppServices* services;
};


void SetFonts(HWND form2, Form2State& state) {
    Font font(CreateDialogFont(state.dpi, false));
    Font linkFont(CreateDialogFont(state.dpi, true));
    PlaceControls(form2, kControls, state.dpi, font.get());
    SendDlgItemMessageW(form2, kLabel4, WM_SETFONT, reinterpret_cast<WPARAM>(linkFont.get()), TRUE);
    // The controls no longer use the old fonts.
    state.font = std::move(font);
    state.linkFont = std::move(linkFont);
}

void OnCreate(HWND form2, Form2State& state) {
    // Created while the main window is disabled, and it stays so.
    EnableWindow(state.form1, FALSE);
    state.dpi = WindowDpi(form2);
    CreateControls(form2, kControls, state.dpi, nullptr);
    SetDlgItemTextW(form2, kLabel4, state.services.homePage.c_str());
    SetFonts(form2, state);
    SizeClientAndCentre(form2, kClientWidth, kClientHeight, state.dpi);
}

void OpenHomePage(const Form2State& state) {
    // What the desktop does with the address, and whether it can, is its own affair.
    if (state.services.shellExecute != nullptr) {
        state.services.shellExecute(nullptr, L"open", state.services.homePage.c_str(), L"", L"",
                                    SW_SHOWNORMAL);
    }
}

std::optional<LRESULT> Form2Message(HWND form2, Form2State& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        OnCreate(form2, state);
        return 0;
    case WM_COMMAND:
        // Enter and Esc arrive as IDOK and IDCANCEL: the window has no default
        // or cancel button, so Enter presses the button that has the focus and
        // Esc does nothing.
        if (LOWORD(wParam) == IDOK) {
            PressFocusedPushButton(form2);
        } else if (LOWORD(wParam) == kCommand1 && HIWORD(wParam) == BN_CLICKED) {
            EnableWindow(state.form1, TRUE);
            SendMessageW(form2, WM_CLOSE, 0, 0);
        } else if (LOWORD(wParam) == kLabel4 && HIWORD(wParam) == STN_CLICKED) {
            OpenHomePage(state);
        }
        return 0;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(form2, kLabel4)) {
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return std::nullopt;
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wParam) == GetDlgItem(form2, kLabel4)) {
            SetCursor(LoadCursorW(nullptr, IDC_UPARROW));
            return TRUE;
        }
        return std::nullopt;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) SetFocus(GetDlgItem(form2, kCommand1));
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        state.dpi = HIWORD(wParam);
        SetWindowPos(form2, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        SetFonts(form2, state);
        return 0;
    }
    case WM_CLOSE:
        // However the window is closed, the main window takes input again.
        EnableWindow(state.form1, TRUE);
        DestroyWindow(form2);
        return 0;
    case WM_NCDESTROY:
        if (IsWindow(state.form1)) EnableWindow(state.form1, TRUE);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

LRESULT CALLBACK Form2Proc(HWND form2, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto make = [](const void* params) {
        const auto* create = static_cast<const Form2Create*>(params);
        auto state = std::make_unique<Form2State>();
        state->form1 = create->form1;
        state->services = *create->services;
        return state;
    };
    return WindowWithState<Form2State>(form2, message, wParam, lParam, make, Form2Message);
}

}  // namespace

HWND OpenForm2(HWND form1, const AppServices& services) {
    EnableWindow(form1, FALSE);
    RegisterWindowClass(kForm2Class, Form2Proc);
    Form2Create params{form1, &services};
    HWND form2 = CreateWindowExW(0, kForm2Class, L"About", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), &params);
    if (form2 == nullptr) {
        // Nothing to close: the main window must not stay disabled.
        EnableWindow(form1, TRUE);
        return nullptr;
    }
    ShowWindow(form2, SW_SHOWNORMAL);
    return form2;
}

}  // namespace vellorin::app

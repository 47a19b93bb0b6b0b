#include "app/form1.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "sources/cant_open.h"
#include "sources/file_head.h"
#include "sources/web_address.h"
#include "app/command_line.h"
#include "app/file_chooser.h"
#include "app/form2.h"
#include "app/version.h"
#include "app/win32_ui.h"

namespace vellorin::app {
namespace {

using namespace form1;

constexpr int kClientWidth = 403;
constexpr int kClientHeight = 397;
constexpr wchar_t kCaption[] = L"Vellorin v" VELLORIN_SHOWN_VERSION_W L"  -- by Tarnwick";
constexpr wchar_t kInitialPath[] = L"c:\\Monster.inc_<unknown codec>.avi";
constexpr wchar_t kText1Tip[] = L"Click here to choose a file... :)";

constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;
constexpr DWORD kList = WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT;

// Frames hold no windows of their own: a control inside a frame stands at
// the frame's position plus its own. The order is the focus order.
constexpr std::array kControls{
    ControlTemplate{kFrame1, WC_BUTTONW, L"Select a File  :", BS_GROUPBOX, 0, {8, 8, 393, 41}},
    ControlTemplate{kText1, WC_EDITW, kInitialPath, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
                {8 + 16, 8 + 16, 369, 19}},
    ControlTemplate{kFrame2, WC_BUTTONW, L"Audio Codec :", BS_GROUPBOX, 0, {8, 56, 393, 41}},
    ControlTemplate{kLabel1, WC_STATICW, L"<none>", kLabel, 0, {8 + 16, 56 + 16, 361, 17}},
    ControlTemplate{kFrame3, WC_BUTTONW, L"Video Codec :", BS_GROUPBOX, 0, {8, 104, 393, 41}},
    ControlTemplate{kLabel2, WC_STATICW, L"<none>", kLabel, 0, {8 + 16, 104 + 16, 369, 17}},
    ControlTemplate{kFrame4, WC_BUTTONW, L"Installed Codecs :", BS_GROUPBOX, 0, {8, 152, 393, 201}},
    ControlTemplate{kLabel4, WC_STATICW, L"Audio :", kLabel, 0, {8 + 8, 152 + 16, 137, 17}},
    ControlTemplate{kList1, WC_LISTBOXW, L"", kList | LBS_SORT, WS_EX_CLIENTEDGE, {8 + 8, 152 + 32, 377, 69}},
    ControlTemplate{kCommand2, WC_BUTTONW, L"&Quit", BS_PUSHBUTTON | WS_TABSTOP, 0, {8, 360, 153, 33}},
    ControlTemplate{kCommand3, WC_BUTTONW, L"&About", BS_PUSHBUTTON | WS_TABSTOP, 0, {248, 360, 153, 33}},
    ControlTemplate{kLabel3, WC_STATICW, L"Video :", kLabel, 0, {8 + 8, 152 + 104, 201, 17}},
    ControlTemplate{kList2, WC_LISTBOXW, L"", kList, WS_EX_CLIENTEDGE, {8 + 8, 152 + 120, 377, 69}},
};

struct Form1State {
    AppServices services;
    UINT dpi = kLayoutDpi;
    Font font;
    HWND focus = nullptr;  // the control that had the focus when the window was deactivated
};


// The inventory steps append to the two lists: the audio list sorts itself.
class ListSink final : public inventory::DriverSink {
public:
    explicit ListSink(HWND form1) : form1_(form1) {}
    void AddAudio(std::string_view item) override { Add(kList1, item); }
    void AddVideo(std::string_view item) override { Add(kList2, item); }

private:
    void Add(int list, std::string_view item) {
        const std::wstring text = DisplayText(item);
        SendDlgItemMessageW(form1_, list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    HWND form1_;
};

void Text1Click(HWND form1) {
    const std::wstring chosen = ChooseFile(form1);
    SetDlgItemTextW(form1, kText1, chosen.c_str());
    AnalyseFile(form1);
}

// The file field starts the file chooser on a mouse click: the left button
// pressed on it and released on it. Not when the button was pressed
// elsewhere, nor when the field gets the focus or is typed into.
LRESULT CALLBACK Text1Proc(HWND text1, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR pressed) {
    if (message == WM_NCDESTROY) RemoveWindowSubclass(text1, Text1Proc, 0);
    if (message == WM_LBUTTONDOWN) SetWindowSubclass(text1, Text1Proc, 0, TRUE);
    // A press whose release never comes to the field (the mouse taken
    // elsewhere) is forgotten; the release itself sees the press it had.
    if (message == WM_CAPTURECHANGED) SetWindowSubclass(text1, Text1Proc, 0, FALSE);
    const LRESULT result = DefSubclassProc(text1, message, wParam, lParam);
    if (message == WM_LBUTTONUP && pressed) {
        SetWindowSubclass(text1, Text1Proc, 0, FALSE);
        RECT client{};
        GetClientRect(text1, &client);
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (PtInRect(&client, point)) Text1Click(GetParent(text1));
    }
    return result;
}

// A file dropped on the window is taken as if it had been chosen in the
// file chooser: the first of several, and a folder like any path that is
// not a file. A disabled window takes no input: while the About window, the
// chooser or a message box holds it, a drop is let go and nothing changes
// behind that window.
void OnDropFiles(HWND form1, HDROP drop) {
    if (!IsWindowEnabled(form1)) {
        DragFinish(drop);
        return;
    }
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    const UINT copied = DragQueryFileW(drop, 0, path.data(), length + 1);
    DragFinish(drop);
    if (copied == 0) return;
    path.resize(copied);
    SetDlgItemTextW(form1, kText1, path.c_str());
    AnalyseFile(form1);
}

void AddTooltip(HWND form1) {
    HWND tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form1,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    if (tooltip == nullptr) return;
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = form1;
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(form1, kText1));
    tool.lpszText = const_cast<wchar_t*>(kText1Tip);
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void OnCreate(HWND form1, Form1State& state) {
    state.dpi = WindowDpi(form1);
    state.font = Font(CreateDialogFont(state.dpi, false));
    CreateControls(form1, kControls, state.dpi, state.font.get());
    SetWindowSubclass(GetDlgItem(form1, kText1), Text1Proc, 0, 0);
    AddTooltip(form1);
    DragAcceptFiles(form1, TRUE);
    SizeClientAndCentre(form1, kClientWidth, kClientHeight, state.dpi);
}

void OnCommand(HWND form1, Form1State& state, int id, int code) {
    if (code != BN_CLICKED) return;
    if (id == kCommand2) {
        state.services.quit();
    } else if (id == kCommand3) {
        OpenForm2(form1, state.services);
    }
}

void OnActivate(HWND form1, Form1State& state, bool active) {
    // Like a dialog, the window gives the focus back to the control that had it.
    if (!active) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(form1, focus)) state.focus = focus;
    } else {
        SetFocus(state.focus != nullptr ? state.focus : GetDlgItem(form1, kText1));
    }
}

void OnDpiChanged(HWND form1, Form1State& state, UINT dpi, const RECT& suggested) {
    Font font(CreateDialogFont(dpi, false));
    state.dpi = dpi;
    SetWindowPos(form1, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    PlaceControls(form1, kControls, dpi, font.get());
    state.font = std::move(font);
}

std::optional<LRESULT> Form1Message(HWND form1, Form1State& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        OnCreate(form1, state);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            PressFocusedPushButton(form1);  // Enter; Esc (IDCANCEL) does nothing
        } else {
            OnCommand(form1, state, LOWORD(wParam), HIWORD(wParam));
        }
        return 0;
    case WM_ACTIVATE:
        OnActivate(form1, state, LOWORD(wParam) != WA_INACTIVE);
        return 0;
    case WM_DPICHANGED:
        OnDpiChanged(form1, state, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_DROPFILES:
        OnDropFiles(form1, reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_DESTROY:
        if (state.services.mainWindowClosed) state.services.mainWindowClosed();
        return 0;
    default:
        return std::nullopt;
    }
}

LRESULT CALLBACK Form1Proc(HWND form1, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto make = [](const void* params) {
        auto state = std::make_unique<Form1State>();
        state->services = *static_cast<const AppServices*>(params);
        return state;
    };
    return WindowWithState<Form1State>(form1, message, wParam, lParam, make, Form1Message);
}

void LoadSequence(HWND form1, const AppServices& services) {
    ListSink sink(form1);
    const bool sectionRead = services.listInstalledDrivers ? services.listInstalledDrivers(sink) : false;
    if (!sectionRead) return;

    const auto path = CommandLinePath(services.argumentText);
    if (!path) return;
    SetDlgItemTextW(form1, kText1, path->c_str());
    AnalyseFile(form1);
}

}  // namespace

HWND LoadForm1(const AppServices& services, int showCommand) {
    RegisterWindowClass(kForm1Class, Form1Proc);
    HWND form1 = CreateWindowExW(0, kForm1Class, kCaption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), const_cast<AppServices*>(&services));
    if (form1 == nullptr) return nullptr;
    LoadSequence(form1, services);
    ShowWindow(form1, showCommand);
    UpdateWindow(form1);
    SetFocus(GetDlgItem(form1, kText1));
    return form1;
}

AnalysisResult AnalyseTyped(const std::wstring& text) {
    // A web address is not a file of this system: the window says it cannot
    // open it without asking the file system for it.
    std::string scheme;
    for (const wchar_t c : std::wstring_view(text).substr(0, 8)) scheme += c < 0x80 ? static_cast<char>(c) : '?';
    if (sources::IsWebAddress(scheme)) {
        return files::CantOpen("web addresses are read by the Linux vellorin-cli only, not by this program");
    }
    return AnalysePath(text.c_str());
}

void AnalyseFile(HWND form1) {
    SetDlgItemTextW(form1, kLabel1, L"");
    SetDlgItemTextW(form1, kLabel2, L"");
    const AnalysisResult result = AnalyseTyped(GetText(GetDlgItem(form1, kText1)));
    if (result.message) {
        MessageBoxW(form1, DisplayText(*result.message).c_str(), kMessageBoxTitle, MB_OK);
    }
    SetDlgItemTextW(form1, kLabel1, DisplayText(result.audio).c_str());
    SetDlgItemTextW(form1, kLabel2, DisplayText(result.video).c_str());
}

}  // namespace vellorin::app

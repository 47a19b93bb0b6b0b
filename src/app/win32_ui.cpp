/*
 * Win32 helpers the windows share: DPI lookup and scaling, the dialog font, class registration,
 * Enter handling, sizing and centring, control creation and re-placement from templates, and text
 * conversion. Template rectangles are in kLayoutDpi pixels and every position passes through
 * Scale. So CreateControls at creation and PlaceControls after a DPI change produce the same
 * geometry for the same DPI. User32 entry points that may be absent are looked up once and cached
 * in function statics.
 */
#include "app/win32_ui.h"

#include <string>

#include "app/resource.h"

namespace vellorin::app {

UINT WindowDpi(HWND window) {
    // GetDpiForWindow exists from Windows 10 1607 on; older systems have one
    // DPI for the whole screen.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Null on systems without the export; the static makes the lookup happen only on the first
    // call.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr && window != nullptr) {
        // A zero result, as for a window the call cannot resolve, falls through to the screen's
        // DPI.
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    // If the screen DC cannot be had, layout stays unscaled at kLayoutDpi.
    return dpi > 0 ? static_cast<UINT>(dpi) : kLayoutDpi;
}

// MulDiv rounds to the nearest value. For example, 129 at 144 DPI with a 96 layout DPI gives
// 193.5, which rounds to 194.
int Scale(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), kLayoutDpi); }

HFONT CreateDialogFont(UINT dpi, bool underline) {
    // 8.25 points: the height in pixels is 8.25 / 72 inch at the given DPI.
    const int height = -MulDiv(825, static_cast<int>(dpi), 7200);
    // The negative height asks GDI for the character height rather than the cell height.
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, underline ? TRUE : FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
}

void RegisterWindowClass(const wchar_t* className, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // An already registered class returns here unchanged, so OpenForm2 can call this on every
    // opening; the procedure passed on later calls is then not used.
    if (GetClassInfoExW(GetModuleHandleW(nullptr), className, &windowClass)) return;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kIconId));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Adding 1 to a COLOR_ index is the Win32 rule for giving a system colour as a class brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);
}

bool PressFocusedPushButton(HWND window) {
    HWND focus = GetFocus();
    // Only direct children of the window count; focus elsewhere leaves Enter unused.
    if (focus == nullptr || GetParent(focus) != window) return false;
    wchar_t className[16] = {};
    // Longer class names are truncated to the buffer and so fail to match "Button".
    if (GetClassNameW(focus, className, 16) == 0 || lstrcmpiW(className, L"Button") != 0) return false;
    const LONG_PTR type = GetWindowLongPtrW(focus, GWL_STYLE) & BS_TYPEMASK;
    if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) return false;
    // Sends the same WM_COMMAND a mouse click produces, so Enter goes through the button's normal
    // handler.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED), reinterpret_cast<LPARAM>(focus));
    return true;
}

void SizeClientAndCentre(HWND window, int width, int height, UINT dpi) {
    // The client size is scaled first, then grown by the frame for the window's styles.
    RECT frame{0, 0, Scale(width, dpi), Scale(height, dpi)};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = reinterpret_cast<AdjustForDpiFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    // The plain call is the fallback when the per-DPI export is absent or fails; it uses the
    // system's frame metrics.
    if (adjustForDpi == nullptr || !adjustForDpi(&frame, style, FALSE, exStyle, dpi)) {
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    }
    const int outerWidth = frame.right - frame.left;
    const int outerHeight = frame.bottom - frame.top;

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // If monitor information fails, the primary screen's size is used instead.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        area = monitor.rcMonitor;
    }
    // Centres on the whole monitor, not its work area.
    const int left = area.left + (area.right - area.left - outerWidth) / 2;
    const int top = area.top + (area.bottom - area.top - outerHeight) / 2;
    SetWindowPos(window, nullptr, left, top, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CreateControls(HWND parent, std::span<const ControlTemplate> controls, UINT dpi, HFONT font) {
    for (const ControlTemplate& item : controls) {
        HWND control = CreateWindowExW(
            item.exStyle, item.className, item.text, WS_CHILD | WS_VISIBLE | item.style,
            Scale(item.rect.left, dpi), Scale(item.rect.top, dpi), Scale(item.rect.width, dpi),
            Scale(item.rect.height, dpi), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)),
            GetModuleHandleW(nullptr), nullptr);
        // A null font leaves the control on the system font until a later WM_SETFONT. FALSE skips
        // the redraw.
        if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
}

void PlaceControls(HWND parent, std::span<const ControlTemplate> controls, UINT dpi, HFONT font) {
    for (const ControlTemplate& item : controls) {
        HWND control = GetDlgItem(parent, item.id);
        if (control == nullptr) continue;
        // No per-control redraw here; the single InvalidateRect below repaints everything once.
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SetWindowPos(control, nullptr, Scale(item.rect.left, dpi), Scale(item.rect.top, dpi),
                     Scale(item.rect.width, dpi), Scale(item.rect.height, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(parent, nullptr, TRUE);
}

// Control bytes below 32 are replaced by characters in the Unicode Control Pictures block, so tab
// (9) shows as U+2409. Runs of other bytes, including those above 127, are converted with the ANSI
// code page.
std::wstring DisplayText(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    std::string_view rest = bytes;
    while (!rest.empty()) {
        std::size_t run = 0;
        while (run < rest.size() && static_cast<unsigned char>(rest[run]) >= 32) ++run;
        if (run > 0) {
            const int chunk = static_cast<int>(run);
            const int length = MultiByteToWideChar(CP_ACP, 0, rest.data(), chunk, nullptr, 0);
            std::wstring wide(static_cast<std::size_t>(length), L'\0');
            MultiByteToWideChar(CP_ACP, 0, rest.data(), chunk, wide.data(), length);
            text += wide;
            rest.remove_prefix(run);
        }
        if (!rest.empty()) {
            text += static_cast<wchar_t>(0x2400 + static_cast<unsigned char>(rest.front()));
            rest.remove_prefix(1);
        }
    }
    return text;
}

std::wstring GetText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // The extra character is room for the terminator. Fewer characters may come back than the
    // length reported, so the string is cut to what was copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

}  // namespace vellorin::app

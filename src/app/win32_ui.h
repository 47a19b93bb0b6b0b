// Small helpers shared by the two windows: DPI scaling, the default font,
// text conversion, control creation, and the frame of a window procedure.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vellorin::app {

// Layouts are drawn in pixels at 96 dots per inch.
inline constexpr UINT kLayoutDpi = 96;

// A rectangle of the layout, in pixels at 96 DPI.
struct LayoutRect {
    int left;
    int top;
    int width;
    int height;
};

// The DPI the window is shown at (the system DPI where the system cannot
// tell per window).
[[nodiscard]] UINT WindowDpi(HWND window);

[[nodiscard]] int Scale(int pixels, UINT dpi);

// "MS Sans Serif" 8.25 pt at the given DPI, the font of every control;
// underlined for a link. The caller owns the font.
[[nodiscard]] HFONT CreateDialogFont(UINT dpi, bool underline);

// A GDI font deleted with its owner. A font replaced by assignment is
// deleted then: give the controls the new one first.
class Font {
public:
    Font() = default;
    explicit Font(HFONT font) : font_(font) {}
    ~Font() {
        if (font_ != nullptr) DeleteObject(font_);
    }
    Font(Font&& other) noexcept : font_(std::exchange(other.font_, nullptr)) {}
    Font& operator=(Font&& other) noexcept {
        Font old(std::exchange(font_, std::exchange(other.font_, nullptr)));
        return *this;
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    [[nodiscard]] HFONT get() const { return font_; }

private:
    HFONT font_ = nullptr;
};

// The frame of a window procedure whose window keeps a State: made by
// make(lpCreateParams) at WM_NCCREATE and kept with the window, handed with
// every later message to handle(window, state, message, wParam, lParam),
// and deleted after WM_NCDESTROY, its fonts with it. handle returns the
// message's result, or nothing to leave the message to DefWindowProc.
template <typename State, typename Make, typename Handle>
LRESULT WindowWithState(HWND window, UINT message, WPARAM wParam, LPARAM lParam, Make make, Handle handle) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        std::unique_ptr<State> state = make(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
        return DefWindowProcW(window, message, wParam, lParam);
    }
    auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    const std::optional<LRESULT> result = handle(window, *state, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete state;
    }
    return result ? *result : DefWindowProcW(window, message, wParam, lParam);
}

// Registers a window class of this program (once per class name): the
// program's icon, the arrow cursor, the dialog background.
void RegisterWindowClass(const wchar_t* className, WNDPROC procedure);

// Sizes the window so that its client area is width × height layout pixels,
// and centres it on its monitor's screen (a taskbar may cover part of it).
void SizeClientAndCentre(HWND window, int width, int height, UINT dpi);

// Enter reaches a window from the dialog keys as IDOK. No button of this
// program's windows is the default: Enter presses the push button that has
// the focus (its BN_CLICKED, as a click sends), and does nothing elsewhere.
// Returns whether a button was pressed.
bool PressFocusedPushButton(HWND window);

// One control of a window's layout.
struct ControlTemplate {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;    // besides WS_CHILD | WS_VISIBLE
    DWORD exStyle;
    LayoutRect rect;
};

// Creates the controls in the order given (which is also the focus order),
// scaled for the DPI and in the given font.
void CreateControls(HWND parent, std::span<const ControlTemplate> controls, UINT dpi, HFONT font);

// Moves and resizes the controls for a new DPI and gives them the new font.
void PlaceControls(HWND parent, std::span<const ControlTemplate> controls, UINT dpi, HFONT font);

// Single-byte text (the system's ANSI code page) as window text. A byte below
// 32 has no glyph and a NUL would end the text, so each is shown as its
// control picture (U+2400 + byte): "Unknown FourCC : " and the code's bytes
// stay visible whatever they hold.
[[nodiscard]] std::wstring DisplayText(std::string_view bytes);

[[nodiscard]] std::wstring GetText(HWND window);

}  // namespace vellorin::app

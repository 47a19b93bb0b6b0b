// Small helpers shared by the two windows: DPI scaling, the default font,
// text conversion and control creation.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <string_view>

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

// Registers a window class of this program (once per class name): the
// program's icon, the arrow cursor, the dialog background.
void RegisterWindowClass(const wchar_t* className, WNDPROC procedure);

// Sizes the window so that its client area is width × height layout pixels,
// and centres it on its monitor's screen (a taskbar may cover part of it).
void SizeClientAndCentre(HWND window, int width, int height, UINT dpi);

// One control of a window's layout.
struct ControlSpec {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;    // besides WS_CHILD | WS_VISIBLE
    DWORD exStyle;
    LayoutRect rect;
};

// Creates the controls in the order given (which is also the focus order),
// scaled for the DPI and in the given font.
void CreateControls(HWND parent, std::span<const ControlSpec> controls, UINT dpi, HFONT font);

// Moves and resizes the controls for a new DPI and gives them the new font.
void PlaceControls(HWND parent, std::span<const ControlSpec> controls, UINT dpi, HFONT font);

// Single-byte text (the system's ANSI code page) as window text. A byte below
// 32 has no glyph and a NUL would end the text, so each is shown as its
// control picture (U+2400 + byte): "Unknown FourCC : " and the code's bytes
// stay visible whatever they hold.
[[nodiscard]] std::wstring DisplayText(std::string_view bytes);

[[nodiscard]] std::wstring GetText(HWND window);

}  // namespace vellorin::app

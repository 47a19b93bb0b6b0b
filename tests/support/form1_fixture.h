// A main window loaded with the test's own services, for the tests of the
// windows: the inventory steps add given items, Quit and closing are counted.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/form1.h"
#include "support/dialog_watcher.h"

namespace vellorin::testing {

using Items = std::vector<std::wstring>;

inline constexpr wchar_t kInitialPath[] = L"c:\\Monster.inc_<unknown codec>.avi";

// Expects the control at a position of its window's client area, and of a
// size, in pixels: rect holds left, top, width and height.
inline void ExpectPlaced(HWND window, HWND control, const RECT& rect) {
    RECT actual{};
    GetWindowRect(control, &actual);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, rect.left);
    EXPECT_EQ(actual.top, rect.top);
    EXPECT_EQ(actual.right - actual.left, rect.right);
    EXPECT_EQ(actual.bottom - actual.top, rect.bottom);
}

// The font a control draws its text with, as the control reports it.
inline LOGFONTW FontOf(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

// A label as the user reads it: text on the left, wrapped within its box, an
// ampersand shown as itself.
inline void ExpectPlainLeftLabel(HWND label) {
    const auto style = static_cast<DWORD>(GetWindowLongW(label, GWL_STYLE));
    EXPECT_EQ(style & SS_TYPEMASK, static_cast<DWORD>(SS_LEFT)) << "alignment";
    EXPECT_TRUE(style & SS_NOPREFIX) << "an ampersand must show as itself";
}

inline void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Items a test's inventory steps add, and what the section read answers.
struct Inventory {
    std::vector<std::string> registryAudio;
    std::vector<std::string> registryVideo;
    std::vector<std::string> iniAudio;
    std::vector<std::string> iniVideo;
    bool sectionRead = true;
};

class Form1Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
    }

    void TearDown() override {
        if (IsWindow(form1_)) DestroyWindow(form1_);
        Pump();
    }

    app::AppServices Services(std::wstring argument = L"", Inventory items = {}) {
        app::AppServices services;
        services.argumentText = std::move(argument);
        services.listInstalledDrivers = [items](inventory::DriverSink& sink) {
            for (const auto& item : items.registryAudio) sink.AddAudio(item);
            for (const auto& item : items.registryVideo) sink.AddVideo(item);
            for (const auto& item : items.iniAudio) sink.AddAudio(item);
            for (const auto& item : items.iniVideo) sink.AddVideo(item);
            return items.sectionRead;
        };
        services.quit = [this] { ++quits_; };
        services.mainWindowClosed = [this] { ++closes_; };
        services.homePage = L"https://home.example/";
        return services;
    }

    HWND Load(const app::AppServices& services) {
        form1_ = app::LoadForm1(services, SW_SHOWNORMAL);
        Pump();
        return form1_;
    }

    [[nodiscard]] HWND Control(int id) const { return GetDlgItem(form1_, id); }
    [[nodiscard]] std::wstring Text(int id) const { return WindowText(Control(id)); }

    [[nodiscard]] Items ListItems(int id) const {
        Items items;
        const auto count = SendMessageW(Control(id), LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring item(static_cast<std::size_t>(SendMessageW(Control(id), LB_GETTEXTLEN, i, 0)), L'\0');
            SendMessageW(Control(id), LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()));
            items.push_back(item);
        }
        return items;
    }

    // A mouse click on the file field, as the window receives it.
    void ClickText1() {
        SendMessageW(Control(app::form1::kText1), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
        SendMessageW(Control(app::form1::kText1), WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
        Pump();
    }

    HWND form1_ = nullptr;
    int quits_ = 0;
    int closes_ = 0;
};

}  // namespace vellorin::testing

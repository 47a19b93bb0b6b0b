/*
 * Tests the About window by opening it through the main window's button and checking its layout,
 * fonts, link drawing and clicking, DPI change, and how the main window's enabled state moves
 * through each way of closing. SetUp swaps the shell call for a recorder and installs two thread
 * hooks that write the main window's enabled state into a shared list when the About window is
 * created, sent WM_CLOSE and destroyed. TearDown removes the hooks and any About window a test
 * left open before the base fixture's own teardown runs. Key feeds keys through
 * TranslateDialogKeys in the same order as the program's loop.
 */
#include "app/form2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/message_loop.h"
#include "support/form1_fixture.h"

namespace vellorin::app {
namespace {

using testing::Pump;
using testing::WindowText;

// What the link handed to the shell, in place of starting a browser.
struct ShellCall {
    HWND owner;
    std::wstring operation, file, parameters, directory;
    INT show;
};
// Global because the recorder is a plain function pointer with no context to carry; SetUp clears
// it for each test.
std::vector<ShellCall> shellCalls;

HINSTANCE WINAPI RecordShellExecute(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                    LPCWSTR directory, INT show) {
    shellCalls.push_back({owner, operation, file, parameters, directory, show});
    // ShellExecute reports success with a value above 32, so this mimics a successful start.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

// The main window's enabled state at the moments of the About window's life.
std::vector<std::string> moments;
// Set by SetUp from Load; the hook callbacks have no fixture pointer and read it from here.
HWND watchedMain = nullptr;

bool IsForm2(HWND window) {
    wchar_t name[32] = {};
    // GetClassNameW truncates to the buffer, and kForm2Class is short enough to fit in 32
    // characters.
    GetClassNameW(window, name, 32);
    return lstrcmpW(name, kForm2Class) == 0;
}

void Note(const char* moment) {
    moments.push_back(std::string(moment) + (IsWindowEnabled(watchedMain) ? ": enabled" : ": disabled"));
}

// The CBT hook runs before the window exists and before it is destroyed. Because OpenForm2
// disables the main window before CreateWindowExW, "created" always records disabled.
LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto window = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_CREATEWND && IsForm2(window)) Note("created");
    if (code == HCBT_DESTROYWND && IsForm2(window)) Note("destroyed");
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// WH_CALLWNDPROC sees a sent message before the window procedure does. So "closing" records the
// state before Form2Message's WM_CLOSE handler re-enables the main window.
LRESULT CALLBACK CallHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_CLOSE && IsForm2(call->hwnd)) Note("closing");
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class Form2Test : public testing::Form1Test {
protected:
    void SetUp() override {
        auto services = Services();
        services.shellExecute = &RecordShellExecute;
        watchedMain = Load(services);
        // Cleared after Load because the globals outlive each fixture.
        shellCalls.clear();
        moments.clear();
        cbt_ = SetWindowsHookExW(WH_CBT, CbtHook, nullptr, GetCurrentThreadId());
        calls_ = SetWindowsHookExW(WH_CALLWNDPROC, CallHook, nullptr, GetCurrentThreadId());
    }
    void TearDown() override {
        UnhookWindowsHookEx(cbt_);
        UnhookWindowsHookEx(calls_);
        // Runs before the base teardown so that the base fixture never meets an About window left
        // over from a failed test.
        if (HWND about = FindAbout(); about != nullptr) DestroyWindow(about);
        Form1Test::TearDown();
    }

    static HWND FindAbout() { return FindWindowW(kForm2Class, nullptr); }

    HWND OpenAbout() {
        // Relies on the main window's kCommand3 button opening the About window. FindAbout then
        // returns null if no window was made.
        SendMessageW(Control(form1::kCommand3), BM_CLICK, 0, 0);
        Pump();
        return FindAbout();
    }

    // Delivers a key to the About window through the program's own loop rules.
    static void Key(HWND target, UINT message, WPARAM key) {
        // Time and point are zero. Dialog keys are tried first, then the message is translated and
        // dispatched, as RunMessageLoop does; Pump then delivers any WM_CHAR that TranslateMessage
        // posted.
        MSG msg{target, message, key, 0, 0, {}};
        if (!TranslateDialogKeys(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Pump();
    }

    HHOOK cbt_ = nullptr;
    HHOOK calls_ = nullptr;
};

TEST_F(Form2Test, LaysOutTheAboutWindow) {
    HWND about = OpenAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(WindowText(about), L"About");
    EXPECT_EQ(GetWindow(about, GW_OWNER), nullptr);
    const auto style = static_cast<DWORD>(GetWindowLongW(about, GWL_STYLE));
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    RECT client{};
    GetClientRect(about, &client);
    EXPECT_EQ(client.right, 315);
    EXPECT_EQ(client.bottom, 213);
    EXPECT_EQ(GetClassLongPtrW(about, GCLP_HICON), GetClassLongPtrW(form1_, GCLP_HICON));
    // Focus lands on Close because WM_ACTIVATE sets it there.
    EXPECT_EQ(GetFocus(), GetDlgItem(about, form2::kCommand1));

    struct ControlCase {
        int id;
        const wchar_t* text;
        RECT rect;  // left, top, width, height
    };
    // Positions are the template's offset inside the frame plus the frame's 8,8. For example, the
    // first label at 8+8, 8+24 is expected at 16, 32.
    const ControlCase controls[] = {
        {form2::kFrame1, L"Vellorin v1.5", {8, 8, 297, 161}},
        {form2::kLabel1, L"Just a little tool to receive the codecs an avi file is encoded with... have fun :)",
         {16, 32, 273, 33}},
        {form2::kLabel2, L"Newer releases can be downloaded at :", {16, 64, 281, 17}},
        {form2::kLabel4, L"https://home.example/", {48, 88, 209, 17}},
        {form2::kLabel3,
         L"If you get an <unknown> for an avi file, please drop me a note, so I can include the matching "
         L"codec with your help... thanks.",
         {16, 112, 281, 49}},
        {form2::kCommand1, L"&Close", {96, 176, 129, 33}},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.text);
        HWND control = GetDlgItem(about, c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(WindowText(control), c.text);
        testing::ExpectPlaced(about, control, c.rect);
        // Only the Close button takes the focus.
        const bool tabStop = (GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) != 0;
        EXPECT_EQ(tabStop, c.id == form2::kCommand1);
        const LOGFONTW font = testing::FontOf(control);
        EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
        // At 96 DPI, -MulDiv(825, 96, 7200) is -79200/7200 = -11.
        EXPECT_EQ(font.lfHeight, -11);
    }
    for (const int label : {form2::kLabel1, form2::kLabel2, form2::kLabel3, form2::kLabel4}) {
        SCOPED_TRACE(label);
        testing::ExpectPlainLeftLabel(GetDlgItem(about, label));
    }
}

// After the window moves to a screen of 144 DPI, every control draws in the
// dialog font of that DPI (the link still underlined) and stands scaled.
TEST_F(Form2Test, EveryControlFollowsADpiChange) {
    HWND about = OpenAbout();
    RECT frame{};
    GetWindowRect(about, &frame);
    RECT suggested{frame.left, frame.top, frame.left + 500, frame.top + 400};
    // The new DPI travels in HIWORD(wParam), and the suggested rectangle in lParam.
    SendMessageW(about, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    for (HWND control = GetWindow(about, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
        SCOPED_TRACE(WindowText(control));
        const LOGFONTW font = testing::FontOf(control);
        EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
        // At 144 DPI, 825*144/7200 is 16.5, and MulDiv rounds it to 17.
        EXPECT_EQ(font.lfHeight, -17);
        EXPECT_EQ(font.lfUnderline != 0, control == GetDlgItem(about, form2::kLabel4));
    }
    // The Close button's 96, 176, 129, 33 scaled by 144/96 gives 144, 264, 193.5 and 49.5; the
    // last two round up to 194 and 50.
    testing::ExpectPlaced(about, GetDlgItem(about, form2::kCommand1), {144, 264, 194, 50});
}

TEST_F(Form2Test, DrawsTheLinkAsALink) {
    HWND about = OpenAbout();
    HWND link = GetDlgItem(about, form2::kLabel4);

    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
    EXPECT_TRUE(font.lfUnderline);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_EQ(font.lfHeight, -11);  // 8.25 points at 96 DPI

    HDC dc = GetDC(link);
    // Sent directly so that no paint is needed; the handler sets the colour on the given DC.
    SendMessageW(about, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(link));
    EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_HIGHLIGHT));
    ReleaseDC(link, dc);

    SendMessageW(about, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_UPARROW));
}

TEST_F(Form2Test, TheLinkAsksTheShellEveryTimeAndChangesNothingElse) {
    HWND about = OpenAbout();
    HWND link = GetDlgItem(about, form2::kLabel4);
    // Two clicks show that the shell is asked on each click, not only once. SS_NOTIFY makes the
    // static report each click as STN_CLICKED.
    for (int click = 0; click < 2; ++click) {
        SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
        Pump();
    }
    // ASSERT rather than EXPECT, so the checks below never run over a wrong count.
    ASSERT_EQ(shellCalls.size(), 2U);
    for (const auto& call : shellCalls) {
        EXPECT_EQ(call.owner, nullptr);
        EXPECT_EQ(call.operation, L"open");
        EXPECT_EQ(call.file, L"https://home.example/");
        EXPECT_EQ(call.parameters, L"");
        EXPECT_EQ(call.directory, L"");
        EXPECT_EQ(call.show, SW_SHOWNORMAL);
    }
    EXPECT_TRUE(IsWindow(about));
    EXPECT_FALSE(IsWindowEnabled(form1_));
}

TEST_F(Form2Test, KeepsTheMainWindowDisabledWhileOpenInEveryClosingWay) {
    struct Way {
        const char* name;
        void (*close)(HWND about);
        std::vector<std::string> moments;
    };
    // The close box differs from the button paths. The button re-enables the main window before
    // sending WM_CLOSE, but SC_CLOSE reaches WM_CLOSE with the main window still disabled. A bare
    // DestroyWindow sends no WM_CLOSE at all and leaves re-enabling to WM_NCDESTROY, after
    // "destroyed" is noted.
    const Way ways[] = {
        {"Close button",
         [](HWND about) { SendMessageW(GetDlgItem(about, form2::kCommand1), BM_CLICK, 0, 0); },
         {"created: disabled", "closing: enabled", "destroyed: enabled"}},
        {"Enter on the Close button",
         [](HWND about) {
             HWND close = GetDlgItem(about, form2::kCommand1);
             SetFocus(close);
             Key(close, WM_KEYDOWN, VK_RETURN);
         },
         {"created: disabled", "closing: enabled", "destroyed: enabled"}},
        {"access key Alt+C", [](HWND about) { Key(GetDlgItem(about, form2::kCommand1), WM_SYSCHAR, L'c'); },
         {"created: disabled", "closing: enabled", "destroyed: enabled"}},
        {"close box",
         [](HWND about) { SendMessageW(about, WM_SYSCOMMAND, SC_CLOSE, 0); },
         {"created: disabled", "closing: disabled", "destroyed: enabled"}},
        {"destroyed by the system", [](HWND about) { DestroyWindow(about); },
         {"created: disabled", "destroyed: disabled"}},
    };
    // A second round checks that the window opens again after each close, once its class is
    // already registered.
    for (int round = 0; round < 2; ++round) {
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            moments.clear();
            HWND about = OpenAbout();
            ASSERT_NE(about, nullptr);
            EXPECT_FALSE(IsWindowEnabled(form1_));
            way.close(about);
            Pump();
            EXPECT_FALSE(IsWindow(about));
            EXPECT_TRUE(IsWindowEnabled(form1_)) << "enabled once the window is gone";
            EXPECT_EQ(moments, way.moments);
        }
    }
}

// IsDialogMessageW turns Esc into IDCANCEL, which Form2Message ignores. The WM_CHAR form checks
// that the raw character does not close the window either.
TEST_F(Form2Test, EscDoesNotCloseIt) {
    HWND about = OpenAbout();
    HWND close = GetDlgItem(about, form2::kCommand1);
    Key(close, WM_KEYDOWN, VK_ESCAPE);
    Key(close, WM_CHAR, VK_ESCAPE);
    EXPECT_TRUE(IsWindow(about));
    EXPECT_FALSE(IsWindowEnabled(form1_));
}

}  // namespace
}  // namespace vellorin::app

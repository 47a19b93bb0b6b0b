// The main window as it looks: its controls, their place, font and tooltip,
// and what the two results show.
#include "app/form1.h"

#include <commctrl.h>
#include <dlgs.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/avi_builder.h"
#include "support/dialog_watcher.h"
#include "support/form1_fixture.h"
#include "support/scratch_folder.h"

namespace vellorin::app {
namespace {

using namespace form1;
using testing::ScratchFolder;
using testing::WindowText;
using testing::Form1Test;
using testing::Items;
using testing::kInitialPath;

struct ControlCase {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;  // bits that must be set
    RECT rect;    // left, top, width, height in client pixels at 96 DPI
};

TEST_F(Form1Test, LaysOutTheWindowAtNinetySixDpi) {
    Load(Services());
    EXPECT_EQ(WindowText(form1_), L"Vellorin v1.5  -- by Tarnwick");

    const auto style = static_cast<DWORD>(GetWindowLongW(form1_, GWL_STYLE));
    EXPECT_TRUE(style & WS_CAPTION && style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    RECT client{};
    GetClientRect(form1_, &client);
    EXPECT_EQ(client.right, 403);
    EXPECT_EQ(client.bottom, 397);
    EXPECT_NE(GetClassLongPtrW(form1_, GCLP_HICON), 0U);

    // Centred on the screen.
    RECT frame{};
    GetWindowRect(form1_, &frame);
    EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);


    const ControlCase controls[] = {
        {kFrame1, L"Button", L"Select a File  :", BS_GROUPBOX, {8, 8, 393, 41}},
        {kText1, L"Edit", kInitialPath, WS_TABSTOP, {24, 24, 369, 19}},
        {kFrame2, L"Button", L"Audio Codec :", BS_GROUPBOX, {8, 56, 393, 41}},
        {kLabel1, L"Static", L"<none>", SS_LEFT, {24, 72, 361, 17}},
        {kFrame3, L"Button", L"Video Codec :", BS_GROUPBOX, {8, 104, 393, 41}},
        {kLabel2, L"Static", L"<none>", SS_LEFT, {24, 120, 369, 17}},
        {kFrame4, L"Button", L"Installed Codecs :", BS_GROUPBOX, {8, 152, 393, 201}},
        {kLabel4, L"Static", L"Audio :", SS_LEFT, {16, 168, 137, 17}},
        {kList1, L"ListBox", L"", LBS_SORT | WS_TABSTOP, {16, 184, 377, 69}},
        {kLabel3, L"Static", L"Video :", SS_LEFT, {16, 256, 201, 17}},
        {kList2, L"ListBox", L"", WS_TABSTOP, {16, 272, 377, 69}},
        {kCommand2, L"Button", L"&Quit", WS_TABSTOP, {8, 360, 153, 33}},
        {kCommand3, L"Button", L"&About", WS_TABSTOP, {248, 360, 153, 33}},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.text);
        HWND control = Control(c.id);
        ASSERT_NE(control, nullptr);
        wchar_t className[32] = {};
        GetClassNameW(control, className, 32);
        EXPECT_STREQ(className, c.className);
        EXPECT_EQ(WindowText(control), c.text);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & c.style, c.style);
        testing::ExpectPlaced(form1_, control, c.rect);
    }
    // The unsorted list and no default button.
    EXPECT_FALSE(GetWindowLongW(Control(kList2), GWL_STYLE) & LBS_SORT);
    for (const int button : {kCommand2, kCommand3}) {
        EXPECT_EQ(SendMessageW(Control(button), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, 0);
    }
}

struct FoundTooltip {
    HWND owner;
    HWND tooltip = nullptr;
};

BOOL CALLBACK FindTooltip(HWND window, LPARAM param) {
    auto& found = *reinterpret_cast<FoundTooltip*>(param);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (lstrcmpW(name, TOOLTIPS_CLASSW) == 0 && GetWindow(window, GW_OWNER) == found.owner) found.tooltip = window;
    return TRUE;
}

TEST_F(Form1Test, LabelsAreLeftAlignedAndTheFileFieldIsAPlainEditableLine) {
    Load(Services());
    for (const int label : {kLabel1, kLabel2, kLabel3, kLabel4}) {
        SCOPED_TRACE(label);
        testing::ExpectPlainLeftLabel(Control(label));
    }
    const auto field = static_cast<DWORD>(GetWindowLongW(Control(kText1), GWL_STYLE));
    EXPECT_EQ(field & (ES_MULTILINE | ES_READONLY | ES_CENTER | ES_RIGHT | ES_PASSWORD | ES_NUMBER), 0U);
    EXPECT_TRUE(field & ES_AUTOHSCROLL) << "a long path scrolls within the one line";
}

// Every control draws in "MS Sans Serif" 8.25 pt: 11 pixels high at 96 DPI,
// 17 at 144 DPI, after the window has moved to a screen of that DPI.
TEST_F(Form1Test, EveryControlDrawsInTheDialogFontAtEachDpi) {
    Load(Services());
    const auto expectFonts = [this](LONG height) {
        for (HWND control = GetWindow(form1_, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
            wchar_t className[32] = {};
            GetClassNameW(control, className, 32);
            SCOPED_TRACE(testing::WindowText(control) + L" (" + className + L")");
            const LOGFONTW font = testing::FontOf(control);
            EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
            EXPECT_EQ(font.lfHeight, height);
            EXPECT_EQ(font.lfWeight, FW_NORMAL);
        }
    };
    expectFonts(-11);

    RECT frame{};
    GetWindowRect(form1_, &frame);
    RECT suggested{frame.left, frame.top, frame.left + 700, frame.top + 700};
    SendMessageW(form1_, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    expectFonts(-17);
    testing::ExpectPlaced(form1_, Control(kText1), {36, 36, 554, 29});
    testing::ExpectPlaced(form1_, Control(kCommand3), {372, 540, 230, 50});
}

TEST_F(Form1Test, BothResultsAreEmptyWhileTheMessageBoxIsUp) {
    ScratchFolder folder;
    const auto movie = folder.Write(L"a.avi", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}));
    Load(Services(movie.wstring()));
    ASSERT_EQ(Text(kLabel2), L"Open DivX;-) Codec");

    std::vector<std::wstring> seen;
    testing::DialogWatcher watcher([&](HWND box) {
        seen = {testing::WindowText(GetDlgItem(box, testing::kMessageBoxTextId)), Text(kLabel1), Text(kLabel2)};
        testing::PressButton(box, IDOK);
        return true;
    });
    SetDlgItemTextW(form1_, kText1, (folder.Path() / L"missing.avi").c_str());
    AnalyseFile(form1_);
    EXPECT_EQ(seen, (Items{L"Can't open file...", L"", L""}));
}

// A web address typed into the file field is "Can't open file..." for the
// plain reason that this program does not read them, not for what the file
// system says of such a name; a name that only looks like one is a name.
TEST_F(Form1Test, AWebAddressTypedIsSaidToBeReadByTheLinuxToolOnly) {
    Load(Services());
    const std::string why = "web addresses are read by the Linux vellorin-cli only, not by this program";
    for (const std::wstring typed : {L"http://user:secret@127.0.0.1:1/a.avi", L"HTTPS://host.example/b.avi"}) {
        SCOPED_TRACE(typed);
        std::vector<std::wstring> seen;
        testing::DialogWatcher watcher([&](HWND box) {
            seen = {testing::WindowText(GetDlgItem(box, testing::kMessageBoxTextId)), Text(kLabel1), Text(kLabel2)};
            testing::PressButton(box, IDOK);
            return true;
        });
        SetDlgItemTextW(form1_, kText1, typed.c_str());
        AnalyseFile(form1_);
        EXPECT_EQ(seen, (Items{L"Can't open file...", L"", L""}));
        EXPECT_EQ(AnalyseTyped(typed).whyNotOpened, why);
    }
    const AnalysisResult name = AnalyseTyped(L"httpx://host.example/c.avi");
    EXPECT_EQ(name.message, kCantOpenFile);
    EXPECT_NE(name.whyNotOpened, why);
}

TEST_F(Form1Test, TheFileFieldHasItsTooltip) {
    Load(Services());
    FoundTooltip found{form1_};
    EnumThreadWindows(GetCurrentThreadId(), FindTooltip, reinterpret_cast<LPARAM>(&found));
    ASSERT_NE(found.tooltip, nullptr);
    wchar_t text[80] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = form1_;
    tool.uId = reinterpret_cast<UINT_PTR>(Control(kText1));
    tool.lpszText = text;
    SendMessageW(found.tooltip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, L"Click here to choose a file... :)");
}

TEST_F(Form1Test, ShowsControlBytesOfAnUnknownCodeVisibly) {
    ScratchFolder folder;
    const auto movie = folder.Write(L"odd.avi", avi::File({avi::VideoStream(std::string("x\0y\x1f", 4))})).wstring();
    Load(Services(movie));
    EXPECT_EQ(Text(kLabel2), L"Unknown FourCC : x\u2400y\u241f");
    EXPECT_EQ(Text(kLabel1), L"<none>");
}

}  // namespace
}  // namespace vellorin::app

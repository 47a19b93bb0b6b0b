#include "app/form1.h"

#include <commctrl.h>
#include <dlgs.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/form2.h"
#include "app/message_loop.h"
#include "support/avi_builder.h"
#include "support/dialog_watcher.h"
#include "support/form1_fixture.h"
#include "support/scratch_folder.h"
#include "support/scratch_registry.h"
#include "inventory/win32_sources.h"

namespace vellorin::app {
namespace {

using namespace form1;
using testing::MessageBoxRecorder;
using testing::ScratchFolder;
using testing::WindowText;
using testing::Form1Test;
using testing::Inventory;
using testing::Items;
using testing::kInitialPath;
using testing::Pump;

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

// Keys typed for real (SendInput) and taken by the program's own message
// loop, one step every few ticks of a timer; each step records what it saw.
class KeyScript {
public:
    using Step = std::function<void()>;
    explicit KeyScript(std::vector<Step> steps) : steps_(std::move(steps)) {}

    // Runs the program's message loop until the last step has run.
    void Run() {
        current_ = this;
        const UINT_PTR timer = SetTimer(nullptr, 0, 80, &KeyScript::Tick);
        RunMessageLoop();
        KillTimer(nullptr, timer);
        current_ = nullptr;
    }

    static void Press(std::initializer_list<WORD> keys) {
        std::vector<INPUT> inputs;
        for (const WORD key : keys) inputs.push_back(Key(key, 0));
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) inputs.push_back(Key(*key, KEYEVENTF_KEYUP));
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }

private:
    static INPUT Key(WORD key, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = flags;
        return input;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (current_ == nullptr) return;
        if (current_->next_ >= current_->steps_.size()) {
            PostQuitMessage(0);
            return;
        }
        current_->steps_[current_->next_++]();
    }

    static inline KeyScript* current_ = nullptr;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
};

TEST_F(Form1Test, TheKeyboardWorksThroughTheProgramsOwnLoop) {
    Load(Services());
    SetForegroundWindow(form1_);
    SetFocus(Control(kText1));
    testing::DialogCanceller dialogs;
    std::vector<int> focus;
    const auto recordFocus = [&] { focus.push_back(GetDlgCtrlID(GetFocus())); };
    HWND about = nullptr;
    bool enabledWhileAbout = true;
    std::vector<KeyScript::Step> steps;
    // Tab goes round the controls in their order, Shift+Tab back.
    for (int i = 0; i < 5; ++i) {
        steps.push_back(recordFocus);
        steps.push_back([] { KeyScript::Press({VK_TAB}); });
    }
    steps.push_back(recordFocus);
    steps.push_back([] { KeyScript::Press({VK_SHIFT, VK_TAB}); });
    steps.push_back(recordFocus);
    steps.push_back([&] { SetFocus(Control(kText1)); });
    // Enter and Esc do nothing, in the file field or in a list.
    steps.push_back([] { KeyScript::Press({VK_RETURN}); });
    steps.push_back([] { KeyScript::Press({VK_ESCAPE}); });
    steps.push_back([&] { SetFocus(Control(kList1)); });
    steps.push_back([] { KeyScript::Press({VK_RETURN}); });
    steps.push_back([] { KeyScript::Press({VK_ESCAPE}); });
    // Alt+A opens the About window; Alt+Q quits.
    steps.push_back([] { KeyScript::Press({VK_MENU, 'A'}); });
    steps.push_back([&] {
        about = FindWindowW(kForm2Class, nullptr);
        enabledWhileAbout = IsWindowEnabled(form1_);
        if (about != nullptr) SendMessageW(GetDlgItem(about, form2::kCommand1), BM_CLICK, 0, 0);
    });
    steps.push_back([&] { SetForegroundWindow(form1_); });
    steps.push_back([] { KeyScript::Press({VK_MENU, 'Q'}); });
    steps.push_back([] {});
    KeyScript(steps).Run();

    EXPECT_EQ(focus, (std::vector<int>{kText1, kList1, kCommand2, kCommand3, kList2, kText1, kList2}));
    EXPECT_NE(about, nullptr) << "Alt+A";
    EXPECT_FALSE(enabledWhileAbout);
    EXPECT_EQ(quits_, 1) << "Alt+Q, and nothing else";
    EXPECT_EQ(dialogs.count, 0);
    EXPECT_TRUE(IsWindow(form1_));
    EXPECT_EQ(Text(kLabel1), L"<none>");
}

// The drop message a shell sends when files are dropped on the window.
HDROP DropOf(const std::vector<std::wstring>& paths) {
    std::size_t chars = 1;
    for (const auto& path : paths) chars += path.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* names = reinterpret_cast<wchar_t*>(drop + 1);
    for (const auto& path : paths) {
        std::copy(path.begin(), path.end(), names);
        names += path.size() + 1;
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

TEST_F(Form1Test, AFileDroppedOnTheWindowIsAnalysedAsIfChosen) {
    ScratchFolder folder;
    const auto movie = folder.Write(L"film.avi", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}));
    const auto other = folder.Write(L"other.avi", avi::File({avi::VideoStream("CVID")}));
    const auto text = folder.Write(L"notes.txt", "not a RIFF file");
    Load(Services());
    EXPECT_TRUE(GetWindowLongW(form1_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    struct Case {
        std::vector<std::wstring> dropped;
        std::wstring text1;
        std::optional<std::wstring> message;
        std::wstring audio;
        std::wstring video;
    };
    const Case cases[] = {
        {{movie.wstring()}, movie.wstring(), std::nullopt, L"MPEG Layer-3", L"Open DivX;-) Codec"},
        {{other.wstring(), movie.wstring()}, other.wstring(), std::nullopt, L"<none>", L"Cinepak by Supermac"},
        {{folder.Path().wstring()}, folder.Path().wstring(), L"Can't open file...", L"", L""},
        {{text.wstring()}, text.wstring(), L"No valid AVI file...", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text1);
        MessageBoxRecorder boxes;
        PostMessageW(form1_, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf(c.dropped)), 0);
        for (int i = 0; i < 20 && boxes.boxes.size() < (c.message ? 1U : 0U); ++i) {
            Sleep(25);
            Pump();
        }
        Pump();
        EXPECT_EQ(Text(kText1), c.text1);
        EXPECT_EQ(Text(kLabel1), c.audio);
        EXPECT_EQ(Text(kLabel2), c.video);
        ASSERT_EQ(boxes.boxes.size(), c.message ? 1U : 0U);
        if (c.message) {
            EXPECT_EQ(boxes.boxes[0].text, *c.message);
        }
    }
}

// The window is disabled while the About window, the chooser or a message
// box is up; a drop then changes nothing behind them, opens no second one,
// and leaves the window disabled until they close.
TEST_F(Form1Test, ADropWhileTheWindowIsDisabledIsLetGo) {
    ScratchFolder folder;
    const auto movie = folder.Write(L"film.avi", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}));
    const auto text = folder.Write(L"notes.txt", "not a RIFF file");
    Load(Services());
    const auto count = [](const wchar_t* className) {
        int windows = 0;
        for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, className, nullptr)) != nullptr;) ++windows;
        return windows;
    };

    {
        SCOPED_TRACE("About open");
        MessageBoxRecorder boxes;
        SendMessageW(form1_, WM_COMMAND, MAKEWPARAM(kCommand3, BN_CLICKED), 0);
        HWND about = FindWindowW(app::kForm2Class, nullptr);
        ASSERT_NE(about, nullptr);
        PostMessageW(form1_, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({text.wstring()})), 0);
        for (int i = 0; i < 8; ++i) {
            Sleep(25);
            Pump();
        }
        EXPECT_EQ(Text(kText1), L"c:\\Monster.inc_<unknown codec>.avi");
        EXPECT_EQ(Text(kLabel1), L"<none>");
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_FALSE(IsWindowEnabled(form1_)) << "so About cannot be opened a second time";
        EXPECT_EQ(count(app::kForm2Class), 1);
        SendMessageW(about, WM_CLOSE, 0, 0);
        Pump();
        EXPECT_TRUE(IsWindowEnabled(form1_));
    }
    {
        SCOPED_TRACE("the chooser open");
        int choosers = 0;
        bool dropped = false;
        std::optional<bool> enabledAfterTheDrop;
        std::vector<std::wstring> messages;
        testing::DialogWatcher watcher([&](HWND dialog) {
            if (testing::IsMessageBox(dialog)) {
                messages.push_back(testing::WindowText(GetDlgItem(dialog, testing::kMessageBoxTextId)));
                testing::PressButton(dialog, IDOK);
                return true;
            }
            if (!dropped) {
                ++choosers;
                PostMessageW(form1_, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({text.wstring()})), 0);
                dropped = true;
                return false;  // offered again once the drop has been dispatched
            }
            enabledAfterTheDrop = IsWindowEnabled(form1_) != FALSE;
            testing::PressButton(dialog, IDCANCEL);
            return true;
        });
        ClickText1();
        Pump();
        EXPECT_EQ(choosers, 1);
        EXPECT_EQ(enabledAfterTheDrop, std::optional<bool>(false));
        EXPECT_EQ(messages, std::vector<std::wstring>{L"Can't open file..."}) << "only the cancelled chooser's";
        EXPECT_EQ(Text(kText1), L"");
    }
    {
        SCOPED_TRACE("a message box up");
        bool droppedAgain = false;
        std::vector<std::wstring> messages;
        testing::DialogWatcher watcher([&](HWND dialog) {
            if (!droppedAgain) {
                PostMessageW(form1_, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({movie.wstring()})), 0);
                droppedAgain = true;
                return false;
            }
            messages.push_back(testing::WindowText(GetDlgItem(dialog, testing::kMessageBoxTextId)));
            testing::PressButton(dialog, IDOK);
            return true;
        });
        PostMessageW(form1_, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({text.wstring()})), 0);
        for (int i = 0; i < 20 && messages.empty(); ++i) {
            Sleep(25);
            Pump();
        }
        Pump();
        EXPECT_EQ(messages, std::vector<std::wstring>{L"No valid AVI file..."});
        EXPECT_EQ(Text(kText1), text.wstring());
        EXPECT_EQ(Text(kLabel1), L"");
        EXPECT_EQ(Text(kLabel2), L"");
        EXPECT_TRUE(IsWindowEnabled(form1_));
    }
}

// A click on the file field is the button pressed on it and released on it.
TEST_F(Form1Test, OnlyAPressAndAReleaseOnTheFieldOpenTheChooser) {
    Load(Services());
    testing::DialogCanceller dialogs;
    HWND field = Control(kText1);
    // Pressed elsewhere, released over the field.
    SendMessageW(field, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    Pump();
    EXPECT_EQ(dialogs.count, 0) << "a release alone";
    // Pressed on the field, released outside it.
    SendMessageW(field, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    SendMessageW(field, WM_LBUTTONUP, 0, MAKELPARAM(-30, 200));
    Pump();
    EXPECT_EQ(dialogs.count, 0) << "released outside";
    // Pressed and released on the field.
    MessageBoxRecorder boxes;
    ClickText1();
    for (int i = 0; i < 20 && boxes.boxes.empty(); ++i) {
        Sleep(25);
        Pump();
    }
    EXPECT_EQ(dialogs.count, 1);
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

TEST_F(Form1Test, OpensWithTheFocusInTheFileFieldAndTabsInOrder) {
    Load(Services());
    EXPECT_EQ(GetFocus(), Control(kText1));
    const int order[] = {kList1, kCommand2, kCommand3, kList2, kText1};
    HWND at = Control(kText1);
    for (const int id : order) {
        at = GetNextDlgTabItem(form1_, at, FALSE);
        EXPECT_EQ(GetDlgCtrlID(at), id);
    }
}

TEST_F(Form1Test, ListsAudioSortedAndVideoInTheOrderAdded) {
    Inventory inventory;
    inventory.registryAudio = {"msacm.zz : z.acm : Z", "msacm.aa : a.acm : A"};
    inventory.registryVideo = {"vidc.zz : z.dll : Z", "vidc.aa : a.dll : A"};
    inventory.iniAudio = {"MSACM.mm : m.acm"};
    inventory.iniVideo = {"VIDC.BB : b.dll", std::string("VIDC.CC : c\x01\x1f.dll")};
    Load(Services(L"", inventory));
    EXPECT_EQ(ListItems(kList1),
              (Items{L"msacm.aa : a.acm : A", L"MSACM.mm : m.acm", L"msacm.zz : z.acm : Z"}));
    // Control bytes show as their control pictures, as in the result labels.
    EXPECT_EQ(ListItems(kList2), (Items{L"vidc.zz : z.dll : Z", L"vidc.aa : a.dll : A", L"VIDC.BB : b.dll",
                                        L"VIDC.CC : c\u2401\u241f.dll"}));
}

TEST_F(Form1Test, TakesUpTheCommandLineByItsQuoteRules) {
    ScratchFolder folder;
    const std::wstring movie =
        folder.Write(L"My Films a.avi", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)})).wstring();
    const std::wstring text = folder.Write(L"notes.txt", "just some text, not a RIFF file").wstring();

    struct Case {
        std::wstring argument;
        std::wstring text1;
        std::optional<std::wstring> message;
        std::wstring audio;
        std::wstring video;
    };
    const Case cases[] = {
        {L"", kInitialPath, std::nullopt, L"<none>", L"<none>"},
        {L"   ", kInitialPath, std::nullopt, L"<none>", L"<none>"},
        {movie, movie, std::nullopt, L"MPEG Layer-3", L"Open DivX;-) Codec"},
        {L"\"" + movie + L"\"", movie, std::nullopt, L"MPEG Layer-3", L"Open DivX;-) Codec"},
        {L"\"" + movie, movie, std::nullopt, L"MPEG Layer-3", L"Open DivX;-) Codec"},
        {L"\"", L"", L"Can't open file...", L"", L""},
        {L"\"" + movie + L"\" ", movie + L"\" ", L"Can't open file...", L"", L""},
        {text, text, L"No valid AVI file...", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        MessageBoxRecorder boxes;
        Load(Services(c.argument));
        EXPECT_EQ(Text(kText1), c.text1);
        EXPECT_EQ(Text(kLabel1), c.audio);
        EXPECT_EQ(Text(kLabel2), c.video);
        if (c.message) {
            ASSERT_EQ(boxes.boxes.size(), 1U);
            const auto& box = boxes.boxes[0];
            EXPECT_EQ(box.text, *c.message);
            EXPECT_EQ(box.title, L"Vellorin");
            EXPECT_EQ(box.buttons, Items{L"OK"});
            EXPECT_FALSE(box.hasIcon);
            EXPECT_FALSE(box.ownerVisible) << "shown before the main window";
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }
        DestroyWindow(form1_);
    }
}

TEST_F(Form1Test, LeavesTheCommandLineAloneWhenTheSectionReadYieldsNothing) {
    ScratchFolder folder;
    const auto movie = folder.Write(L"a.avi", avi::File({avi::VideoStream("DIVX")})).wstring();
    Inventory inventory;
    inventory.sectionRead = false;
    MessageBoxRecorder boxes;
    Load(Services(movie, inventory));
    EXPECT_EQ(Text(kText1), kInitialPath);
    EXPECT_EQ(Text(kLabel2), L"<none>");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Form1Test, ShowsControlBytesOfAnUnknownCodeVisibly) {
    ScratchFolder folder;
    const auto movie = folder.Write(L"odd.avi", avi::File({avi::VideoStream(std::string("x\0y\x1f", 4))})).wstring();
    Load(Services(movie));
    EXPECT_EQ(Text(kLabel2), L"Unknown FourCC : x\u2400y\u241f");
    EXPECT_EQ(Text(kLabel1), L"<none>");
}

TEST_F(Form1Test, TypingIntoTheFileFieldStartsNothing) {
    Load(Services());
    testing::DialogCanceller dialogs;
    SetFocus(Control(kText1));
    SendMessageW(Control(kText1), WM_CHAR, L'x', 0);
    Sleep(100);
    Pump();
    EXPECT_EQ(dialogs.count, 0);
    EXPECT_EQ(Text(kLabel1), L"<none>");
}

TEST_F(Form1Test, QuitEndsTheProgramAndTheCloseBoxClosesTheWindow) {
    Load(Services());
    SendMessageW(Control(kCommand2), BM_CLICK, 0, 0);
    EXPECT_EQ(quits_, 1);
    EXPECT_EQ(closes_, 0);

    SendMessageW(form1_, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_FALSE(IsWindow(form1_));
    EXPECT_EQ(closes_, 1);
}

// The Load sequence with the real registry and profile calls: a scratch key
// stands in for HKEY_LOCAL_MACHINE and a scratch file for system.ini.
class InstalledDriversTest : public Form1Test {
protected:

    app::AppServices RealInventory(const std::filesystem::path& ini, std::wstring argument) {
        auto services = Services(std::move(argument));
        services.listInstalledDrivers = [ini](inventory::DriverSink& sink) {
            inventory::WindowsRegistry registry;
            inventory::WindowsProfile profile(ini.string());
            return inventory::ListInstalledDrivers(registry, profile, sink);
        };
        return services;
    }

    testing::ScratchMachineKey machine_;
    ScratchFolder folder_;
};

TEST_F(InstalledDriversTest, ListsTheRegistryThenTheSection) {
    using namespace std::string_literals;
    machine_.SetValue(inventory::kDriversKey, "msacm.zz", REG_SZ, "z.acm\0"s);
    machine_.SetValue(inventory::kDriversKey, "vidc.xx", REG_SZ, "x.dll\0"s);
    machine_.SetValue(inventory::kDriversKey, "vidc.yy", REG_SZ, "y.dll\0"s);
    machine_.SetValue(inventory::kDescriptionsKey, "x.dll", REG_SZ, "X codec\0"s);
    const auto ini = folder_.Write("system.ini", "[drivers32]\r\nMSACM.AA=a.acm\r\nVIDC.ABCD=abcd32.dll\r\n");
    const auto movie = folder_.Write("a.avi", avi::File({avi::VideoStream("CVID")}));

    Load(RealInventory(ini, movie.wstring()));
    EXPECT_EQ(ListItems(kList1), (Items{L"MSACM.AA : a.acm", L"msacm.zz : z.acm : "}));
    EXPECT_EQ(ListItems(kList2), (Items{L"vidc.xx : x.dll : X codec", L"vidc.yy : y.dll : ", L"VIDC.ABCD : abcd32.dll"}));
    EXPECT_EQ(Text(kLabel2), L"Cinepak by Supermac");
}

TEST_F(InstalledDriversTest, AMissingSectionKeepsTheCommandLineFileFromBeingAnalysed) {
    const auto ini = folder_.Write("system.ini", "[boot]\r\nshell=explorer.exe\r\n");
    const auto movie = folder_.Write("a.avi", avi::File({avi::VideoStream("CVID")}));
    MessageBoxRecorder boxes;
    Load(RealInventory(ini, movie.wstring()));
    EXPECT_EQ(Text(kText1), kInitialPath);
    EXPECT_EQ(Text(kLabel2), L"<none>");
    EXPECT_TRUE(boxes.boxes.empty());
}

// Drives the real open-file dialog: types a name into its file name box and
// presses Open, or presses Cancel; records the dialog's title.
class FileDialogDriver {
public:
    explicit FileDialogDriver(std::optional<std::wstring> name)
        : watcher_([this, name](HWND dialog) {
              if (testing::IsMessageBox(dialog)) return false;
              titles.push_back(WindowText(dialog));
              if (!name) {
                  testing::PressButton(dialog, IDCANCEL);
                  return true;
              }
              // The file name box: a combo box in newer dialogs, an edit field in older.
              HWND box = GetDlgItem(dialog, cmb13);
              if (box == nullptr) box = GetDlgItem(dialog, edt1);
              if (box == nullptr) return false;
              SetWindowTextW(box, name->c_str());
              testing::PressButton(dialog, IDOK);
              return true;
          }) {}
    std::vector<std::wstring> titles;

private:
    testing::DialogWatcher watcher_;
};

class FileChooserTest : public Form1Test {
protected:
    void SetUp() override {
        movie_ = folder_.Write(L"\u0444\u0438\u043b\u044c\u043c.avi",
                               avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}));
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Path());
        Load(Services());
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        Form1Test::TearDown();
    }

    ScratchFolder folder_;
    std::filesystem::path movie_;
    std::filesystem::path previous_;
};

TEST_F(FileChooserTest, AnalysesTheChosenFileFromTheWorkingFolder) {
    // A bare name is taken from the folder the dialog starts in: the working one.
    FileDialogDriver dialog(movie_.filename().wstring());
    MessageBoxRecorder boxes;
    ClickText1();
    EXPECT_EQ(dialog.titles, Items{L"Choose a file to resume"});
    EXPECT_TRUE(std::filesystem::equivalent(Text(kText1), movie_)) << Text(kText1);
    EXPECT_EQ(Text(kLabel1), L"MPEG Layer-3");
    EXPECT_EQ(Text(kLabel2), L"Open DivX;-) Codec");
    EXPECT_TRUE(boxes.boxes.empty());
}

// What the dialog shows once it is up, read from the live dialog.
struct DialogAsShown {
    HWND owner = nullptr;
    bool ownerEnabled = true;
    std::wstring fileType;
    std::wstring folder;
    bool readOnlyBox = false;
};

TEST_F(FileChooserTest, TheDialogIsModalToTheWindowAndShowsAllFilesOfTheWorkingFolder) {
    // A file chosen first leaves the dialog a folder of its own to come back
    // to; then another folder becomes the working one. The dialog must start
    // where the program is working at the click.
    {
        FileDialogDriver choose(movie_.filename().wstring());
        ClickText1();
        ASSERT_EQ(Text(kLabel1), L"MPEG Layer-3");
    }
    ScratchFolder elsewhere;
    std::filesystem::current_path(elsewhere.Path());
    std::optional<DialogAsShown> shown;
    testing::DialogWatcher watcher([&](HWND dialog) {
        if (testing::IsMessageBox(dialog)) return false;
        DialogAsShown seen;
        seen.owner = GetWindow(dialog, GW_OWNER);
        seen.ownerEnabled = IsWindowEnabled(form1_);
        HWND types = GetDlgItem(dialog, cmb1);
        const auto selected = SendMessageW(types, CB_GETCURSEL, 0, 0);
        std::wstring type(static_cast<std::size_t>(std::max<LRESULT>(SendMessageW(types, CB_GETLBTEXTLEN, selected, 0), 0)), L'\0');
        SendMessageW(types, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(type.data()));
        seen.fileType = type.c_str();
        wchar_t folder[MAX_PATH] = {};
        SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
        seen.folder = folder;
        HWND readOnly = GetDlgItem(dialog, chx1);
        seen.readOnlyBox = readOnly != nullptr && IsWindowVisible(readOnly);
        shown = seen;
        testing::PressButton(dialog, IDCANCEL);
        return true;
    });
    MessageBoxRecorder boxes;
    ClickText1();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->owner, form1_);
    EXPECT_FALSE(shown->ownerEnabled) << "the window takes no input while the dialog is up";
    EXPECT_TRUE(IsWindowEnabled(form1_)) << "and takes it again afterwards";
    EXPECT_EQ(shown->fileType, L"All Files");
    EXPECT_TRUE(std::filesystem::equivalent(shown->folder, elsewhere.Path())) << shown->folder;
    EXPECT_TRUE(shown->readOnlyBox);
}

TEST_F(FileChooserTest, AShortcutComesBackAsItsOwnPath) {
    const auto link = folder_.Path() / L"film.lnk";
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    IShellLinkW* shellLink = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&shellLink))));
    shellLink->SetPath(movie_.c_str());
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    ASSERT_TRUE(SUCCEEDED(file->Save(link.c_str(), TRUE)));
    file->Release();
    shellLink->Release();

    // The shortcut is chosen in the dialog's list of files, as a person picks it.
    testing::DialogWatcher pick([&](HWND dialog) {
        if (testing::IsMessageBox(dialog)) return false;
        HWND view = FindWindowExW(FindWindowExW(dialog, nullptr, L"SHELLDLL_DefView", nullptr), nullptr,
                                  L"SysListView32", nullptr);
        if (view == nullptr) return false;
        const auto count = SendMessageW(view, LVM_GETITEMCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t name[MAX_PATH] = {};
            LVITEMW item{};
            item.iSubItem = 0;
            item.pszText = name;
            item.cchTextMax = MAX_PATH;
            SendMessageW(view, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            if (wcsncmp(name, L"film", 4) != 0) continue;
            LVITEMW state{};
            state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            state.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageW(view, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&state));
            testing::PressButton(dialog, IDOK);
            return true;
        }
        return false;
    });
    MessageBoxRecorder boxes;
    ClickText1();
    CoUninitialize();
    EXPECT_TRUE(std::filesystem::equivalent(Text(kText1), link)) << Text(kText1);
    ASSERT_EQ(boxes.boxes.size(), 1U);
    EXPECT_EQ(boxes.boxes[0].text, L"No valid AVI file...") << "the link itself is analysed, not the film";
}

TEST_F(FileChooserTest, ANameThatDoesNotExistIsReturnedAndCannotBeOpened) {
    FileDialogDriver dialog(std::wstring(L"missing.avi"));
    MessageBoxRecorder boxes;
    ClickText1();
    EXPECT_EQ(std::filesystem::path(Text(kText1)).filename(), L"missing.avi");
    ASSERT_EQ(boxes.boxes.size(), 1U);
    EXPECT_EQ(boxes.boxes[0].text, L"Can't open file...");
}

TEST_F(FileChooserTest, CancelEmptiesTheFieldAndStillAnalyses) {
    {
        FileDialogDriver choose(movie_.wstring());
        ClickText1();
        ASSERT_EQ(Text(kLabel1), L"MPEG Layer-3");
    }
    FileDialogDriver cancel(std::nullopt);
    MessageBoxRecorder boxes;
    ClickText1();
    EXPECT_EQ(cancel.titles.size(), 1U);
    EXPECT_EQ(Text(kText1), L"");
    EXPECT_EQ(Text(kLabel1), L"");
    EXPECT_EQ(Text(kLabel2), L"");
    ASSERT_EQ(boxes.boxes.size(), 1U);
    EXPECT_EQ(boxes.boxes[0].text, L"Can't open file...");
}

}  // namespace
}  // namespace vellorin::app

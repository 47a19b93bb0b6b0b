// The main window under the keyboard and the mouse: keys through the
// program's own loop, drops, clicks on the file field, focus and tab order,
// typing, and quitting.
#include "app/form1.h"

#include <dlgs.h>
#include <shellapi.h>
#include <shlobj.h>
#include <gtest/gtest.h>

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

namespace vellorin::app {
namespace {

using namespace form1;
using testing::MessageBoxRecorder;
using testing::ScratchFolder;
using testing::WindowText;
using testing::Form1Test;
using testing::Pump;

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
    // Enter presses the push button that has the focus: About opens, its
    // Close (which has the focus there) closes it, Quit quits.
    HWND aboutByEnter = nullptr;
    bool aboutOpenAfterEnter = true;
    steps.push_back([&] { SetFocus(Control(kCommand3)); });
    steps.push_back([] { KeyScript::Press({VK_RETURN}); });
    steps.push_back([&] { aboutByEnter = FindWindowW(kForm2Class, nullptr); });
    steps.push_back([] { KeyScript::Press({VK_RETURN}); });
    steps.push_back([&] { aboutOpenAfterEnter = FindWindowW(kForm2Class, nullptr) != nullptr; });
    steps.push_back([&] { SetForegroundWindow(form1_); });
    steps.push_back([&] { SetFocus(Control(kCommand2)); });
    steps.push_back([] { KeyScript::Press({VK_RETURN}); });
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
    EXPECT_NE(aboutByEnter, nullptr) << "Enter on About";
    EXPECT_FALSE(aboutOpenAfterEnter) << "Enter on About's Close";
    EXPECT_EQ(quits_, 2) << "Enter on Quit, Alt+Q, and nothing else";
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

}  // namespace
}  // namespace vellorin::app

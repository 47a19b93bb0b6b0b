#include "app/form1.h"

#include <commctrl.h>
#include <dlgs.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

    // Centred on the work area.
    RECT frame{}, work{};
    GetWindowRect(form1_, &frame);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 1);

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
    inventory.iniVideo = {"VIDC.BB : b.dll"};
    Load(Services(L"", inventory));
    EXPECT_EQ(ListItems(kList1),
              (Items{L"msacm.aa : a.acm : A", L"MSACM.mm : m.acm", L"msacm.zz : z.acm : Z"}));
    EXPECT_EQ(ListItems(kList2),
              (Items{L"vidc.zz : z.dll : Z", L"vidc.aa : a.dll : A", L"VIDC.BB : b.dll"}));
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
    int dialogs = 0;
    testing::DialogWatcher watcher([&](HWND dialog) {
        ++dialogs;
        testing::PressButton(dialog, IDCANCEL);
        return true;
    });
    SetFocus(Control(kText1));
    SendMessageW(Control(kText1), WM_CHAR, L'x', 0);
    Sleep(100);
    Pump();
    EXPECT_EQ(dialogs, 0);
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
        services.listRegistryDrivers = [](inventory::DriverSink& sink) {
            inventory::WindowsRegistry registry;
            inventory::ListRegistryDrivers(registry, sink);
        };
        services.listIniDrivers = [ini](inventory::DriverSink& sink) {
            inventory::WindowsProfile profile(ini.string());
            return inventory::ListIniDrivers(profile, sink);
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

// The file chooser opened from the main window: the real open-file dialog,
// driven as a user would.
#include "app/form1.h"

#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
using testing::Items;

// Drives the real open-file dialog: types a name into its file name box and
// presses Open, or presses Cancel; records the dialog's title.
class FileDialogDriver {
public:
    // The callback records the title of each dialog other than a message box. It then presses
    // Cancel when no name was given, or types the name into the name box and presses Open.
    explicit FileDialogDriver(std::optional<std::wstring> name)
        : watcher_([this, name](HWND dialog) {
              // Message boxes are declined, so titles holds only the titles of the file dialogs.
              if (testing::IsMessageBox(dialog)) return false;
              titles.push_back(WindowText(dialog));
              if (!name) {
                  testing::PressButton(dialog, IDCANCEL);
                  return true;
              }
              // The file name box: a combo box in newer dialogs, an edit field in older.
              HWND box = GetDlgItem(dialog, cmb13);
              // The first call already tried the combo box; this fallback finds the older edit
              // field.
              if (box == nullptr) box = GetDlgItem(dialog, edt1);
              if (box == nullptr) return false;
              SetWindowTextW(box, name->c_str());
              testing::PressButton(dialog, IDOK);
              return true;
          }) {}
    // Filled from inside the watcher's callback; the test reads it after the click returns.
    std::vector<std::wstring> titles;

private:
    // Declared after titles, so it is destroyed first and its callback can never write to a titles
    // that is already gone.
    testing::DialogWatcher watcher_;
};

class FileChooserTest : public Form1Test {
protected:
    void SetUp() override {
        // A name outside any legacy code page, so the chosen path must stay wide from the dialog
        // to the analysis.
        movie_ = folder_.Write(L"\u0444\u0438\u043b\u044c\u043c.avi",
                               avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)}));
        previous_ = std::filesystem::current_path();
        // The dialog starts in the working folder, so moving into the scratch folder makes it list
        // the test film.
        std::filesystem::current_path(folder_.Path());
        Load(Services());
    }
    void TearDown() override {
        // Restored before the base tear-down, so the process no longer works inside the scratch
        // folder when folder_ is destroyed.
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
    // equivalent compares files rather than texts, so another spelling of the same path still
    // passes.
    EXPECT_TRUE(std::filesystem::equivalent(Text(kText1), movie_)) << Text(kText1);
    EXPECT_EQ(Text(kLabel1), L"MPEG Layer-3");
    EXPECT_EQ(Text(kLabel2), L"Open DivX;-) Codec");
    // A good file raises no message box.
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
    // This second folder becomes the working one after a first choice, so the check below tells a
    // start in the working folder from a start where the last file was chosen.
    ScratchFolder elsewhere;
    std::filesystem::current_path(elsewhere.Path());
    std::optional<DialogAsShown> shown;
    testing::DialogWatcher watcher([&](HWND dialog) {
        if (testing::IsMessageBox(dialog)) return false;
        DialogAsShown seen;
        seen.owner = GetWindow(dialog, GW_OWNER);
        // Read while the dialog is up: the owner must be disabled then, and enabled again once the
        // click returns.
        seen.ownerEnabled = IsWindowEnabled(form1_);
        HWND types = GetDlgItem(dialog, cmb1);
        const auto selected = SendMessageW(types, CB_GETCURSEL, 0, 0);
        // CB_GETLBTEXTLEN can return a negative error value; it is clamped to 0 before sizing the
        // string.
        std::wstring type(static_cast<std::size_t>(std::max<LRESULT>(SendMessageW(types, CB_GETLBTEXTLEN, selected, 0), 0)), L'\0');
        SendMessageW(types, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(type.data()));
        // Copying through c_str stops at the first NUL, so only the item's text is kept.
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
    // The read-only box stays visible because the chooser's flags do not ask to hide it.
    EXPECT_TRUE(shown->readOnlyBox);
}

TEST_F(FileChooserTest, AShortcutComesBackAsItsOwnPath) {
    const auto link = folder_.Path() / L"film.lnk";
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    IShellLinkW* shellLink = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&shellLink))));
    // The shortcut points at the good test film, so analysing the film would succeed where
    // analysing the link does not.
    shellLink->SetPath(movie_.c_str());
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    ASSERT_TRUE(SUCCEEDED(file->Save(link.c_str(), TRUE)));
    file->Release();
    shellLink->Release();

    // The shortcut is chosen in the dialog's list of files, as a person picks it.
    testing::DialogWatcher pick([&](HWND dialog) {
        if (testing::IsMessageBox(dialog)) return false;
        // The file list is the SysListView32 inside the dialog's SHELLDLL_DefView; until it exists
        // the callback declines.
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
            // Matching the first four letters finds film.lnk whether or not the list shows the
            // extension, and skips the Cyrillic-named film.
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
    // OFN_NODEREFERENCELINKS makes the dialog return the .lnk path itself, and the link's own
    // bytes are not an AVI.
    EXPECT_EQ(boxes.boxes[0].text, L"No valid AVI file...") << "the link itself is analysed, not the film";
}

TEST_F(FileChooserTest, ANameThatDoesNotExistIsReturnedAndCannotBeOpened) {
    // The chooser does not require the file to exist, so the typed name comes back and only the
    // analysis fails.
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
    // After a good file, Cancel still writes the empty text into the field and runs the analysis.
    // That clears both labels and reports the empty path as one that cannot be opened.
    FileDialogDriver cancel(std::nullopt);
    MessageBoxRecorder boxes;
    ClickText1();
    // Exactly one file dialog appeared for the cancelled click.
    EXPECT_EQ(cancel.titles.size(), 1U);
    EXPECT_EQ(Text(kText1), L"");
    EXPECT_EQ(Text(kLabel1), L"");
    EXPECT_EQ(Text(kLabel2), L"");
    ASSERT_EQ(boxes.boxes.size(), 1U);
    EXPECT_EQ(boxes.boxes[0].text, L"Can't open file...");
}

}  // namespace
}  // namespace vellorin::app

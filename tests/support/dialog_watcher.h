// Watches for the dialog boxes (message boxes, the open-file dialog) that
// code under test shows on this thread, and handles each one from inside
// the dialog's own modal loop.
#pragma once

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vellorin::testing {

class DialogWatcher {
public:
    // Called for each dialog box once it is visible; returns whether it was
    // dealt with (it is then not offered again).
    using Handler = std::function<bool(HWND dialog)>;

    explicit DialogWatcher(Handler handler);
    ~DialogWatcher();
    DialogWatcher(const DialogWatcher&) = delete;
    DialogWatcher& operator=(const DialogWatcher&) = delete;

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    static BOOL CALLBACK Offer(HWND window, LPARAM);

    Handler handler_;
    std::set<HWND> handled_;
    UINT_PTR timer_ = 0;
    DialogWatcher* previous_ = nullptr;
};

struct MessageBoxRecord {
    std::wstring title;
    std::wstring text;
    std::vector<std::wstring> buttons;
    bool hasIcon = false;
    bool ownerVisible = false;
};

// Records every message box shown while it lives and closes it with OK.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    std::vector<MessageBoxRecord> boxes;

private:
    DialogWatcher watcher_;
};

// Counts the dialog boxes shown while it lives, closing each with Cancel: for
// tests that expect none.
class DialogCanceller {
public:
    DialogCanceller();
    int count = 0;

private:
    DialogWatcher watcher_;
};

// The text of a message box stands in a static control with this identifier.
inline constexpr int kMessageBoxTextId = 0xFFFF;
[[nodiscard]] bool IsMessageBox(HWND dialog);

// Presses a dialog's button by its identifier.
void PressButton(HWND dialog, int id);

[[nodiscard]] std::wstring WindowText(HWND window);

}  // namespace vellorin::testing

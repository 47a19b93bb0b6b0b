/*
 * Each watcher sets a windowless 25 ms timer, so its tick is dispatched by whatever message loop
 * the thread runs, including a dialog's modal loop. Each tick enumerates the thread's windows and
 * offers every visible dialog to the watchers, newest first. Watchers form a stack linked through
 * previous_, so they must be destroyed in reverse order of creation. The recorder takes only
 * message boxes and posts OK; the canceller takes any dialog and posts Cancel.
 */
#include "support/dialog_watcher.h"

namespace vellorin::testing {
namespace {

DialogWatcher* current = nullptr;

bool IsDialogBox(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return lstrcmpW(name, L"#32770") == 0 && IsWindowVisible(window);
}

// Invisible children are skipped; hasIcon needs an icon-style static that actually holds an icon.
BOOL CALLBACK CollectButton(HWND child, LPARAM param) {
    auto& record = *reinterpret_cast<MessageBoxRecord*>(param);
    wchar_t name[16] = {};
    GetClassNameW(child, name, 16);
    if (!IsWindowVisible(child)) return TRUE;
    if (lstrcmpiW(name, L"Button") == 0) record.buttons.push_back(WindowText(child));
    if (lstrcmpiW(name, L"Static") == 0 && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        SendMessageW(child, STM_GETICON, 0, 0) != 0) {
        record.hasIcon = true;
    }
    return TRUE;
}

}  // namespace

DialogWatcher::DialogWatcher(Handler handler) : handler_(std::move(handler)), previous_(current) {
    current = this;
    timer_ = SetTimer(nullptr, 0, 25, &DialogWatcher::Tick);
}

DialogWatcher::~DialogWatcher() {
    KillTimer(nullptr, timer_);
    // Restoring previous_ keeps the stack right only when watchers end in reverse order of
    // creation.
    current = previous_;
}

void CALLBACK DialogWatcher::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current != nullptr) EnumThreadWindows(GetCurrentThreadId(), &DialogWatcher::Offer, 0);
}

// Offers the dialog box to the watchers, newest first, until one takes it.
BOOL CALLBACK DialogWatcher::Offer(HWND window, LPARAM) {
    if (!IsDialogBox(window)) return TRUE;
    for (DialogWatcher* watcher = current; watcher != nullptr; watcher = watcher->previous_) {
        // A dialog taken by any watcher stays visible until its posted click is handled, so this
        // check keeps it from being offered again on later ticks.
        if (watcher->handled_.contains(window)) return TRUE;
    }
    for (DialogWatcher* watcher = current; watcher != nullptr; watcher = watcher->previous_) {
        if (watcher->handler_(window)) {
            watcher->handled_.insert(window);
            break;
        }
    }
    return TRUE;
}

bool IsMessageBox(HWND dialog) { return GetDlgItem(dialog, kMessageBoxTextId) != nullptr; }

MessageBoxRecorder::MessageBoxRecorder()
    : watcher_([this](HWND box) {
          if (!IsMessageBox(box)) return false;
          MessageBoxRecord record;
          record.title = WindowText(box);
          record.text = WindowText(GetDlgItem(box, kMessageBoxTextId));
          HWND owner = GetWindow(box, GW_OWNER);
          record.ownerVisible = owner != nullptr && IsWindowVisible(owner);
          EnumChildWindows(box, CollectButton, reinterpret_cast<LPARAM>(&record));
          boxes.push_back(record);
          // Posted rather than sent, so the box closes from its own modal loop after Offer
          // returns.
          PressButton(box, IDOK);
          return true;
      }) {}

DialogCanceller::DialogCanceller()
    : watcher_([this](HWND dialog) {
          // Counts any dialog, message box or not.
          ++count;
          PressButton(dialog, IDCANCEL);
          return true;
      }) {}

void PressButton(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

std::wstring WindowText(HWND window) {
    wchar_t text[2048] = {};
    GetWindowTextW(window, text, 2048);
    return text;
}

}  // namespace vellorin::testing

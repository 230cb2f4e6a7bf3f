#include "app/BusyIndicator.h"

#include <windows.h>

#include <atomic>

namespace lumora {

namespace {

constexpr LONG kBusyTicks = 5;
constexpr DWORD kTickMs = 25;
constexpr SIZE_T kIndicatorStack = 1000;
// The countdown while the indicator thread is setting the wait cursor.
constexpr LONG kShowing = -1;

// Shared by the user-interface thread and the indicator thread.
std::atomic<DWORD> uiThreadId{0};
HHOOK busyHook = nullptr;
std::atomic<LONG> busyCountdown{0};            // ticks left; 0 disarmed
std::atomic<HCURSOR> replacedCursor{nullptr};  // set while the wait cursor shows

// Asks the window under the pointer for its cursor again by setting the
// pointer where it already is.
void RestoreCursor() {
    POINT p;
    if (GetCursorPos(&p)) SetCursorPos(p.x, p.y);
}

// One tick: counts down when armed; the tick that reaches the end shows the
// wait cursor. The decrease is a compare-and-exchange, so a reset by the
// user-interface thread in between is never overwritten. While the cursor is
// being set the countdown holds kShowing; finding it changed afterwards means
// the message ended (or a nested loop took a message) in the meantime, and
// the disarming may have looked before replacedCursor was stored: the normal
// cursor is then put back here.
void Tick(HCURSOR waitCursor) {
    LONG left = busyCountdown.load();
    for (;;) {
        if (left <= 0) return;
        const LONG next = left == 1 ? kShowing : left - 1;
        if (busyCountdown.compare_exchange_weak(left, next)) break;
    }
    if (left != 1) return;
    const HCURSOR previous = SetCursor(waitCursor);
    replacedCursor.store(previous ? previous : waitCursor);
    LONG expected = kShowing;
    if (!busyCountdown.compare_exchange_strong(expected, 0)) RestoreCursor();
}

DWORD WINAPI IndicatorThread(LPVOID) {
    HCURSOR waitCursor = LoadCursor(nullptr, IDC_WAIT);
    AttachThreadInput(GetCurrentThreadId(), uiThreadId.load(), TRUE);
    for (;;) {
        Sleep(kTickMs);
        Tick(waitCursor);
    }
}

// Every message the user-interface thread takes, also inside the nested
// loops of message boxes, menus and dialogs, shows that it is not stuck. A
// wait cursor that came up before such a loop started (a box or dialog slow
// to appear) goes again here, rather than staying over the box until the
// pointer moves.
LRESULT CALLBACK BusyHookProc(int code, WPARAM wParam, LPARAM lParam) {
    busyCountdown.store(0);
    if (replacedCursor.exchange(nullptr)) RestoreCursor();
    return CallNextHookEx(busyHook, code, wParam, lParam);
}

void StartIndicator() {
    const DWORD self = GetCurrentThreadId();
    uiThreadId.store(self);
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, kIndicatorStack, IndicatorThread, nullptr, 0, &threadId);
    // The thread runs until the process ends; its handle is not needed.
    if (thread) CloseHandle(thread);
    busyHook = SetWindowsHookExA(WH_GETMESSAGE, BusyHookProc, nullptr, self);
}

}  // namespace

void ArmBusyIndicator() {
    if (uiThreadId.load() == 0) StartIndicator();
    busyCountdown.store(kBusyTicks);
    replacedCursor.store(nullptr);
}

void DisarmBusyIndicator() {
    busyCountdown.store(0);
    if (replacedCursor.exchange(nullptr)) RestoreCursor();
}

}  // namespace lumora

/*
 * Acts on the arrow keys and Escape on a timer rather than on each key message. Key messages only
 * record fresh presses and releases in a per-key KeyRepeat. Each timer tick turns the recorded
 * presses, plus the repeat of keys still held, into steps: next or previous image, or ending the
 * show or closing the window. The KeyRepeat state lives in a static array parallel to kPolledKeys,
 * and losing focus resets it.
 */
#include "slideshow/KeyPoll.h"

#include "app/AppState.h"
#include "app/CommandSeams.h"
#include "app/Commands.h"
#include "slideshow/SlideShow.h"

namespace lumora {

namespace {

enum class KeyAction { kNext, kPrevious, kEscape };

struct PolledKey {
    int virtualKey;
    KeyAction action;
    bool repeats;
};

const PolledKey kPolledKeys[] = {
    {VK_LEFT, KeyAction::kPrevious, true},
    {VK_UP, KeyAction::kNext, true},
    {VK_RIGHT, KeyAction::kNext, true},
    {VK_DOWN, KeyAction::kPrevious, true},
    // A held Escape that ends a show must not go on to close the window.
    {VK_ESCAPE, KeyAction::kEscape, false},
};
constexpr int kPolledKeyCount = int(sizeof kPolledKeys / sizeof kPolledKeys[0]);

KeyRepeat& Repeat(int index) {
    // One KeyRepeat per kPolledKeys entry at the same index, living for the whole program run.
    static KeyRepeat keys[kPolledKeyCount];
    return keys[index];
}

int IndexOf(WPARAM virtualKey) {
    for (int i = 0; i < kPolledKeyCount; ++i)
        if (WPARAM(kPolledKeys[i].virtualKey) == virtualKey) return i;
    // -1 for any key that is not polled, which NoteKeyMessage ignores.
    return -1;
}

// The high bit tells whether the key is down at the moment of the call, not when some message was
// queued.
bool IsDown(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

void Act(AppState& app, KeyAction action) {
    switch (action) {
    case KeyAction::kNext: SendMessageA(app.mainWindow, WM_COMMAND, kCmdNextImage, 0); break;
    case KeyAction::kPrevious: SendMessageA(app.mainWindow, WM_COMMAND, kCmdPreviousImage, 0); break;
    case KeyAction::kEscape:
        if (app.slideShow.active) EndSlideShow(app, SlideShowEnd::kFull);
        else SendMessageA(app.mainWindow, WM_CLOSE, 0, 0);
        break;
    }
}

}  // namespace

void KeyRepeat::Pressed(DWORD now, DWORD repeatDelayMs) {
    if (pending_ < 2) ++pending_;  // two taps between ticks are two steps; no backlog beyond
    held_ = true;
    // The first repeat of a held key waits for the keyboard's repeat delay.
    nextRepeat_ = now + repeatDelayMs;
}

int KeyRepeat::Tick(DWORD now, bool down, bool repeats, DWORD periodMs) {
    int steps = pending_;
    pending_ = 0;
    if (!down) {
        held_ = false;
        return steps;
    }
    // Repeat fires only in a tick with no fresh press. The signed difference keeps the test right
    // when the tick count wraps: nextRepeat_ 0xFFFFFF00 and now 0x10 give +0x110, so the repeat is
    // due.
    if (repeats && held_ && steps == 0 && LONG(now - nextRepeat_) >= 0) {
        ++steps;
        nextRepeat_ = now + periodMs;
    }
    return steps;
}

DWORD KeyboardRepeatDelayMs() {
    int setting = 1;
    if (!SystemParametersInfoA(SPI_GETKEYBOARDDELAY, 0, &setting, 0)) setting = 1;
    if (setting < 0) setting = 0;
    if (setting > 3) setting = 3;
    // Clamps the setting to 0..3 and maps it to 250..1000 ms; for example, 1 gives 500 ms.
    return DWORD(250 * (setting + 1));
}

void NoteKeyMessage(UINT msg, WPARAM virtualKey, LPARAM lParam) {
    const int index = IndexOf(virtualKey);
    if (index < 0) return;
    if (msg == WM_KEYUP) {
        Repeat(index).Released();
        return;
    }
    // Bit 30: the key was already down (the keyboard's own repeat).
    if (msg == WM_KEYDOWN && !(lParam & (LPARAM(1) << 30)))
        Repeat(index).Pressed(GetTickCount(), KeyboardRepeatDelayMs());
}

void ResetKeyPoll() {
    for (int i = 0; i < kPolledKeyCount; ++i) Repeat(i).Reset();
}

void OnKeyPollTimer(AppState& app) {
    // Presses made while another window has focus are dropped, not acted on later.
    if (!app.mainWindow || GetFocus() != app.mainWindow) {
        ResetKeyPoll();
        return;
    }
    const DWORD now = GetTickCount();
    for (int i = 0; i < kPolledKeyCount; ++i) {
        // Every key is ticked, even with nothing pending, so that each key's held state follows
        // its real state.
        const int steps = Repeat(i).Tick(now, IsDown(kPolledKeys[i].virtualKey), kPolledKeys[i].repeats);
        for (int s = 0; s < steps; ++s) {
            Act(app, kPolledKeys[i].action);
            // Escape may have closed the window; a step may have moved the
            // focus (a message box of the loader).
            if (!IsWindow(app.mainWindow) || GetFocus() != app.mainWindow) return;
        }
    }
}

}  // namespace lumora

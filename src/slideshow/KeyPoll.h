// The arrow keys and Escape of the main window. A press is noted when its
// key-down message arrives, so that a tap shorter than the 30 ms poll is never
// lost and a press of any length moves exactly one picture; the poll timer
// acts on the noted presses and, while a key stays down past the system's
// keyboard delay, repeats it at the poll's rate.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

constexpr DWORD kKeyPollPeriodMs = 30;

// One key's presses and its hold, fed with key messages and poll ticks.
class KeyRepeat {
public:
    // A key-down message that is not the keyboard's own auto-repeat.
    void Pressed(DWORD now, DWORD repeatDelayMs);
    // The key-up message.
    void Released() { held_ = false; }
    // Forgets presses and holds (the window lost the keyboard focus).
    void Reset() {
        pending_ = 0;
        held_ = false;
    }
    // At each poll: how many steps to make now. `down` is the key's state at
    // the tick; a key found up ends a hold whose key-up went elsewhere. A key
    // that does not repeat acts only on its presses.
    int Tick(DWORD now, bool down, bool repeats = true, DWORD periodMs = kKeyPollPeriodMs);

private:
    int pending_ = 0;       // presses not acted on yet
    bool held_ = false;     // down since its last press
    DWORD nextRepeat_ = 0;  // when a hold makes its next step
};

// The system's keyboard delay (the "Repeat delay" of the keyboard settings):
// 250 ms to 1 s.
DWORD KeyboardRepeatDelayMs();

// WM_KEYDOWN and WM_KEYUP of the main window: notes presses of the arrow keys
// and Escape.
void NoteKeyMessage(UINT msg, WPARAM virtualKey, LPARAM lParam);

// Forgets every noted press and hold (a test starts afresh).
void ResetKeyPoll();

}  // namespace lumora

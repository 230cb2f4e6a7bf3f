// Undo and redo: ten full snapshots of the current picture with one cursor.
// Undo and redo exchange the current picture with the snapshot under the
// cursor by ownership transfer, so what was current becomes the step the
// opposite command brings back, and no more than eleven full pictures (the ten
// slots and the current one) exist at any time.
#pragma once

#include <windows.h>

#include "image/core/Image.h"

namespace lumora {

constexpr int kUndoSlots = 10;

struct UndoHistory {
    // Slots below `position` hold the undo steps, oldest first; the slot at
    // `position` and those above it the redo steps (or nothing).
    Image slots[kUndoSlots];
    int position = 0;
};

// The history steps themselves, on any history and picture.
// Records `current` as the newest undo step and drops every redo step; when
// `current` holds no picture only the redo steps go.
void PushUndo(UndoHistory& history, const Image& current);
// Exchange `current` with the step under the cursor; false when there is
// nothing to undo or redo.
bool StepBack(UndoHistory& history, Image& current);
bool StepForward(UndoHistory& history, Image& current);
// Empties every slot; the cursor goes back to 0.
void ClearHistory(UndoHistory& history);

// The same on the program's history and current picture. Undo and Redo
// refresh the view after a step.
void PushUndo();
void Undo();
void Redo();
void ClearHistory();

// Commands 10300 "Undo" and 10301 "Redo": the step, then centring the window
// on the desktop when "Auto Center" is on.
void OnUndoCommand();
void OnRedoCommand();

}  // namespace lumora

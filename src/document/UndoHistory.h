// Undo and redo: ten full snapshots of the current picture with one cursor.
// Undo and redo exchange the current picture with the snapshot under the
// cursor by ownership transfer, so what was current becomes the step the
// opposite command brings back, and no more than eleven full pictures (the ten
// slots and the current one) exist at any time.
#pragma once

#include <windows.h>

#include "image/core/Image.h"

namespace lumora {

struct AppState;

constexpr int kUndoSlots = 10;

struct UndoHistory {
    // Slots below `position` hold the undo steps, oldest first; the slot at
    // `position` and those above it the redo steps (or nothing). Every slot
    // below `position` holds a whole picture.
    Image slots[kUndoSlots];
    int position = 0;
    // Undo steps dropped since the last clear to make room for a newer one
    // when memory ran short.
    int droppedForMemory = 0;
};

constexpr char kNoMemoryForUndo[] = "Not enough memory to keep an undo step: the picture is unchanged.";
constexpr char kEarlierStepsDropped[] =
    "The earlier undo steps could not be kept: there was not enough memory for them.";

// The history steps themselves, on any history and picture.
// Records `current` as the newest undo step and drops every redo step. When
// the copy cannot be allocated, the oldest steps are dropped one at a time
// until it can. Answers whether the step was kept: false means memory ran
// short even with no older step left, and nothing was recorded. A `current`
// without a picture only drops the redo steps, and answers true.
bool PushUndo(UndoHistory& history, const Image& current);
// Exchange `current` with the step under the cursor; false when there is
// nothing to undo or redo. Neither ever brings back an empty picture.
bool StepBack(UndoHistory& history, Image& current);
bool StepForward(UndoHistory& history, Image& current);
// Empties every slot; the cursor goes back to 0.
void ClearHistory(UndoHistory& history);

// The same on the program's history and current picture.
// Every command that takes a full copy of the picture before changing it
// calls PushUndo first and makes its change only when it answers true; on
// false the user has been told (kNoMemoryForUndo) and the picture must stay
// as it is.
bool PushUndo();
// The same on `app`'s history and picture; the box is owned by the main
// window, or by the dialog open over it.
bool PushUndo(AppState& app);
// Undo and Redo refresh the view after a step. An Undo with no step left
// after steps were dropped for memory says so (kEarlierStepsDropped).
void Undo();
void Redo();
void ClearHistory();

// Commands 10300 "Undo" and 10301 "Redo": the step, then centring the window
// on the desktop when "Auto Center" is on.
void OnUndoCommand();
void OnRedoCommand();

}  // namespace lumora

#include "document/UndoHistory.h"

#include "app/AppState.h"
#include "app/Startup.h"
#include "app/WindowSizing.h"

namespace lumora {

namespace {

// a and b trade contents; only block ownership moves, nothing is copied.
void Exchange(Image& a, Image& b) {
    Image held;
    held.Adopt(a);
    a.Adopt(b);
    b.Adopt(held);
}

void CenterWhenAsked(AppState& app) {
    if (app.settings.autoCenter) CenterWindowOver(GetDesktopWindow(), app.mainWindow);
}

// A snapshot holds the whole picture: pixels, selection mask and alpha plane.
bool CopyWhole(Image& slot, const Image& current) {
    if (slot.Copy(current, true, true, true) && slot.IsValid() &&
        slot.SelectionIsValid() == current.SelectionIsValid() && slot.AlphaIsValid() == current.AlphaIsValid())
        return true;
    slot.Destroy();
    return false;
}

// The oldest step goes, the others move down one slot.
void DropOldest(UndoHistory& history) {
    history.slots[0].Destroy();
    for (int i = 1; i < kUndoSlots; ++i) history.slots[i - 1].Adopt(history.slots[i]);
    --history.position;
}

}  // namespace

bool PushUndo(UndoHistory& history, const Image& current) {
    // All slots used: the oldest step goes.
    if (history.position >= kUndoSlots) DropOldest(history);
    // The redo steps go before the snapshot is taken, so that the copy never
    // exists next to them.
    for (int i = history.position; i < kUndoSlots; ++i)
        if (history.slots[i].IsValid()) history.slots[i].Destroy();
    if (!current.IsValid()) return true;
    // Memory short: older steps make room for the newest one.
    while (!CopyWhole(history.slots[history.position], current)) {
        if (history.position == 0) return false;
        DropOldest(history);
        ++history.droppedForMemory;
    }
    ++history.position;
    return true;
}

bool StepBack(UndoHistory& history, Image& current) {
    if (history.position <= 0 || !history.slots[history.position - 1].IsValid()) return false;
    --history.position;
    Exchange(current, history.slots[history.position]);
    return true;
}

bool StepForward(UndoHistory& history, Image& current) {
    if (history.position >= kUndoSlots) return false;
    Image& slot = history.slots[history.position];
    if (slot.GetWidth() == 0 || slot.GetHeight() == 0) return false;
    Exchange(current, slot);
    ++history.position;
    return true;
}

void ClearHistory(UndoHistory& history) {
    for (Image& slot : history.slots) slot.Destroy();
    history.position = 0;
    history.droppedForMemory = 0;
}

bool PushUndo(AppState& app) {
    if (PushUndo(app.history, app.currentImage)) return true;
    // A parameter dialog keeps the main window disabled: the box belongs to
    // the dialog then, so that closing it does not enable the main window
    // under the open dialog.
    HWND owner = app.mainWindow;
    if (owner && !IsWindowEnabled(owner)) owner = GetLastActivePopup(owner);
    MessageBoxA(owner, kNoMemoryForUndo, kErrorCaption, MB_OK | MB_ICONERROR);
    return false;
}

bool PushUndo() { return PushUndo(App()); }

void Undo() {
    AppState& app = App();
    if (StepBack(app.history, app.currentImage)) {
        RefreshView(app);
    } else if (app.history.position == 0 && app.history.droppedForMemory > 0) {
        MessageBoxA(app.mainWindow, kEarlierStepsDropped, kErrorCaption, MB_OK | MB_ICONERROR);
    }
}

void Redo() {
    AppState& app = App();
    if (StepForward(app.history, app.currentImage)) RefreshView(app);
}

void ClearHistory() { ClearHistory(App().history); }

void OnUndoCommand() {
    Undo();
    CenterWhenAsked(App());
}

void OnRedoCommand() {
    Redo();
    CenterWhenAsked(App());
}

}  // namespace lumora

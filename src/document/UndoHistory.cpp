#include "document/UndoHistory.h"

#include "app/AppState.h"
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

}  // namespace

void PushUndo(UndoHistory& history, const Image& current) {
    if (history.position >= kUndoSlots) {
        // All slots used: the oldest step goes, the others move down.
        history.slots[0].Destroy();
        for (int i = 1; i < kUndoSlots; ++i) history.slots[i - 1].Adopt(history.slots[i]);
        history.position = kUndoSlots - 1;
    }
    // The redo steps go before the snapshot is taken, so that the copy never
    // exists next to them.
    for (int i = history.position; i < kUndoSlots; ++i)
        if (history.slots[i].IsValid()) history.slots[i].Destroy();
    if (!current.IsValid()) return;
    // A copy that cannot be allocated leaves an empty slot; undoing to it
    // brings back "no image".
    history.slots[history.position].Copy(current, true, true, true);
    ++history.position;
}

bool StepBack(UndoHistory& history, Image& current) {
    if (history.position <= 0) return false;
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
}

void PushUndo() {
    AppState& app = App();
    PushUndo(app.history, app.currentImage);
}

void Undo() {
    AppState& app = App();
    if (StepBack(app.history, app.currentImage)) RefreshView(app);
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

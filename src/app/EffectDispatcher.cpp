#include "app/EffectDispatcher.h"

#include "app/AppState.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/UndoHistory.h"
#include "effects/EffectTable.h"

namespace lumora {

namespace {

// Keeps the main window disabled while an effect runs; enabled again on
// every way out.
class DisabledWindow {
public:
    explicit DisabledWindow(HWND window) : window_(window) { EnableWindow(window_, FALSE); }
    ~DisabledWindow() { EnableWindow(window_, TRUE); }
    DisabledWindow(const DisabledWindow&) = delete;
    DisabledWindow& operator=(const DisabledWindow&) = delete;

private:
    HWND window_;
};

void ClearSelectionFlags(AppState& app) {
    app.selectArmed = false;
    app.selectDragging = false;
    app.selectionShown = false;
}

}  // namespace

void RunEffect(UINT commandId) {
    AppState& app = App();
    Image& image = app.currentImage;
    if (DocumentPresent(app)) {
        if (EffectLeavesPictureAlone(commandId, image)) return;

        // Without room for the undo step the effect does not run; the user
        // has been told.
        if (!PushUndo()) return;
        {
            DisabledWindow disabled(app.mainWindow);
            RedrawDisplaySurface(image, PresentModeOf(app));
            RunEffectOperation(commandId, image, app.effectParams);

            image.SelectionDelete();
            ClearSelectionFlags(app);
            ReleaseDisplaySurface();
            RebuildDisplaySurface(app.mainWindow, image, PresentModeOf(app));
            InvalidateRect(app.mainWindow, nullptr, TRUE);
        }
        RefreshView(app);
    }
    if (image.SelectionIsValid()) image.SelectionDelete();
}

}  // namespace lumora

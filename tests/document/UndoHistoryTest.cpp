// The undo history: ten snapshots and a cursor, undo and redo by exchange.
#include "support/ShellTestSupport.h"

#include "document/UndoHistory.h"

using namespace shelltest;
using lumora::PushUndo;
using lumora::StepBack;
using lumora::StepForward;
using lumora::UndoHistory;

namespace {

// State k of the edited picture is a picture k pixels wide.
Image State(DWORD k) { return TaggedImage(k, 2, 8, BYTE(k)); }

DWORD StateOf(const Image& img) { return img.IsValid() ? img.GetWidth() : 0; }

// Applies an "effect": records the current state, then changes the picture
// to the next state.
void Effect(UndoHistory& h, Image& current, DWORD next) {
    PushUndo(h, current);
    Image changed = State(next);
    current.Adopt(changed);
}

int SnapshotsHeld(const UndoHistory& h) {
    int n = 0;
    for (const Image& slot : h.slots) n += slot.IsValid();
    return n;
}

}  // namespace

TEST(UndoHistory, UndoAndRedoWalkThroughTheStates) {
    // Each row: the effects applied (states 2, 3, ...), then a script of
    // u(ndo) / r(edo) / e(ffect to state 99) and the state shown after each
    // step.
    struct Case {
        int effects;
        const char* script;
        std::vector<DWORD> shown;
    } cases[] = {
        // Push, undo, redo: back to the changed state; a second redo does nothing.
        {1, "urr", {1, 2, 2}},
        // Undo to position 0, then redo re-applies the change.
        {2, "uurr", {2, 1, 2, 3}},
        // Three effects, two undos, a new effect: the redo steps are gone.
        {3, "uuer", {3, 2, 99, 99}},
        // Nothing to undo at all.
        {0, "ur", {1, 1}},
        // Undo after a new effect goes back to where the effect started.
        {3, "ueu", {3, 99, 3}},
    };
    for (const Case& c : cases) {
        UndoHistory h;
        Image current = State(1);
        for (int i = 0; i < c.effects; ++i) Effect(h, current, DWORD(i + 2));
        for (size_t i = 0; i < c.shown.size(); ++i) {
            switch (c.script[i]) {
            case 'u': StepBack(h, current); break;
            case 'r': StepForward(h, current); break;
            case 'e': Effect(h, current, 99); break;
            }
            EXPECT_EQ(StateOf(current), c.shown[i]) << c.script << " step " << i;
        }
    }
}

TEST(UndoHistory, TenStepsAtMostAndTheOldestIsDropped) {
    UndoHistory h;
    Image current = State(1);
    // Eleven effects: states 1 .. 11 recorded, 12 shown.
    for (DWORD k = 2; k <= 12; ++k) Effect(h, current, k);
    EXPECT_EQ(h.position, 10);
    EXPECT_EQ(SnapshotsHeld(h), 10);
    int undone = 0;
    for (int i = 0; i < 11; ++i) undone += StepBack(h, current);
    EXPECT_EQ(undone, 10);
    // The state before the second effect; the first one's was dropped.
    EXPECT_EQ(StateOf(current), 2u);
    // Everything can be redone again.
    int redone = 0;
    for (int i = 0; i < 11; ++i) redone += StepForward(h, current);
    EXPECT_EQ(redone, 10);
    EXPECT_EQ(StateOf(current), 12u);
}

TEST(UndoHistory, StepsMovePicturesWithoutCopying) {
    // Never more than eleven full pictures: undo and redo trade blocks with
    // the slot, they do not copy them.
    UndoHistory h;
    Image current = State(1);
    for (DWORD k = 2; k <= 12; ++k) Effect(h, current, k);
    const BYTE* shown = current.GetDIB();
    const BYTE* newestSnapshot = h.slots[9].GetDIB();
    ASSERT_TRUE(StepBack(h, current));
    EXPECT_EQ(current.GetDIB(), newestSnapshot);
    EXPECT_EQ(h.slots[9].GetDIB(), shown);
    EXPECT_EQ(SnapshotsHeld(h), 10);
    ASSERT_TRUE(StepForward(h, current));
    EXPECT_EQ(current.GetDIB(), shown);
    EXPECT_EQ(h.slots[9].GetDIB(), newestSnapshot);

    // A push after undos frees the redo steps before it copies.
    StepBack(h, current);
    StepBack(h, current);
    EXPECT_EQ(SnapshotsHeld(h), 10);
    PushUndo(h, current);
    EXPECT_EQ(h.position, 9);
    EXPECT_EQ(SnapshotsHeld(h), 9);
}

TEST(UndoHistory, SnapshotsKeepSelectionAndAlpha) {
    UndoHistory h;
    Image current = State(5);
    RECT r = {1, 0, 3, 2};
    current.SelectionAddRect(r);
    current.AlphaCreate();
    current.AlphaSet(2, 1, 77);
    PushUndo(h, current);
    current.SelectionDelete();
    current.AlphaDelete();
    ASSERT_TRUE(StepBack(h, current));
    EXPECT_TRUE(current.SelectionIsValid());
    EXPECT_TRUE(current.SelectionIsInside(1, 1));
    EXPECT_FALSE(current.SelectionIsInside(0, 1));
    ASSERT_TRUE(current.AlphaIsValid());
    EXPECT_EQ(current.AlphaGet(2, 1), 77);
}

TEST(UndoHistory, PushWithoutAPictureOnlyDropsTheRedoSteps) {
    UndoHistory h;
    Image current = State(1);
    Effect(h, current, 2);
    Effect(h, current, 3);
    StepBack(h, current);  // state 2 shown, 3 is the redo step
    Image nothing;
    PushUndo(h, nothing);
    EXPECT_EQ(h.position, 1);
    EXPECT_FALSE(StepForward(h, current));
    EXPECT_EQ(StateOf(current), 2u);

    lumora::ClearHistory(h);
    EXPECT_EQ(h.position, 0);
    EXPECT_EQ(SnapshotsHeld(h), 0);
    EXPECT_FALSE(StepBack(h, current));
}

class UndoCommands : public MainWindowTest {};

TEST_F(UndoCommands, UndoAndRedoRefreshTheWindow) {
    AppState& app = App();
    lumora::SetDocument(app, "C:\\pics\\edit.bmp");
    app.currentImage.Copy(State(30));
    lumora::RefreshView(app);
    lumora::PushUndo();
    Image changed = State(40);
    app.currentImage.Adopt(changed);
    lumora::RefreshView(app);
    EXPECT_EQ(ShownTitle(), "edit.bmp (40 x 2 - 8 Bpp) - Lumora");

    Command(10300);
    EXPECT_EQ(StateOf(app.currentImage), 30u);
    EXPECT_EQ(ShownTitle(), "edit.bmp (30 x 2 - 8 Bpp) - Lumora");
    EXPECT_TRUE(lumora::HasDisplaySurface());
    Command(10301);
    EXPECT_EQ(StateOf(app.currentImage), 40u);
    EXPECT_EQ(ShownTitle(), "edit.bmp (40 x 2 - 8 Bpp) - Lumora");
    Command(10301);  // nothing left to redo
    EXPECT_EQ(StateOf(app.currentImage), 40u);

    // With "Auto Center" on, the window is centred after the step.
    app.settings.autoCenter = 1;
    SetWindowPos(app.mainWindow, nullptr, 0, 0, 300, 200, SWP_NOZORDER);
    Command(10300);
    RECT r;
    GetWindowRect(app.mainWindow, &r);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 300) / 2);
}

// The undo history: ten snapshots and a cursor, undo and redo by exchange.
#include "support/ShellTestSupport.h"

#include "app/Commands.h"
#include "document/Clipboard.h"
#include "document/UndoHistory.h"
#include "effects/EffectTable.h"
#include "image/core/PixelBlockBudget.h"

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

// Pictures of one size whose state is the value of every byte; an "edit"
// changes it in place, as the tone effects do.
constexpr DWORD kMemW = 100, kMemH = 50;
constexpr size_t kBlock = 40 + 300 * kMemH;  // one picture's pixel block

Image Filled(BYTE value) {
    Image img(kMemW, kMemH, 24);
    img.Clear(value);
    return img;
}

int ValueOf(const Image& img) { return img.IsValid() ? img.GetBits(0)[0] : -1; }

// While alive, pixel blocks may hold at most `blocks` pictures' worth.
class MemoryCeiling {
public:
    explicit MemoryCeiling(double blocks) { SetPixelBlockBudget(size_t(blocks * double(kBlock))); }
    ~MemoryCeiling() { SetPixelBlockBudget(0); }
    MemoryCeiling(const MemoryCeiling&) = delete;
    MemoryCeiling& operator=(const MemoryCeiling&) = delete;
};

TEST(UndoHistory, MemoryShortDropsTheOldestStepsAndNeverLeavesAnEmptyOne) {
    struct Case {
        double blocks;  // memory for this many pictures
        int edits;
        int refused;   // edits whose undo step could not be kept at all
        int position;  // undo steps kept
        int dropped;   // older steps given up for newer ones
    } cases[] = {
        {3.5, 5, 0, 2, 3},   // the picture and two steps
        {2.5, 5, 0, 1, 4},   // the picture and one step
        {1.5, 3, 3, 0, 0},   // room for the picture alone: nothing is run
        {20, 12, 0, 10, 0},  // enough: only the ten-step limit applies
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        MemoryCeiling ceiling(c.blocks);
        UndoHistory h;
        Image current = Filled(1);
        int refused = 0;
        for (int i = 0; i < c.edits; ++i) {
            if (PushUndo(h, current)) current.Clear(BYTE(ValueOf(current) + 1));
            else ++refused;
        }
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(h.position, c.position);
        EXPECT_EQ(h.droppedForMemory, c.dropped);
        const int last = ValueOf(current);
        EXPECT_EQ(last, 1 + c.edits - c.refused);
        // Every undo brings back a whole picture, the states in order; then
        // undo does nothing and the picture stays.
        for (int i = 1; i <= c.position; ++i) {
            ASSERT_TRUE(StepBack(h, current));
            EXPECT_EQ(ValueOf(current), last - i);
        }
        EXPECT_FALSE(StepBack(h, current));
        EXPECT_EQ(ValueOf(current), last - c.position);
        // And redo walks forward again to the last state.
        for (int i = 0; i < c.position; ++i) ASSERT_TRUE(StepForward(h, current));
        EXPECT_EQ(ValueOf(current), last);
        EXPECT_FALSE(StepForward(h, current));
    }
}

TEST(UndoHistory, RedoStepsMakeRoomBeforeOlderStepsGo) {
    MemoryCeiling ceiling(3.5);
    UndoHistory h;
    Image current = Filled(1);
    ASSERT_TRUE(PushUndo(h, current));
    current.Clear(2);
    ASSERT_TRUE(PushUndo(h, current));
    current.Clear(3);
    ASSERT_TRUE(StepBack(h, current));  // 2 shown; 1 to undo, 3 to redo
    ASSERT_TRUE(PushUndo(h, current));  // the redo step goes, 1 stays
    EXPECT_EQ(h.droppedForMemory, 0);
    current.Clear(9);
    ASSERT_TRUE(StepBack(h, current));
    EXPECT_EQ(ValueOf(current), 2);
    ASSERT_TRUE(StepBack(h, current));
    EXPECT_EQ(ValueOf(current), 1);
}

class UndoCommands : public MainWindowTest {
protected:
    void TearDown() override {
        SetPixelBlockBudget(0);
        MainWindowTest::TearDown();
    }
    // The picture as a document: the copy is made while the ceiling (set
    // before) counts it.
    static void ShowDocument(const Image& picture) {
        AppState& app = App();
        app.currentImage = picture;
        app.startupPictureShown = false;
        lumora::SetDocument(app, "C:\\pics\\big.bmp");
        lumora::RefreshView(app);
    }
};

TEST_F(UndoCommands, ChangesWithoutRoomForTheirUndoStepAreRefusedAndReported) {
    AppState& app = App();
    const Image picture = Filled(40);
    SetPixelBlockBudget(size_t(1.5 * double(kBlock)));
    ShowDocument(picture);
    // "Invert" and "Crop" of a selection: nothing changes, the user is told.
    const LONG corners[4] = {10, 5, 60, 30};
    std::memcpy(app.selectionCorners, corners, sizeof corners);
    app.currentImage.SelectionAddRect(RECT{10, kMemH - 5 - 1, 60, kMemH - 30 - 1});
    for (UINT command : {UINT(lumora::kCmdInvert), UINT(lumora::kCmdCrop)}) {
        SCOPED_TRACE(command);
        DialogAnswer answer;
        {
            DialogWatcher box = AnswerDialog("Lumora Error", IDOK, &answer);
            Command(command);
        }
        EXPECT_TRUE(answer.seen);
        EXPECT_TRUE(HasText(answer.texts, "Not enough memory to keep an undo step: the picture is unchanged."));
        EXPECT_EQ(app.currentImage.GetWidth(), kMemW);
        EXPECT_EQ(ValueOf(app.currentImage), 40);
        EXPECT_EQ(app.history.position, 0);
        EXPECT_TRUE(app.currentImage.SelectionIsValid());
    }
    // With room for one step the same commands run.
    app.currentImage.SelectionDelete();
    SetPixelBlockBudget(0);
    SetPixelBlockBudget(size_t(2.5 * double(kBlock)));
    Command(lumora::kCmdInvert);
    EXPECT_EQ(ValueOf(app.currentImage), 255 - 40);
    EXPECT_EQ(app.history.position, 1);
}

TEST_F(UndoCommands, UndoPastTheStepsDroppedForMemorySaysSo) {
    AppState& app = App();
    const Image picture = Filled(40);
    SetPixelBlockBudget(size_t(2.5 * double(kBlock)));
    ShowDocument(picture);
    for (int i = 0; i < 3; ++i) Command(lumora::kCmdInvert);  // 215, 40, 215
    EXPECT_EQ(app.history.position, 1);
    EXPECT_EQ(app.history.droppedForMemory, 2);
    Command(10300);
    EXPECT_EQ(ValueOf(app.currentImage), 40);
    DialogAnswer answer;
    {
        DialogWatcher box = AnswerDialog("Lumora Error", IDOK, &answer);
        Command(10300);
    }
    EXPECT_TRUE(answer.seen);
    EXPECT_TRUE(HasText(answer.texts, lumora::kEarlierStepsDropped));
    // The picture is still there, as it was.
    EXPECT_EQ(ValueOf(app.currentImage), 40);
    EXPECT_EQ(ShownTitle(), "big.bmp (100 x 50 - 24 Bpp) - Lumora");
    // An undo with nothing dropped says nothing: the ten-step limit is no
    // failure.
    lumora::ClearHistory();
    DialogAnswer none;
    {
        DialogWatcher box([&] {
            if (HWND d = WaitForOwnDialog("Lumora Error", 1500)) {
                none.seen = true;
                Press(d, IDOK);
            }
        });
        Command(10300);
    }
    EXPECT_FALSE(none.seen);
}

TEST_F(UndoCommands, PasteWithoutRoomKeepsThePicture) {
    AppState& app = App();
    const Image other = Filled(99);
    HGLOBAL block = other.CopyToHandle();
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_DIB, block);
    CloseClipboard();

    const Image picture = Filled(40);
    SetPixelBlockBudget(size_t(1.5 * double(kBlock)));
    ShowDocument(picture);
    DialogAnswer answer;
    {
        DialogWatcher box = AnswerDialog("Lumora Error", IDOK, &answer);
        Command(lumora::kCmdPaste);
    }
    EXPECT_TRUE(answer.seen);
    EXPECT_TRUE(HasText(answer.texts, lumora::kPasteFailed));
    EXPECT_EQ(ValueOf(app.currentImage), 40);
    EXPECT_STREQ(app.documentTitle, "big.bmp");
    // Room for it: the paste replaces the picture.
    SetPixelBlockBudget(0);
    Command(lumora::kCmdPaste);
    EXPECT_EQ(ValueOf(app.currentImage), 99);
    EXPECT_STREQ(app.documentTitle, "Untitled");
}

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

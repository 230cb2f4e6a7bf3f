/*
 * Holds every command as one entry of an id-ordered table with its label, the gate it needs and
 * its handler, and dispatches to it. OnCommand finds an entry by binary search in FindCommand,
 * tests its gate with GateOpen against the current AppState and only then calls the handler with
 * the id. The Ctrl + letter bindings do not call handlers directly: OnKeyDown turns a bound key
 * into a synchronous WM_COMMAND to the given window. A key press therefore takes the same lookup
 * and gate as a menu choice. CommandLabel serves labels from the same table by id.
 */
#include "app/Commands.h"

#include <shlwapi.h>

#include <algorithm>
#include <iterator>

#include "app/AppState.h"
#include "app/CommandSeams.h"
#include "app/EffectDispatcher.h"
#include "app/MouseInput.h"
#include "app/ShellCommands.h"
#include "app/WindowSizing.h"
#include "document/Clipboard.h"
#include "document/DocumentCommands.h"
#include "document/FolderNavigation.h"
#include "document/UndoHistory.h"

namespace lumora {

namespace {

using G = CommandGate;

// Shared handler of the plain effect rows: the AppState argument is dropped and the command id
// alone tells RunEffect which effect to run, so one function serves every such row.
void Effect(AppState&, UINT id) { RunEffect(id); }
// Shared handler of the four zoom rows; Zoom receives the id, so the row's id alone decides the
// zoom step.
void ZoomTo(AppState& app, UINT id) { Zoom(app, id); }

// Sorted by id.
const Command kCommands[] = {
    {kCmdCopy, "Copy", G::kDocument, [](AppState& a, UINT) { OnCopyCommand(a); }},
    {kCmdEdit, "Edit", G::kDocument, [](AppState& a, UINT) { OnEditCommand(a); }},
    {kCmdPaste, "Paste", G::kNone, [](AppState& a, UINT) { OnPasteCommand(a); }},
    {kCmdPrint, "Print", G::kDocument, [](AppState& a, UINT) { PrintCurrentImage(a); }},
    {kCmdOpen, "Open....", G::kNone, [](AppState& a, UINT) { OnOpenCommand(a); }},
    {kCmdClose, "Close", G::kNone, [](AppState& a, UINT) { OnCloseCommand(a); }},
    {kCmdSave, "Save", G::kNone, [](AppState& a, UINT) { OnSaveCommand(a); }},
    {kCmdSaveAs, "Save As...", G::kNone, [](AppState& a, UINT) { OnSaveAsCommand(a); }},
    {kCmdReload, "Reload", G::kNone, [](AppState& a, UINT) { OnReloadCommand(a); }},
    {kCmdDelete, "Delete", G::kNone, [](AppState& a, UINT) { OnDeleteCommand(a); }},
    {kCmdFileInfo, "File Info", G::kDocumentFile, [](AppState& a, UINT) { OpenFileInfoDialog(a); }},
    {kCmdNextImage, "Next Image", G::kNone, [](AppState& a, UINT) { OnNextImageCommand(a); }},
    {kCmdPreviousImage, "Previous Image", G::kNone, [](AppState& a, UINT) { OnPreviousImageCommand(a); }},
    {kCmdSlideShow, "Slide Show", G::kNone, [](AppState& a, UINT) { OpenSlideShowDialog(a); }},
    {kCmdOptions, "Options", G::kNone, [](AppState& a, UINT) { ShowOptionsSheet(a); }},
    {kCmdAbout, "About", G::kNone, [](AppState& a, UINT) { ShowAboutSheet(a); }},
    {kCmdExit, "Exit", G::kNone, [](AppState& a, UINT) { OnExitCommand(a); }},

    {kCmdWallpaperTiled, "Tiled", G::kNotStartupPicture, [](AppState& a, UINT) { SetWallpaper(a, 1); }},
    {kCmdWallpaperCentered, "Centered", G::kNotStartupPicture, [](AppState& a, UINT) { SetWallpaper(a, 0); }},
    {kCmdWallpaperStretched, "Stretched", G::kNotStartupPicture, [](AppState& a, UINT) { SetWallpaper(a, 2); }},

    {kCmdCaptureWindow, "...From Window", G::kNone, [](AppState& a, UINT) { CaptureFromWindow(a); }},
    {kCmdCaptureDesktop, "...From Desktop", G::kNone, [](AppState& a, UINT) { CaptureFromDesktop(a); }},
    {kCmdSelectSource, "Select Source", G::kScannerLibrary, [](AppState& a, UINT) { SelectScannerSource(a); }},
    {kCmdAcquireImage, "Acquire Image", G::kScannerLibrary, [](AppState& a, UINT) { AcquireScannerImage(a); }},
    {kCmdCaptureDevice, "...From Device", G::kScannerLibrary, [](AppState& a, UINT) { AcquireFromDevice(a); }},

    {kCmdUndo, "Undo", G::kNone, [](AppState&, UINT) { OnUndoCommand(); }},
    {kCmdRedo, "Redo", G::kNone, [](AppState&, UINT) { OnRedoCommand(); }},
    {kCmdSelectRect, "Select Rect", G::kDocument, [](AppState& a, UINT) { OnSelectionCommand(a, 1); }},
    {kCmdSelectEllipse, "Select Ellipse", G::kDocument, [](AppState& a, UINT) { OnSelectionCommand(a, 2); }},
    {kCmdCrop, "Crop", G::kSelection, [](AppState& a, UINT) { OnCropCommand(a); }},
    {kCmdResize, "Resize", G::kNotStartupPicture, [](AppState& a, UINT) { OpenResizeDialog(a); }},
    {kCmdImageMixer, "Image Mixer", G::kNone, [](AppState& a, UINT) { OpenImageMixerDialog(a); }},
    {kCmdImageCombine, "Image Combine", G::kNone, [](AppState& a, UINT) { OpenImageCombineDialog(a); }},

    {kCmdBrightnessContrastGamma, "Brightness/Contrast/Gamma", G::kDocument,
     [](AppState& a, UINT) { OpenBrightnessContrastDialog(a); }},
    {kCmdIncreaseDepth, "Increase Color Debth", G::kNone, Effect},
    {kCmdDecreaseDepth, "Decrease Color Debth", G::kDocument,
     [](AppState& a, UINT) { OpenDecreaseColorDepthDialog(a); }},
    {kCmdContour, "Contour", G::kNone, Effect},
    {kCmdGrayScale, "Convert to Gray Scale", G::kNone, Effect},
    {kCmdDither, "Dither", G::kDocument, [](AppState& a, UINT) { OpenDitherDialog(a); }},
    {kCmdInvert, "Invert", G::kNone, Effect},
    {kCmdPseudoColors, "Pseudo Colors", G::kNone, Effect},
    {kCmdSaturate, "Saturate", G::kNone, Effect},

    {kCmdEllipse, "Ellipse", G::kNone, Effect},
    {kCmdFlip, "Flip", G::kNone, Effect},
    {kCmdPixelize, "Pixelize", G::kNone, Effect},
    {kCmdRotateByAngle, "Rotate By Angle", G::kDocument, [](AppState& a, UINT) { OpenRotateByAngleDialog(a); }},
    {kCmdReverseImage, "Reverse Image", G::kNone, Effect},
    {kCmdRotateLeft, "Rotate Left", G::kNone, Effect},
    {kCmdRotateRight, "Rotate Right", G::kNone, Effect},
    {kCmdWarp, "Warp", G::kDocument, [](AppState& a, UINT) { OpenWarpDialog(a); }},

    {kCmdAddNoise, "Add Noise", G::kNone, Effect},
    {kCmdBlur, "Blur", G::kNone, Effect},
    {kCmdDilate, "Dilate", G::kNone, Effect},
    {kCmdEdge, "Edge", G::kNone, Effect},
    {kCmdEmboss, "Emboss", G::kNone, Effect},
    {kCmdErode, "Erode", G::kNone, Effect},
    {kCmdGaussian3, "Gaussian 3x3", G::kNone, Effect},
    {kCmdGaussian5, "Gaussian 5x5", G::kNone, Effect},
    {kCmdJitter, "Jitter", G::kNone, Effect},
    {kCmdMedian, "Median", G::kNone, Effect},
    {kCmdSharpen, "Sharpen", G::kNone, Effect},
    {kCmdSoften, "Soften", G::kNone, Effect},

    {kCmdChannelRed, "Red", G::kNone, Effect},
    {kCmdChannelGreen, "Green", G::kNone, Effect},
    {kCmdChannelBlue, "Blue", G::kNone, Effect},

    {kCmdMaskRed, "Red", G::kNone, Effect},
    {kCmdMaskGreen, "Green", G::kNone, Effect},
    {kCmdMaskBlue, "Blue", G::kNone, Effect},
    {kCmdMaskAlpha, "Alpha", G::kNone, Effect},

    {kCmdRgbToBgr, "RGB -> BGR", G::kNone, Effect},
    {kCmdRgbToBrg, "RGB -> BRG", G::kNone, Effect},
    {kCmdRgbToGbr, "RGB -> GBR", G::kNone, Effect},
    {kCmdRgbToGrb, "RGB -> GRB", G::kNone, Effect},
    {kCmdRgbToRbg, "RGB -> RBG", G::kNone, Effect},

    {kCmdZoom50, "Zoom 50%", G::kDocument, ZoomTo},
    {kCmdZoom100, "Zoom 100%", G::kDocument, ZoomTo},
    {kCmdZoom150, "Zoom 150%", G::kDocument, ZoomTo},
    {kCmdZoom200, "Zoom 200%", G::kDocument, ZoomTo},

    {kCmdEditToolsWindow, "Edit", G::kNone, [](AppState& a, UINT) { ToggleEditToolsWindow(a); }},
    {kCmdBrowserWindow, "Browser", G::kNone, [](AppState& a, UINT) { ToggleBrowserWindow(a); }},
    {kCmdColorPickerWindow, "Color Picker", G::kNone, [](AppState& a, UINT) { ToggleColorPickerWindow(a); }},
    {kCmdHistogramWindow, "Histogram", G::kNone, [](AppState& a, UINT) { ToggleHistogramWindow(a); }},
    {kCmdMagnifyWindow, "Magnify", G::kNone, [](AppState& a, UINT) { ToggleMagnifyWindow(a); }},

    {kCmdEqualize, "Equalize", G::kNone, Effect},
    {kCmdNormalize, "Normalize", G::kNone, Effect},
    {kCmdStretch, "Stretch", G::kNone, Effect},
    {kCmdLog, "Log", G::kNone, Effect},
    {kCmdRoot, "Root", G::kNone, Effect},
};

// One Ctrl + letter binding: key is compared as is with the WM_KEYDOWN virtual-key code, so
// letters must be written as upper-case character codes, which equal their virtual-key codes.
struct KeyBindingEntry {
    WPARAM key;
    UINT command;
};

// Searched linearly by KeyBinding, so order here does not matter, but if a key appeared twice only
// its first entry would be used. Each command named here must also have a row in kCommands, or
// OnCommand ignores the message sent for it.
const KeyBindingEntry kKeyBindings[] = {
    {'A', kCmdSelectRect}, {'C', kCmdCrop},          {'O', kCmdOpen}, {'P', kCmdPrint},
    {'R', kCmdReload},     {'S', kCmdSelectEllipse}, {'X', kCmdRedo}, {'Z', kCmdUndo},
};

// True while the key is down at the moment of the call: the high bit 0x8000 of GetAsyncKeyState
// reports the current state, not the state when the keystroke message was queued.
bool KeyDown(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

}  // namespace

// Callers take the length from CommandCount; the entries are in id order.
const Command* CommandTable() { return kCommands; }
int CommandCount() { return int(std::size(kCommands)); }

// Binary search over kCommands, so the table must stay sorted by ascending id; a row out of order
// can make its own id, or others, unreachable.
const Command* FindCommand(UINT id) {
    const Command* end = kCommands + std::size(kCommands);
    // lower_bound yields the first row whose id is not less than id; for 10003 it stops on the
    // Paste row.
    const Command* c = std::lower_bound(kCommands, end, id, [](const Command& c, UINT id) { return c.id < id; });
    // An id that falls between two rows lands on a neighbour, and one above the last lands on end;
    // both cases return null.
    return c != end && c->id == id ? c : nullptr;
}

// Null for unknown ids, including kCmdSeparator, which has no row in the table.
const char* CommandLabel(UINT id) {
    const Command* c = FindCommand(id);
    return c ? c->label : nullptr;
}

// Evaluated from the live state each time a command runs; no result is cached.
bool GateOpen(const AppState& app, CommandGate gate) {
    switch (gate) {
    case CommandGate::kNone: return true;
    case CommandGate::kDocument: return DocumentPresent(app);
    // Needs both an open document and an existing file at documentPath; a picture with no file on
    // disk, or whose file has since gone, keeps this gate closed.
    case CommandGate::kDocumentFile: return DocumentPresent(app) && PathFileExistsA(app.documentPath);
    case CommandGate::kNotStartupPicture: return !app.startupPictureShown;
    // The selection is only asked for once an image exists.
    case CommandGate::kSelection: return ImageExists(app) && app.currentImage.SelectionIsValid();
    case CommandGate::kScannerLibrary: return ScannerLibraryPresent();
    }
    // Reached only for a value outside the enumerators, which then counts as a closed gate.
    return false;
}

// Handlers get the id they are registered under, which is how shared handlers such as Effect and
// ZoomTo tell their rows apart.
void OnCommand(AppState& app, UINT id) {
    const Command* c = FindCommand(id);
    // Unknown ids and closed gates both end here silently, with nothing shown to the user.
    if (!c || !GateOpen(app, c->gate)) return;
    c->handler(app, id);
}

// Returns 0 when the key has no binding, which callers test as false.
UINT KeyBinding(WPARAM virtualKey) {
    for (const KeyBindingEntry& b : kKeyBindings)
        if (b.key == virtualKey) return b.command;
    return 0;
}

// The binding is looked up before Ctrl is tested; a bound letter pressed without either Ctrl key
// held does nothing here.
void OnKeyDown(HWND wnd, WPARAM virtualKey) {
    const UINT command = KeyBinding(virtualKey);
    if (!command || !(KeyDown(VK_LCONTROL) || KeyDown(VK_RCONTROL))) return;
    // SendMessageA runs the command before OnKeyDown returns; the id travels in the low word of
    // wParam to OnCommand, and lParam 0 marks the message as not coming from a control.
    SendMessageA(wnd, WM_COMMAND, command, 0);
}

}  // namespace lumora

// The command set: every command id with its label, the state it needs (its
// gate) and the function that carries it out. The menu builder, the menu
// measuring and drawing and the main window's WM_COMMAND all read this one
// table.
#pragma once

#include <windows.h>

#include "effects/EffectTable.h"  // the effect command ids

namespace lumora {

struct AppState;

// The command ids. Their ranges group the commands and choose the width rule
// of the menu measuring: 10001-10099 file and program, 10100 wallpaper, 10200
// acquisition, 10300 editing, 10400 colour effects, 10500 transitions, 10600
// filters, 10700 channels, 10800 masks, 10900 channel swaps, 11000 zoom,
// 12000 tool windows, 13000 histogram operations.
enum CommandId : UINT {
    kCmdSeparator = 10000,
    kCmdCopy = 10001,
    kCmdEdit = 10002,
    kCmdPaste = 10003,
    kCmdPrint = 10004,
    kCmdOpen = 10005,
    kCmdClose = 10006,
    kCmdSave = 10007,
    kCmdSaveAs = 10008,
    kCmdReload = 10009,
    kCmdDelete = 10010,
    kCmdFileInfo = 10011,
    kCmdNextImage = 10012,
    kCmdPreviousImage = 10013,
    kCmdSlideShow = 10014,
    kCmdOptions = 10015,
    kCmdAbout = 10016,
    kCmdExit = 10017,

    kCmdWallpaperTiled = 10100,
    kCmdWallpaperCentered = 10101,
    kCmdWallpaperStretched = 10102,

    kCmdCaptureWindow = 10200,
    kCmdCaptureDesktop = 10201,
    kCmdSelectSource = 10202,
    kCmdAcquireImage = 10203,
    kCmdCaptureDevice = 10204,

    kCmdUndo = 10300,
    kCmdRedo = 10301,
    kCmdSelectRect = 10302,
    kCmdSelectEllipse = 10303,
    kCmdCrop = 10304,
    kCmdResize = 10305,
    kCmdImageMixer = 10306,
    kCmdImageCombine = 10307,

    kCmdBrightnessContrastGamma = 10400,
    kCmdRotateByAngle = 10503,
    kCmdWarp = 10507,

    kCmdZoom50 = 11000,
    kCmdZoom100 = 11001,
    kCmdZoom150 = 11002,
    kCmdZoom200 = 11003,

    kCmdEditToolsWindow = 12000,
    kCmdBrowserWindow = 12001,
    kCmdColorPickerWindow = 12002,
    kCmdHistogramWindow = 12003,
    kCmdMagnifyWindow = 12004,
    // The effect commands (10401-10408, 10500-10506, 10600-10611, 10700s,
    // 10800s, 10900s, 13000-13004) are EffectCommand ids.
};

// What a command needs before it acts; when the gate is closed the command
// does nothing.
enum class CommandGate {
    kNone,
    kDocument,           // an image exists and the start-up picture is not shown
    kDocumentFile,       // a document whose documentPath names an existing file
    kNotStartupPicture,  // the start-up picture is not shown
    kSelection,          // the current image has a selection
    kScannerLibrary,     // the scanner library could be loaded
};

using CommandHandler = void (*)(AppState& app, UINT id);

struct Command {
    UINT id;
    const char* label;
    CommandGate gate;
    CommandHandler handler;
};

// The whole table, ordered by id.
const Command* CommandTable();
int CommandCount();
// The entry of id, or null for an id that is not a command.
const Command* FindCommand(UINT id);
// The label of a command id, or null.
const char* CommandLabel(UINT id);
// Whether the gate lets a command act in the present state.
bool GateOpen(const AppState& app, CommandGate gate);

// WM_COMMAND of the main window: the command's gate, then its handler.
// Unknown ids are ignored.
void OnCommand(AppState& app, UINT id);

// WM_KEYDOWN of the main window: a Ctrl + letter binding sends its command to
// the main window synchronously while the left or right Ctrl key is held.
void OnKeyDown(HWND wnd, WPARAM virtualKey);
// The command bound to Ctrl + virtualKey, or 0.
UINT KeyBinding(WPARAM virtualKey);

}  // namespace lumora

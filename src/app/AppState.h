// The process-wide record of the running program: the main window, the
// current picture and document, the window's sizes and title, the tool
// windows and the settings. Created before the main window, alive until the
// process ends, touched only on the user-interface thread.
#pragma once

#include <windows.h>
#include <wininet.h>  // before shlobj.h: it declares IActiveDesktop only with it
#include <shlobj.h>

#include <string>
#include <vector>

#include "app/ScopedWin.h"
#include "document/UndoHistory.h"
#include "effects/EffectParams.h"
#include "image/core/Image.h"
#include "settings/Settings.h"
#include "slideshow/SlideShowState.h"

namespace lumora {

constexpr int kMenuCount = 13;
constexpr int kTitleChars = 264;
constexpr UINT_PTR kSlideShowTimer = 10001;
constexpr UINT_PTR kKeyPollTimer = 10002;
constexpr int kInitialClientWidth = 380;
constexpr int kInitialClientHeight = 280;

struct AppState {
    HWND mainWindow = nullptr;
    HINSTANCE moduleInstance = nullptr;
    HICON appIcon = nullptr;
    ComApartment com;                      // COM on the user-interface thread
    OwnedMutex instanceMutex;              // "LumoraMuteX", only with "Single Instance" on
    ComPtr<IActiveDesktop> activeDesktop;  // released before COM ends
    HMENU menus[kMenuCount] = {};

    Image currentImage;
    char documentPath[kPathChars] = {};   // full path of the current file
    char documentTitle[kPathChars] = {};  // its file-name part
    bool startupPictureShown = false;
    char windowTitle[kTitleChars] = {};

    int clientWidth = kInitialClientWidth;
    int clientHeight = kInitialClientHeight;
    int screenWidth = 0;
    int screenHeight = 0;
    RECT displayRect = {};

    HWND histogramWindow = nullptr;
    HWND colorPickerWindow = nullptr;
    HWND magnifyWindow = nullptr;
    HWND browserWindow = nullptr;
    HWND editToolsWindow = nullptr;

    // Mouse selection and colour picking.
    bool selectArmed = false;       // the next left-button drag makes a selection
    bool selectDragging = false;    // a selection drag is in progress
    bool selectionShown = false;    // a finished selection's outline is on the surface
    int selectShape = 1;            // 1 rectangle, 2 ellipse
    LONG rubberBand[4] = {};        // drag start x, y and end x, y in client coordinates
    LONG selectionCorners[4] = {};  // x0, y0, x1, y1 in image pixels, rows from the top
    bool pickerEnabled = false;
    BYTE pickedBlue = 0, pickedGreen = 0, pickedRed = 0, pickedAlpha = 0;
    COLORREF pickedDisplayColor = 0;
    Image magnifierImage;

    EffectParams effectParams;  // what the depth and dither dialogs chose last

    SlideShowState slideShow;
    UndoHistory history;  // undo and redo snapshots
    std::vector<std::string> supportedExtensions;
    Settings settings;
};

// The one record of this process.
AppState& App();

// An image exists: the current picture holds pixel data.
inline bool ImageExists(const AppState& app) { return app.currentImage.IsValid(); }
// A document is present: an image exists and it is not the start-up picture.
inline bool DocumentPresent(const AppState& app) { return ImageExists(app) && !app.startupPictureShown; }

// The extensions the program treats as pictures, lower case, without the dot.
std::vector<std::string> SupportedExtensions();

// Sets documentPath to path and documentTitle to its part after the last
// backslash (the whole path when there is none). Both are cut to fit.
void SetDocument(AppState& app, const char* path);
void ClearDocument(AppState& app);

}  // namespace lumora

/*
 * Runs the main window: registers its class and routes each message in MainWindowProc to a small
 * handler, most of them in other modules. Handlers that only break out of the switch still let
 * DefWindowProcA see the message afterwards. WM_ERASEBKGND and WM_CLOSE return first, and
 * WM_LBUTTONDOWN does so when OnLeftButtonDown reports it handled. Shutdown is split in two:
 * OnClose saves settings and releases resources, then DestroyWindow brings WM_DESTROY, where
 * OnDestroy frees menus and icon and posts the quit message.
 */
#include "app/MainWindow.h"

#include <cstring>

#include "app/AppState.h"
#include "app/CommandSeams.h"
#include "app/Commands.h"
#include "app/Menus.h"
#include "app/MouseInput.h"
#include "app/ScopedWin.h"
#include "app/Startup.h"
#include "app/WindowSizing.h"
#include "capture/Scanner.h"
#include "display/Presenter.h"
#include "document/DocumentCommands.h"
#include "document/DroppedFiles.h"
#include "document/UndoHistory.h"
#include "slideshow/KeyPoll.h"
#include "slideshow/SlideShow.h"

namespace lumora {

namespace {

// Smallest width and height, in pixels, the user can drag the window to.
constexpr int kMinTrackSize = 128;

void OnPaint(HWND wnd) {
    AppState& app = App();
    // Nothing is painted while the window is minimized, but the title below is still sent.
    if (!IsIconic(wnd)) {
        ScopedPaint paint(wnd);
        if (ImageExists(app)) {
            PaintPresenter(app.settings, wnd, app.currentImage, PresentModeOf(app), &app.displayRect);
        } else {
            RECT client;
            GetClientRect(wnd, &client);
            // Without an image the client area is filled here, because WM_ERASEBKGND does not let
            // the default erase run.
            FillRect(paint, &client, GetSysColorBrush(COLOR_BTNFACE));
        }
        PaintSlideShowCaption(app, paint);
    }
    // Sent on every paint, so a windowTitle changed elsewhere shows at the next repaint.
    SendMessageA(wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(app.windowTitle));
}

void OnSize(HWND wnd, LPARAM lParam) {
    AppState& app = App();
    // The low word of WM_SIZE's lParam is the new client width and the high word the height; they
    // are stored before the title is rebuilt and the window repainted without erasing.
    app.clientWidth = LOWORD(lParam);
    app.clientHeight = HIWORD(lParam);
    BuildWindowTitle(app);
    InvalidateRect(wnd, nullptr, FALSE);
}

void OnGetMinMaxInfo(MINMAXINFO* info) {
    info->ptMinTrackSize.x = kMinTrackSize;
    info->ptMinTrackSize.y = kMinTrackSize;
}

// Leaves x and y as they were when the window does not exist or its rectangle cannot be read, so
// the last saved position is kept; the values are the screen coordinates of the top-left corner.
void StoreToolWindowPosition(HWND tool, LONG& x, LONG& y) {
    if (!tool) return;
    RECT r;
    if (!GetWindowRect(tool, &r)) return;
    x = r.left;
    y = r.top;
}

// Shutdown, part one: save what the user set up, then release the program's
// resources in a fixed order before the window goes.
void OnClose(HWND wnd) {
    AppState& app = App();
    Settings& s = app.settings;
    // The positions go into settings before SaveSettings writes them out with the rest.
    StoreToolWindowPosition(app.editToolsWindow, s.editXPos, s.editYPos);
    StoreToolWindowPosition(app.histogramWindow, s.histogramXPos, s.histogramYPos);
    StoreToolWindowPosition(app.colorPickerWindow, s.colorPickerXPos, s.colorPickerYPos);
    StoreToolWindowPosition(app.browserWindow, s.browserXPos, s.browserYPos);
    StoreToolWindowPosition(app.magnifyWindow, s.magnifyXPos, s.magnifyYPos);
    SaveSettings(s);

    ShutdownScanner();
    ClearHistory(app.history);

    ReleaseSessionObjects(app);

    ReleaseDisplaySurface();
    ShutdownPresenter();

    // DestroyWindow sends WM_DESTROY before it returns, so OnDestroy runs inside this call.
    DestroyWindow(wnd);
}

// Shutdown, part two.
void OnDestroy() {
    AppState& app = App();
    // Submenus first, the main popup menu last.
    for (int i = kMenuCount - 1; i >= 0; --i) {
        if (app.menus[i]) DestroyMenu(app.menus[i]);
        app.menus[i] = nullptr;
    }
    if (ImageExists(app)) ReleaseDisplaySurface();
    if (app.appIcon) {
        DestroyIcon(app.appIcon);
        app.appIcon = nullptr;
    }
    // The image is destroyed only after its display surface has been released.
    if (ImageExists(app)) app.currentImage.Destroy();
    // Ends the message loop with exit code 0.
    PostQuitMessage(0);
}

// The key poll is tested before the slide step.
void OnTimer(WPARAM id) {
    if (id == kKeyPollTimer) OnKeyPollTimer(App());
    else if (id == kSlideShowTimer) OnSlideShowTimer(App());
}

}  // namespace

void OnCopyData(HWND wnd, const COPYDATASTRUCT* data) {
    // Ignores a missing structure, a block shorter than kHandOverBlockSize or a null data pointer;
    // the block holds the title in its first kPathChars bytes and the path in the next kPathChars.
    if (!data || data->cbData < DWORD(kHandOverBlockSize) || !data->lpData) return;
    AppState& app = App();
    const char* block = static_cast<const char*>(data->lpData);
    char title[kPathChars] = {};
    char path[kPathChars] = {};
    // Copying at most kPathChars - 1 bytes into zero-filled buffers leaves each string terminated
    // even when the block's field has no terminating zero.
    std::strncpy(title, block, kPathChars - 1);
    std::strncpy(path, block + kPathChars, kPathChars - 1);
    // The document is cleared first, and the new title and path are written after it.
    ClearDocument(app);
    std::strcpy(app.documentTitle, title);
    std::strcpy(app.documentPath, path);
    if (ImageExists(app)) {
        ReleaseDisplaySurface();
        app.currentImage.Destroy();
    }
    // Clearing startupPictureShown opens the kDocument and kNotStartupPicture gates for the
    // picture handed over.
    app.startupPictureShown = false;
    OpenHandedOverDocument(app);
}

bool RegisterMainWindowClass(HINSTANCE instance, HICON icon) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    // CS_DBLCLKS makes Windows send WM_LBUTTONDBLCLK, which the procedure handles.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kMainWindowClass;
    // False when the class cannot be registered.
    return RegisterClassExA(&wc) != 0;
}

LRESULT CALLBACK MainWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // Only the low word of wParam is the command id; menu choices and OnKeyDown's messages both
    // arrive here.
    case WM_COMMAND: OnCommand(App(), LOWORD(wParam)); break;
    case WM_KEYDOWN:
        NoteKeyMessage(msg, wParam, lParam);
        OnKeyDown(wnd, wParam);
        break;
    case WM_KEYUP: NoteKeyMessage(msg, wParam, lParam); break;
    case WM_TIMER: OnTimer(wParam); break;
    case WM_MEASUREITEM: OnMeasureMenuItem(wnd, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)); break;
    case WM_DRAWITEM: OnDrawMenuItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); break;
    case WM_MOUSEMOVE: OnMouseMove(wnd, lParam); break;
    case WM_LBUTTONDOWN:
        // Returns 0 and skips DefWindowProcA only when OnLeftButtonDown reports the click as
        // handled.
        if (OnLeftButtonDown(wnd, lParam)) return 0;
        break;
    case WM_LBUTTONUP: OnLeftButtonUp(wnd, lParam); break;
    case WM_LBUTTONDBLCLK: OnLeftButtonDoubleClick(wnd); break;
    case WM_RBUTTONDOWN: OnRightButtonDown(wnd, lParam); break;
    case WM_MOUSEWHEEL: OnMouseWheel(wnd, wParam); break;
    case WM_DROPFILES: OnDropFiles(App(), reinterpret_cast<HDROP>(wParam)); break;
    case WM_COPYDATA: OnCopyData(wnd, reinterpret_cast<const COPYDATASTRUCT*>(lParam)); break;
    case WM_PAINT: OnPaint(wnd); break;
    // Returning 0 skips the default background erase; OnPaint covers the client area.
    case WM_ERASEBKGND: return 0;
    case WM_SIZE: OnSize(wnd, lParam); break;
    case WM_GETMINMAXINFO: OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); break;
    // Returning here keeps DefWindowProcA from calling DestroyWindow again, since OnClose has
    // already destroyed the window.
    case WM_CLOSE: OnClose(wnd); return 0;
    case WM_DESTROY: OnDestroy(); break;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

}  // namespace lumora

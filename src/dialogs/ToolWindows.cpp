/*
 * Runs the floating tool windows from one table. Each entry holds pointers to the members that
 * keep a kind's window handle in AppState and its open flag and corner in Settings, so that
 * opening, toggling, restoring and closing are shared code. A close request stores the corner,
 * clears the flag and destroys the window. WM_DESTROY then clears the handle only if it still
 * names that window.
 */
#include "dialogs/ToolWindows.h"

#include "app/AppState.h"
#include "app/CommandSeams.h"
#include "dialogs/ColorPickerWindow.h"
#include "dialogs/HistogramWindow.h"
#include "dialogs/MagnifyWindow.h"
#include "resources/resource.h"

namespace lumora {

namespace {

// Indexed by ToolWindowKind, so the entries follow the enum's order, which is also the order
// RestoreToolWindows uses; Browser and Edit Tools are not pulled onto the screen.
const ToolWindowInfo kToolWindows[kToolWindowKinds] = {
    {kColorPickerTool, IDD_COLOR_PICKER, ColorPickerWindowProc, &AppState::colorPickerWindow,
     &Settings::colorPickerOpen, &Settings::colorPickerXPos, &Settings::colorPickerYPos, true},
    {kHistogramTool, IDD_HISTOGRAM, HistogramWindowProc, &AppState::histogramWindow, &Settings::histogramOpen,
     &Settings::histogramXPos, &Settings::histogramYPos, true},
    {kMagnifyTool, IDD_MAGNIFY, MagnifyWindowProc, &AppState::magnifyWindow, &Settings::magnifyOpen,
     &Settings::magnifyXPos, &Settings::magnifyYPos, true},
    {kBrowserTool, IDD_BROWSER, BrowserWindowProc, &AppState::browserWindow, &Settings::browserOpen,
     &Settings::browserXPos, &Settings::browserYPos, false},
    {kEditTools, IDD_EDIT_TOOLS, EditToolsWindowProc, &AppState::editToolsWindow, &Settings::editOpen,
     &Settings::editXPos, &Settings::editYPos, false},
};

void OnToolWindowClose(const ToolWindowInfo& info, HWND wnd) {
    AppState& app = App();
    RECT r;
    // When the rectangle cannot be read, the last stored corner stays.
    if (GetWindowRect(wnd, &r)) {
        app.settings.*info.xPos = r.left;
        app.settings.*info.yPos = r.top;
    }
    app.settings.*info.openFlag = 0;
    DestroyWindow(wnd);
}

void OnToolWindowDestroyed(const ToolWindowInfo& info, HWND wnd) {
    AppState& app = App();
    // Cleared only when it still names this window, so the handle of a newer window is never lost.
    if (app.*info.handle == wnd) app.*info.handle = nullptr;
}

}  // namespace

// kind must be below kToolWindowKinds; it is used as an index unchecked.
const ToolWindowInfo& ToolWindow(ToolWindowKind kind) { return kToolWindows[kind]; }

POINT KeepOnScreen(LONG x, LONG y, LONG w, LONG h, LONG screenW, LONG screenH) {
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // In 64 bits: a stored position near the top of the LONG range must not
    // wrap to a negative sum.
    if (LONGLONG(x) + w > screenW) x = screenW - w;
    if (LONGLONG(y) + h > screenH) y = screenH - h;
    return POINT{x, y};
}

bool OpenToolWindow(AppState& app, ToolWindowKind kind) {
    const ToolWindowInfo& info = ToolWindow(kind);
    Settings& s = app.settings;
    // Reopening replaces the window without WM_CLOSE, so its corner is not stored; its WM_DESTROY
    // clears the handle before the new one is set.
    if (app.*info.handle) DestroyWindow(app.*info.handle);
    HWND wnd =
        CreateDialogParamA(app.moduleInstance, MAKEINTRESOURCEA(info.dialogId), app.mainWindow, info.procedure, 0);
    // Stored even when null, so a failed creation leaves no stale handle.
    app.*info.handle = wnd;
    if (!wnd) {
        s.*info.openFlag = 0;
        return false;
    }
    LONG x = s.*info.xPos, y = s.*info.yPos;
    if (info.keptOnScreen) {
        RECT r = {};
        // With SWP_NOSIZE below, the template's own size is what gets pulled onto the screen.
        GetWindowRect(wnd, &r);
        const POINT p = KeepOnScreen(x, y, r.right - r.left, r.bottom - r.top, GetSystemMetrics(SM_CXSCREEN),
                                     GetSystemMetrics(SM_CYSCREEN));
        // Written back, so the corrected corner is kept even if the window is never moved.
        x = s.*info.xPos = p.x;
        y = s.*info.yPos = p.y;
    }
    SetWindowPos(wnd, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE);
    ShowWindow(wnd, SW_SHOW);
    s.*info.openFlag = 1;
    return true;
}

void ToggleToolWindow(AppState& app, ToolWindowKind kind) {
    const ToolWindowInfo& info = ToolWindow(kind);
    // The flag, not the handle, decides; with the flag set and no window, the flag is only
    // cleared.
    if (app.settings.*info.openFlag) {
        app.settings.*info.openFlag = 0;
        if (HWND wnd = app.*info.handle) SendMessageA(wnd, WM_CLOSE, 0, 0);
        return;
    }
    OpenToolWindow(app, kind);
}

void RestoreToolWindows(AppState& app) {
    for (const ToolWindowInfo& info : kToolWindows)
        if (app.settings.*info.openFlag) OpenToolWindow(app, info.kind);
}

bool HandleToolWindowMessage(ToolWindowKind kind, HWND wnd, UINT msg, WPARAM, LPARAM lParam) {
    const ToolWindowInfo& info = ToolWindow(kind);
    switch (msg) {
    case WM_LBUTTONDOWN:
        // The client area drags the window as its caption would.
        SendMessageA(wnd, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        return true;
    case WM_CLOSE: OnToolWindowClose(info, wnd); return true;
    case WM_DESTROY: OnToolWindowDestroyed(info, wnd); return false;  // the window's own clean-up may follow
    }
    return false;
}

INT_PTR CALLBACK EditToolsWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // TRUE lets the dialog manager give focus to the first control.
    if (msg == WM_INITDIALOG) return TRUE;
    return HandleToolWindowMessage(kEditTools, wnd, msg, wParam, lParam);
}

INT_PTR CALLBACK BrowserWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) return TRUE;
    return HandleToolWindowMessage(kBrowserTool, wnd, msg, wParam, lParam);
}

// The main window's commands 12000-12004.
void ToggleEditToolsWindow(AppState& app) { ToggleToolWindow(app, kEditTools); }
void ToggleBrowserWindow(AppState& app) { ToggleToolWindow(app, kBrowserTool); }
void ToggleColorPickerWindow(AppState& app) { ToggleToolWindow(app, kColorPickerTool); }
void ToggleHistogramWindow(AppState& app) { ToggleToolWindow(app, kHistogramTool); }
void ToggleMagnifyWindow(AppState& app) { ToggleToolWindow(app, kMagnifyTool); }

}  // namespace lumora

/*
 * Takes a picture of the whole screen, or of one other program's window, and makes it the current
 * document. The desktop path hides the main window and the flagged tool windows, reads the primary
 * surface, then shows them again. The window path lists candidate top-level windows in a dialog;
 * on OK it hides the program, raises the chosen window and copies its visible part from the
 * screen. Both paths then name the capture with NameCapture, refresh the view and save it through
 * SaveCapture when a format was chosen. If writing fails, SaveCapture turns the document back into
 * "Untitled".
 */
#include "capture/ScreenCapture.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "app/AppState.h"
#include "app/CommandSeams.h"
#include "app/ScopedWin.h"
#include "app/Startup.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/UndoHistory.h"
#include "resources/resource.h"
#include "slideshow/DialogOverMain.h"

namespace lumora {

namespace {

// The candidate list holds at most this many windows; windows found after that are passed over.
constexpr size_t kMaxCandidates = 199;
constexpr int kCandidateTitleChars = 260;

struct AutoSaveFormat {
    const char* pattern;
    DWORD formatId;
};
// The table is indexed by the Auto Save Type setting, 0 to 2; the second field is the format id
// passed to the image's Save.
const AutoSaveFormat kAutoSaveFormats[] = {
    {"Lumora SS %i.bmp", 1},
    {"Lumora SS %i.jpg", 3},
    {"Lumora SS %i.png", 4},
};

// The tool windows a desktop capture hides while the screen is read.
struct ToolWindow {
    // Pointers to members let one table pair each tool window's handle in AppState with its open
    // flag in Settings.
    HWND AppState::*window;
    LONG Settings::*open;
};
const ToolWindow kToolWindows[] = {
    {&AppState::histogramWindow, &Settings::histogramOpen}, {&AppState::colorPickerWindow, &Settings::colorPickerOpen},
    {&AppState::magnifyWindow, &Settings::magnifyOpen},     {&AppState::browserWindow, &Settings::browserOpen},
    {&AppState::editToolsWindow, &Settings::editOpen},
};

void ShowFlaggedToolWindows(AppState& app, int showCommand) {
    for (const ToolWindow& t : kToolWindows) {
        HWND tool = app.*t.window;
        if (tool && app.settings.*t.open) ShowWindow(tool, showCommand);
    }
}

// Any existing entry counts as taken, including a folder of that name.
bool NameTaken(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void MakeUntitled(AppState& app) {
    SetDocument(app, "Untitled");
    app.documentPath[0] = '\0';
}

// Names the new capture: the automatic-save file when saving is on (answers
// its format), otherwise "Untitled" with no path (answers 0).
DWORD NameCapture(AppState& app) {
    AutoSaveTarget target;
    if (app.settings.autoSaveScreenShots == 1 &&
        ChooseAutoSaveTarget(app.settings.screenShotPath, app.settings.autoSaveType, target)) {
        SetDocument(app, target.path.c_str());
        return target.formatId;
    }
    MakeUntitled(app);
    return 0;
}

// A capture whose automatic save failed stays open as "Untitled", so that
// its title does not name a file that was never written.
void SaveCapture(AppState& app, DWORD formatId) {
    // A format of 0 means NameCapture chose no automatic save.
    if (formatId == 0 || !ImageExists(app)) return;
    if (app.currentImage.Save(app.documentPath, formatId)) return;
    MakeUntitled(app);
    BuildWindowTitle(app);
    InvalidateRect(app.mainWindow, nullptr, FALSE);
}

// --- The "Capture Window" dialog ------------------------------------------------

struct CandidateSearch {
    HWND mainWindow;
    std::vector<CaptureCandidate>* found;
};

BOOL CALLBACK CollectCandidate(HWND wnd, LPARAM param) {
    const auto* search = reinterpret_cast<const CandidateSearch*>(param);
    std::vector<CaptureCandidate>& found = *search->found;
    // Every path returns TRUE so that EnumWindows keeps going; once the cap is reached, the
    // remaining windows are only skipped.
    if (found.size() >= kMaxCandidates) return TRUE;
    if (!IsWindowVisible(wnd) || IsIconic(wnd) || wnd == search->mainWindow) return TRUE;
    if (GetParent(wnd) == search->mainWindow || GetWindow(wnd, GW_OWNER) == search->mainWindow) return TRUE;
    // None of the program's own windows (tool windows, dialogs), and not the
    // shell's desktop window.
    DWORD process = 0;
    GetWindowThreadProcessId(wnd, &process);
    if (process == GetCurrentProcessId() || wnd == GetShellWindow()) return TRUE;
    RECT client;
    // Windows whose client area is 4 pixels or less in either direction are left out, and so are
    // windows with an empty title.
    if (!GetClientRect(wnd, &client) || client.right - client.left <= 4 || client.bottom - client.top <= 4) return TRUE;
    char title[kCandidateTitleChars] = {};
    if (GetWindowTextA(wnd, title, kCandidateTitleChars) <= 0 || !title[0]) return TRUE;
    found.push_back({wnd, title});
    return TRUE;
}

void OnInitCaptureDialog(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_CAPTURE_LIST);
    for (const CaptureCandidate& c : CaptureCandidates(App().mainWindow)) {
        const LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.title.c_str()));
        // Each entry carries its window handle as item data, which OnCaptureOk reads back; a
        // negative index signals a list error, and then no handle is stored.
        if (at >= 0) SendMessageA(list, LB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(c.window));
    }
    // The first entry is selected; on an empty list nothing is selected, and OK then returns at
    // once.
    SendMessageA(list, LB_SETCURSEL, 0, 0);
}

void OnCaptureOk(HWND dialog) {
    AppState& app = App();
    HWND list = GetDlgItem(dialog, IDC_CAPTURE_LIST);
    const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) return;  // an empty list: nothing to capture
    HWND target = reinterpret_cast<HWND>(SendMessageA(list, LB_GETITEMDATA, WPARAM(selected), 0));
    if (ImageExists(app)) {
        ReleaseDisplaySurface();
        app.currentImage.Destroy();
    }
    // The program's own windows are hidden so that they do not cover the target while it is read
    // from the screen.
    ShowWindow(app.mainWindow, SW_HIDE);
    ShowWindow(dialog, SW_HIDE);
    // The chosen window may have closed since the list was built.
    if (IsWindow(target)) CaptureWindowImage(target, app.screenWidth, app.screenHeight, app.currentImage);
    const DWORD formatId = NameCapture(app);
    RefreshView(app);
    app.startupPictureShown = false;
    SaveCapture(app, formatId);
    ShowWindow(app.mainWindow, SW_SHOWNORMAL);
    CloseDialogOverMain(app, dialog);
}

}  // namespace

bool ChooseAutoSaveTarget(const char* screenShotPath, LONG autoSaveType, AutoSaveTarget& target) {
    if (autoSaveType < 0 || autoSaveType > 2) return false;
    const AutoSaveFormat& format = kAutoSaveFormats[autoSaveType];
    // The folder is the setting up to and including its last backslash; a setting with no
    // backslash is kept whole and the name is appended to it. For C:\Shots\last.png and type 2,
    // the first try is C:\Shots\Lumora SS 0.png, then 1, 2 and so on.
    std::string folder = screenShotPath ? screenShotPath : "";
    const size_t slash = folder.rfind('\\');
    if (slash != std::string::npos) folder.erase(slash + 1);
    for (int n = 0; n >= 0; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, format.pattern, n);
        const std::string path = folder + name;
        // A path that reaches kPathChars ends the search with no target.
        if (path.size() >= size_t(kPathChars)) return false;
        if (!NameTaken(path)) {
            target.path = path;
            target.formatId = format.formatId;
            return true;
        }
    }
    return false;
}

CaptureArea ClipCaptureArea(const RECT& windowRect, LONG screenWidth, LONG screenHeight) {
    CaptureArea area;
    LONG left = windowRect.left, top = windowRect.top;
    const LONG right = windowRect.right < screenWidth ? windowRect.right : screenWidth;
    const LONG bottom = windowRect.bottom < screenHeight ? windowRect.bottom : screenHeight;
    // Edges past the screen's right or bottom are cut off. An edge left of or above the origin
    // moves to 0, and the part cut off is kept in sourceX or sourceY. For example, -10, 20, 500,
    // 1200 on a 1920 x 1080 screen gives left 0, top 20, 500 x 1060 and sourceX 10.
    if (left < 0) {
        area.sourceX = -left;
        left = 0;
    }
    if (top < 0) {
        area.sourceY = -top;
        top = 0;
    }
    area.left = left;
    area.top = top;
    area.width = right - left;
    area.height = bottom - top;
    return area;
}

bool CaptureWindowImage(HWND window, LONG screenWidth, LONG screenHeight, Image& image) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    const CaptureArea area = ClipCaptureArea(r, screenWidth, screenHeight);
    // A window lying wholly beyond the right or bottom edge ends up with a width or height of 0 or
    // less.
    if (area.width <= 0 || area.height <= 0) return false;
    // The window is raised above all others and brought forward, then given 150 ms to repaint
    // before the screen is read.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
    Sleep(150);
    // The window is on top now: its visible part is read from the screen.
    // (A window's own DC, read from another process, does not give its
    // pixels reliably under Wine.)
    bool copied = false;
    ScopedGdiObj<HBITMAP> bitmap;
    {
        ScopedGetDC screen(nullptr);
        bitmap.Reset(CreateCompatibleBitmap(screen, int(area.width), int(area.height)));
        ScopedMemDC mem(screen);
        if (bitmap && mem) {
            ScopedSelect select(mem, bitmap);
            copied = BitBlt(mem, 0, 0, int(area.width), int(area.height), screen, int(area.left), int(area.top),
                            SRCCOPY) != 0;
        }
    }
    // The topmost state is dropped whether or not the copy worked.
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (!copied) return false;
    image.CreateFromHBITMAP(bitmap);
    return image.IsValid();
}

std::vector<CaptureCandidate> CaptureCandidates(HWND mainWindow) {
    std::vector<CaptureCandidate> found;
    CandidateSearch search{mainWindow, &found};
    // EnumWindows visits top-level windows only; the search block travels to the callback through
    // the LPARAM.
    EnumWindows(CollectCandidate, reinterpret_cast<LPARAM>(&search));
    return found;
}

INT_PTR CALLBACK CaptureWindowDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: OnInitCaptureDialog(dialog); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnCaptureOk(dialog); return TRUE;
        case IDCANCEL: CloseDialogOverMain(App(), dialog); return TRUE;
        }
        // Any other command falls through to FALSE, which leaves it to the dialog's default
        // handling.
        break;
    case WM_CLOSE: CloseDialogOverMain(App(), dialog); return TRUE;
    }
    return FALSE;
}

void CaptureFromWindow(AppState& app) {
    if (!OpenDialogOverMain(app, IDD_CAPTURE_WINDOW, CaptureWindowDialogProc)) return;
    if (app.settings.autoCenter == 1) CenterWindowOver(GetDesktopWindow(), app.mainWindow);
}

void CaptureFromDesktop(AppState& app) {
    HWND wnd = app.mainWindow;
    // Windows are hidden only while the main window is visible; the 500 ms pause gives them time
    // to leave the screen before it is read.
    if (IsWindowVisible(wnd)) {
        ShowFlaggedToolWindows(app, SW_HIDE);
        ShowWindow(wnd, SW_HIDE);
        Sleep(500);
    }
    // The old picture, its display surface and its undo history are discarded before the new
    // capture.
    if (ImageExists(app)) {
        ReleaseDisplaySurface();
        app.currentImage.Destroy();
        ClearHistory(app.history);
    }
    const DWORD formatId = NameCapture(app);
    // On a failed grab the main window is shown again and nothing is saved.
    if (!GrabPrimarySurface(app.currentImage)) {
        MessageBoxA(wnd, "Error: Taking Screen Shot", kErrorCaption, MB_OK | MB_ICONERROR);
        ShowWindow(wnd, SW_SHOW);
        return;
    }
    app.startupPictureShown = false;
    // RefreshView sizes the window while it is still hidden; the window is shown before the save.
    RefreshView(app);
    ShowWindow(wnd, SW_SHOW);
    SaveCapture(app, formatId);
    ShowFlaggedToolWindows(app, SW_SHOW);
    if (app.settings.autoCenter == 1) CenterWindowOver(GetDesktopWindow(), wnd);
}

}  // namespace lumora

/*
 * The slide show dialog fills its controls from the settings when it opens. It writes the trackbar
 * and folder choices into the settings as they are made, and it stores the check boxes and radios
 * when OK is pressed. StartSlideShow strips the frame, fills the screen and starts the slide
 * timer, then sends one tick at once. Each OnSlideShowTimer tick checks the folder and rescans
 * when the list is used up. It then shows pictures[nextIndex], moves nextIndex on and looks ahead
 * to the next path. EndSlideShow puts back the frame, size, place, tool windows and cursor.
 */
#include "slideshow/SlideShow.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/AppState.h"
#include "app/CommandSeams.h"
#include "app/ScopedWin.h"
#include "app/Startup.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/FileDialogs.h"
#include "document/FolderNavigation.h"
#include "document/Loader.h"
#include "document/PicturesAhead.h"
#include "resources/resource.h"
#include "slideshow/DialogOverMain.h"

namespace lumora {

namespace {

// The frame a show takes off. WS_POPUP stays: without a frame a popup is
// already borderless, and the window could not always be made a popup again
// afterwards (Wine keeps a top-level window from gaining WS_POPUP).
constexpr LONG_PTR kWindowedFrame = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// The trackbar's range in seconds; settings.interval holds milliseconds, so 5 on the trackbar
// becomes 5000.
constexpr int kMinIntervalSeconds = 1;
constexpr int kMaxIntervalSeconds = 120;

struct DisplayRadio {
    int id;
    LONG method;
};
// Each radio maps to a displayMethod value; when none is checked, StoreChoices leaves
// displayMethod as it was.
const DisplayRadio kDisplayRadios[] = {
    {IDC_SLIDE_STRETCH, 0},
    {IDC_SLIDE_CENTER, 1},
    {IDC_SLIDE_TILE, 2},
};

struct OptionCheck {
    int id;
    LONG Settings::*value;
};
// Pointers to members let OnInitDialog and StoreChoices walk the same list. Only a stored 1 shows
// checked, and storing writes back 1 or 0.
const OptionCheck kOptionChecks[] = {
    {IDC_SLIDE_RANDOM, &Settings::randomLoad},
    {IDC_SLIDE_RECURSIVE, &Settings::recursiveSearch},
    {IDC_SLIDE_REPEAT, &Settings::repeat},
};

// False for a missing path and for a path that names a file.
bool IsFolder(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The tool windows by their open flags; the first three are the ones a show
// hides.
struct ToolWindow {
    HWND AppState::*window;
    LONG Settings::*open;
};
const ToolWindow kToolWindows[] = {
    {&AppState::histogramWindow, &Settings::histogramOpen}, {&AppState::colorPickerWindow, &Settings::colorPickerOpen},
    {&AppState::magnifyWindow, &Settings::magnifyOpen},     {&AppState::browserWindow, &Settings::browserOpen},
    {&AppState::editToolsWindow, &Settings::editOpen},
};
// The first three entries of kToolWindows (histogram, color picker, magnify).
constexpr int kToolWindowsHiddenByShow = 3;
constexpr int kToolWindowCount = int(sizeof kToolWindows / sizeof kToolWindows[0]);

// Visits the first `count` entries; a tool is shown or hidden only if its window exists and its
// open flag is nonzero.
void ShowFlaggedToolWindows(AppState& app, int count, int showCommand) {
    for (int i = 0; i < count; ++i) {
        HWND tool = app.*kToolWindows[i].window;
        if (tool && app.settings.*kToolWindows[i].open) ShowWindow(tool, showCommand);
    }
}

void SetText(HWND dialog, int id, const std::string& text) { SetDlgItemTextA(dialog, id, text.c_str()); }

// --- The dialog ---------------------------------------------------------------

void OnInitDialog(HWND dialog) {
    const Settings& s = App().settings;
    SetDlgItemTextA(dialog, IDC_SLIDE_PATH, s.slideShowPath);
    // Integer division truncates, so 2500 ms shows as 2.
    SetText(dialog, IDC_SLIDE_INTERVAL_TEXT, IntervalCaption(s.interval / 1000, false));
    for (const OptionCheck& c : kOptionChecks)
        CheckDlgButton(dialog, c.id, s.*c.value == 1 ? BST_CHECKED : BST_UNCHECKED);
    for (const DisplayRadio& r : kDisplayRadios)
        CheckDlgButton(dialog, r.id, s.displayMethod == r.method ? BST_CHECKED : BST_UNCHECKED);
    HWND track = GetDlgItem(dialog, IDC_SLIDE_INTERVAL);
    SendMessageA(track, TBM_SETRANGE, TRUE, MAKELPARAM(kMinIntervalSeconds, kMaxIntervalSeconds));
    SendMessageA(track, TBM_SETPOS, TRUE, LPARAM(s.interval / 1000));
}

void OnIntervalTracked(HWND dialog) {
    // Called only at the end of a drag (TB_ENDTRACK), so the setting changes once per drag.
    const LRESULT seconds = SendDlgItemMessageA(dialog, IDC_SLIDE_INTERVAL, TBM_GETPOS, 0, 0);
    App().settings.interval = LONG(seconds) * 1000;
    SetText(dialog, IDC_SLIDE_INTERVAL_TEXT, IntervalCaption(long(seconds), true));
}

void OnSelectFolder(HWND dialog) {
    char folder[kPathChars] = {};
    // A cancelled browse, or a choice that is not a folder, leaves the setting and the text as
    // they were.
    if (!BrowseForFolder(dialog, folder) || !IsFolder(folder)) return;
    Settings& s = App().settings;
    std::strcpy(s.slideShowPath, folder);
    SetDlgItemTextA(dialog, IDC_SLIDE_PATH, s.slideShowPath);
}

void StoreChoices(HWND dialog) {
    Settings& s = App().settings;
    for (const OptionCheck& c : kOptionChecks) s.*c.value = IsDlgButtonChecked(dialog, c.id) == BST_CHECKED ? 1 : 0;
    for (const DisplayRadio& r : kDisplayRadios)
        if (IsDlgButtonChecked(dialog, r.id) == BST_CHECKED) s.displayMethod = r.method;
}

void OnOk(HWND dialog) {
    AppState& app = App();
    // The path checked is the one in the settings, set by Select. The control's text is never read
    // back. A folder holding only subfolders also passes.
    if (!IsUsableSlideShowFolder(app.settings.slideShowPath)) {
        MessageBoxA(nullptr, "Please specify a valid image directory.", kErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
    // Must come before StartSlideShow, which saves the settings and whose first tick reads
    // randomLoad and recursiveSearch.
    StoreChoices(dialog);
    StartSlideShow(app);
    CloseDialogOverMain(app, dialog);
    // The tick sent inside StartSlideShow may already have ended the show (no pictures found); the
    // tool windows are hidden only if it still runs.
    if (app.slideShow.active) {
        SetForegroundWindow(app.mainWindow);
        SetFocus(app.mainWindow);
        ShowFlaggedToolWindows(app, kToolWindowsHiddenByShow, SW_HIDE);
    }
}

// --- The run -----------------------------------------------------------------

void CollectPictures(AppState& app) {
    SlideShowState& show = app.slideShow;
    show.pictures.clear();
    ScanFolder(app.settings.slideShowPath, show.pictures, app.settings.recursiveSearch != 0, app.supportedExtensions);
    if (app.settings.randomLoad == 1) ShufflePictures(show.pictures);
    show.nextIndex = 0;
}

// Needs index < pictures.size(); OnSlideShowTimer rescans before calling when the list is used up.
void ShowPictureAt(AppState& app, size_t index) {
    SlideShowState& show = app.slideShow;
    if (ImageExists(app)) {
        ReleaseDisplaySurface();
        app.currentImage.Destroy();
    }
    SetDocument(app, show.pictures[index].c_str());
    app.startupPictureShown = false;
    LoadSteppedImageFile(app.documentPath, app.currentImage);
    RefreshView(app);
    InvalidateRect(app.mainWindow, nullptr, TRUE);
    // The picture at index 0 leaves nextIndex at 1, which the caption shows as "Picture 1 of n".
    show.nextIndex = int(index) + 1;
    // The next tick's picture is decoded meanwhile.
    if (size_t(show.nextIndex) < show.pictures.size()) LookAheadAround(app, {show.pictures[size_t(show.nextIndex)]});
}

}  // namespace

std::string IntervalCaption(long seconds, bool afterTrack) {
    char text[64];
    // The only difference between the two captions is the trailing period.
    std::snprintf(text, sizeof text, afterTrack ? "%i Seconds" : "%i Seconds.", int(seconds));
    return text;
}

std::string SlideShowCaption(int shown, int count) {
    char text[64];
    std::snprintf(text, sizeof text, "Picture %i of %i", shown, count);
    return text;
}

bool IsUsableSlideShowFolder(const char* path) {
    if (!path || !path[0] || !IsFolder(path)) return false;
    std::string pattern = path;
    // "C:\Pics" becomes the pattern "C:\Pics\*"; a path already ending in a backslash gets no
    // second one.
    if (pattern.back() != '\\') pattern += '\\';
    pattern += "*";
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    // Stops at the first entry other than "." and "..", whether it is a file or a folder.
    do {
        found = std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0;
    } while (!found && FindNextFileA(find, &entry));
    FindClose(find);
    return found;
}

// For example, with a generator that always returns 0, [a, b, c] becomes [b, a, c] at k = 1 and
// then [c, a, b] at k = 2.
void ShufflePictures(std::vector<std::string>& pictures, int (*random)()) {
    if (!random) random = std::rand;
    for (size_t k = 1; k < pictures.size(); ++k) {
        const size_t j = size_t(random()) % (k + 1);
        std::swap(pictures[k], pictures[j]);
    }
}

INT_PTR CALLBACK SlideShowDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: OnInitDialog(dialog); return TRUE;
    case WM_HSCROLL:
        if (LOWORD(wParam) == TB_ENDTRACK) OnIntervalTracked(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_SLIDE_SELECT: OnSelectFolder(dialog); return TRUE;
        case IDOK: OnOk(dialog); return TRUE;
        case IDCANCEL: CloseDialogOverMain(App(), dialog); return TRUE;
        }
        // Other command ids fall through to FALSE, leaving them to the dialog manager.
        break;
    case WM_CLOSE: CloseDialogOverMain(App(), dialog); return TRUE;
    }
    return FALSE;
}

void OpenSlideShowDialog(AppState& app) {
    // Registers the trackbar class before the dialog's template creates one.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    OpenDialogOverMain(app, IDD_SLIDE_SHOW, SlideShowDialogProc);
}

void StartSlideShow(AppState& app) {
    HWND wnd = app.mainWindow;
    SaveSettings(app.settings);
    SetTimer(wnd, kSlideShowTimer, UINT(app.settings.interval), nullptr);
    // Clears only the frame bits; every other style bit stays.
    SetWindowLongPtrA(wnd, GWL_STYLE, GetWindowLongPtrA(wnd, GWL_STYLE) & ~kWindowedFrame);
    SetWindowPos(wnd, nullptr, 0, 0, app.screenWidth, app.screenHeight, SWP_NOZORDER | SWP_FRAMECHANGED);
    // Lowers the cursor's display count; the ShowCursor(TRUE) in EndSlideShow raises it again.
    ShowCursor(FALSE);
    app.slideShow.active = true;
    // An empty list with nextIndex 0 makes the first tick collect the pictures.
    app.slideShow.pictures.clear();
    app.slideShow.nextIndex = 0;
    // Sent, not posted, so the first picture is up before StartSlideShow returns.
    SendMessageA(wnd, WM_TIMER, kSlideShowTimer, 0);
}

void EndSlideShow(AppState& app, SlideShowEnd how) {
    SlideShowState& show = app.slideShow;
    // The guard makes a second call do nothing, which keeps the ShowCursor calls paired.
    if (!show.active) return;
    HWND wnd = app.mainWindow;
    ShowWindow(wnd, SW_HIDE);
    const LONG_PTR frame =
        app.settings.caption == 1 ? LONG_PTR(WS_OVERLAPPEDWINDOW) : LONG_PTR(WS_POPUP | WS_THICKFRAME);
    SetWindowLongPtrA(wnd, GWL_STYLE, GetWindowLongPtrA(wnd, GWL_STYLE) | frame);
    show.active = false;
    show.pictures.clear();
    show.nextIndex = 0;
    // The window's size is the client area plus a frame on each side and a caption on top.
    ClientSize size = {kInitialClientWidth, kInitialClientHeight};
    if (ImageExists(app)) size = ClientSizeForImage(app);
    SetWindowPos(wnd, nullptr, 0, 0, size.width + 2 * GetSystemMetrics(SM_CXFRAME),
                 size.height + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    CenterWindowOver(GetDesktopWindow(), wnd);
    ShowWindow(wnd, SW_SHOWNORMAL);
    // Escape brings back every open tool window; a show that ran out brings
    // back the three it hid.
    ShowFlaggedToolWindows(app, how == SlideShowEnd::kFull ? kToolWindowCount : kToolWindowsHiddenByShow, SW_SHOW);
    ShowCursor(TRUE);
    if (how == SlideShowEnd::kFull) Sleep(100);
    InvalidateRect(wnd, nullptr, TRUE);
}

void OnSlideShowTimer(AppState& app) {
    SlideShowState& show = app.slideShow;
    if (!show.active) return;
    // A folder that went away ends the show on the picture it shows.
    if (!IsFolder(app.settings.slideShowPath)) {
        EndSlideShow(app, SlideShowEnd::kFull);
        return;
    }
    // Both the first tick, with its empty list, and a list shown to its end come here.
    if (show.nextIndex < 0 || size_t(show.nextIndex) >= show.pictures.size()) {
        // The first tick has an empty list, so it skips the end and only collects.
        if (app.settings.repeat == 0 && !show.pictures.empty()) EndSlideShow(app, SlideShowEnd::kShort);
        CollectPictures(app);
        if (show.pictures.empty()) {
            // Nothing to show (no file with a picture's extension).
            EndSlideShow(app, SlideShowEnd::kFull);
            return;
        }
    }
    ShowPictureAt(app, size_t(show.nextIndex));
}

void PaintSlideShowCaption(const AppState& app, HDC dc) {
    const SlideShowState& show = app.slideShow;
    if (!show.active) return;
    // After a picture is shown, nextIndex is that picture's 1-based number.
    const std::string text = SlideShowCaption(show.nextIndex, int(show.pictures.size()));
    ScopedSelect font(dc, GetStockObject(DEFAULT_GUI_FONT));
    // The old color and mode are put back after the text is drawn, so later drawing on the same DC
    // is not affected.
    const COLORREF oldColor = SetTextColor(dc, RGB(255, 255, 255));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, 10, 0, text.c_str(), int(text.size()));
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColor);
}

}  // namespace lumora

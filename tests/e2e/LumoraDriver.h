// Drives Lumora.exe from outside, as a user would: starts it with a command
// line, finds its windows and dialogs, reads and sets its registry values,
// looks at the screen. Shared by every end-to-end test.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// The Windows form of the Lumora.exe the tests drive.
std::string LumoraExe();
// A scratch folder for files the tests make (created on first use).
std::string ScratchFolder();
// Writes bytes to a file in the scratch folder and answers its full path.
std::string MakeFile(const std::string& name, const std::string& bytes);
// A folder of its own under the scratch folder, emptied first.
std::string EmptyFolder(const std::string& name);
// Writes bytes to the file at path (replacing it) and answers the path.
std::string WriteBytes(const std::string& path, const std::string& bytes);

class LumoraProcess {
public:
    LumoraProcess() = default;
    ~LumoraProcess();
    LumoraProcess(const LumoraProcess&) = delete;
    LumoraProcess& operator=(const LumoraProcess&) = delete;

    // Starts Lumora with commandLine as the text after the program name.
    // extraEnv entries ("NAME=value") are added to the child's environment.
    bool Start(const std::string& commandLine = "", const std::vector<std::string>& extraEnv = {});
    // Runs another copy of the program instead of LumoraExe() (for Wine's
    // per-program settings, which go by the executable's name).
    void SetExecutable(const std::string& exe) { exe_ = exe; }
    // The top-level window of class "Lumora" that belongs to this process,
    // once it is visible. A "Lumora Error" box that start-up shows before the
    // window (the start-up picture not decoding in a build without its JPEG
    // reader) is answered with OK and its texts kept in StartupErrors().
    HWND WaitForMainWindow(DWORD timeoutMs = 20000);
    const std::vector<std::string>& StartupErrors() const { return startupErrors_; }
    HWND MainWindow() const;
    // A dialog (class "#32770") of this process with the given caption.
    HWND WaitForDialog(const std::string& caption, DWORD timeoutMs = 20000) const;
    // The open or save dialog of this process: a dialog with a file name
    // field (combo box cmb13, or edit edt1).
    HWND WaitForFileDialog(DWORD timeoutMs = 20000) const;
    // Closes the main window the way the user does and waits for the exit.
    bool Close(DWORD timeoutMs = 20000);
    // Waits for the process to end and answers whether it did.
    bool WaitForExit(DWORD timeoutMs = 20000);
    DWORD ExitCode() const;
    DWORD Pid() const { return pi_.dwProcessId; }
    bool Running() const;
    void Kill();

private:
    PROCESS_INFORMATION pi_ = {};
    std::string exe_;
    std::vector<std::string> startupErrors_;
};

// Windows of class "Lumora" on the desktop, of any process.
std::vector<HWND> LumoraWindows();
std::string WindowText(HWND wnd);
// Texts of the static controls of a dialog (a message box's message).
std::vector<std::string> DialogTexts(HWND dialog);
// Presses a dialog's button by its id (IDOK, IDCANCEL, ...).
void PressButton(HWND dialog, int id);
// Types a file name into a file dialog's name field and presses OK.
void ChooseFile(HWND fileDialog, const std::string& name);
// Posts a menu command to the main window (posted, so that a command that
// opens a modal dialog does not hold the test).
void PostCommand(HWND wnd, UINT id);
// Waits until the window's title satisfies pred; answers the last title.
template <typename Pred>
std::string WaitForTitle(HWND wnd, Pred pred, DWORD timeoutMs = 10000);
// Resizes a window by outer size, keeping its place; answers after the
// window has handled the change.
void ResizeWindow(HWND wnd, int width, int height);
// The window's title once it has painted after a resize. Lumora applies its
// title at each paint, so a changed title shows up only then.
std::string TitleAfterResize(HWND wnd, int width = 400, int height = 300);

// Wine's per-program DLL settings: a copy of Lumora.exe under another name
// that runs with the given DLL disabled. Removed again on destruction.
class ProgramWithoutDll {
public:
    ProgramWithoutDll(const std::string& copyName, const std::string& dll);
    ~ProgramWithoutDll();
    const std::string& Path() const { return path_; }

private:
    std::string path_, key_;
};

// Wine's per-program Direct3D settings: a copy of Lumora.exe under another
// name whose DirectDraw runs on the given renderer ("gl", Wine's default, or
// "no3d"). Removed again on destruction.
class ProgramWithRenderer {
public:
    ProgramWithRenderer(const std::string& copyName, const std::string& renderer);
    ~ProgramWithRenderer();
    const std::string& Path() const { return path_; }

private:
    std::string path_, key_;
};

// Registry values under HKEY_LOCAL_MACHINE\SOFTWARE\Corvanta\Lumora\.
void ResetSettings();
bool ReadSettingNumber(const std::string& name, DWORD* value);
std::string ReadSettingText(const std::string& name);
void WriteSettingNumber(const std::string& name, DWORD value);
int CountSettings();

// Pixels of the screen, read through the desktop's device context.
class ScreenShot {
public:
    explicit ScreenShot(const RECT& area);
    COLORREF At(int x, int y) const;  // screen coordinates
    const RECT& Area() const { return area_; }

private:
    RECT area_;
    std::vector<DWORD> pixels_;
};

// The client area of a window in screen coordinates.
RECT ClientRectOnScreen(HWND wnd);

// Colour on the screen at (fx, fy), fractions of a w x h picture as the
// window shows it with its proportions kept, once the pixel shows a painted
// picture (not the button face or black) that holds still.
COLORREF ShownAt(HWND wnd, int w, int h, double fx, double fy);

// A 24-bit BMP file of w x h pixels whose colour is pixel(x, y) (x from the
// left, y from the top); answers the file's bytes.
std::string BmpBytes(int w, int h, COLORREF (*pixel)(int x, int y));
// The CF_DIB block on the clipboard, empty when there is none. Waits up to
// timeoutMs for one to appear.
std::string ClipboardDib(DWORD timeoutMs = 0);
// Replaces the clipboard's content with text.
void PutTextOnClipboard(const std::string& text);
std::string ClipboardText();

// Waits until pred() is true or the time is up; answers pred().
template <typename Pred>
bool WaitUntil(Pred pred, DWORD timeoutMs = 10000) {
    const DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > timeoutMs) return pred();
        Sleep(20);
    }
    return true;
}

// Base of the end-to-end fixtures: closes any Lumora window an earlier test
// left behind, and starts and ends each test on the default settings.
class LumoraTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

template <typename Pred>
std::string WaitForTitle(HWND wnd, Pred pred, DWORD timeoutMs) {
    std::string title;
    WaitUntil(
        [&] {
            InvalidateRect(wnd, nullptr, FALSE);
            title = WindowText(wnd);
            return pred(title);
        },
        timeoutMs);
    return title;
}

}  // namespace e2e

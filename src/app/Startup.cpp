/*
 * Starts the program and runs its message loop. The Active Desktop COM object and DirectDraw are
 * required first, then the command-line path is resolved into the document. With single-instance
 * on and the mutex already present, the path goes to the running copy by WM_COPYDATA and this copy
 * leaves; otherwise the hidden main window is created, menus, settings, tool windows, presenter,
 * first picture and scanner are set up in that order, and the window is shown. Every early exit
 * after the COM start goes through ReleaseSessionObjects except the window-class and window
 * failures.
 */
#include "app/Startup.h"

#include <objbase.h>
#include <shlwapi.h>

#include <cstring>
#include <ctime>
#include <cstdlib>

#include "app/AppState.h"
#include "app/BusyIndicator.h"
#include "app/MainWindow.h"
#include "app/Menus.h"
#include "app/WindowSizing.h"
#include "capture/Scanner.h"
#include "dialogs/ToolWindows.h"
#include "display/Presenter.h"
#include "document/Loader.h"
#include "document/UndoHistory.h"
#include "resources/resource.h"
#include "settings/Settings.h"

namespace lumora {

// The class name a running copy is found by in HandOverToRunningCopy.
const char kMainWindowClass[] = "Lumora";
// Named across processes, so every copy of the program sees the same mutex.
const char kInstanceMutexName[] = "LumoraMuteX";
const char kErrorCaption[] = "Lumora Error";

namespace {

// {75048700-EF1F-11D0-9888-006097DEACF9}
const CLSID kCLSID_ActiveDesktop = {0x75048700, 0xef1f, 0x11d0, {0x98, 0x88, 0x00, 0x60, 0x97, 0xde, 0xac, 0xf9}};
// {F490EB00-1240-11D1-9888-006097DEACF9}
const IID kIID_IActiveDesktop = {0xf490eb00, 0x1240, 0x11d1, {0x98, 0x88, 0x00, 0x60, 0x97, 0xde, 0xac, 0xf9}};

// No owner window: these errors come before the main window exists.
void StartupError(const char* text) { MessageBoxA(nullptr, text, kErrorCaption, MB_OK | MB_ICONERROR); }

// Under Wine, a path may arrive in the host's own form ("/home/..."): Wine
// names it in Windows form. False elsewhere, or when Wine cannot name it.
bool WindowsFormOfHostPath(const char* hostPath, char (&path)[kPathChars]) {
    using DosNameFn = WCHAR*(CDECL*)(const char*);
    // The function is looked up at run time because only Wine's kernel32 exports it; elsewhere the
    // lookup fails and the path is left as it came.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto dosName =
        kernel ? reinterpret_cast<DosNameFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")))
               : nullptr;
    if (!dosName) return false;
    WCHAR* wide = dosName(hostPath);
    if (!wide) return false;
    char converted[kPathChars] = {};
    // With -1 the terminator is converted and counted; 0 means failure, including a result too
    // long for kPathChars.
    const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, converted, kPathChars, nullptr, nullptr);
    // The wide string is given back to the process heap once converted, whether or not the
    // conversion worked.
    HeapFree(GetProcessHeap(), 0, wide);
    if (n <= 0) return false;
    std::strcpy(path, converted);
    return true;
}

// A path that exists becomes the document, in its long form.
void TakeDocumentPath(AppState& app, char (&path)[kPathChars]) {
    // A failed conversion leaves the host-form path unchanged for the existence test.
    if (path[0] == '/') WindowsFormOfHostPath(path, path);
    if (path[0] == '\0' || !PathFileExistsA(path)) return;
    char longPath[kPathChars] = {};
    // A result of kPathChars or more means the buffer was too small, and the path as given is
    // kept.
    const DWORD n = GetLongPathNameA(path, longPath, kPathChars);
    if (n > 0 && n < kPathChars) std::strcpy(path, longPath);
    SetDocument(app, path);
}

// The program's own path and folder, for the file association.
void StoreProgramPaths(AppState& app) {
    Settings& s = app.settings;
    // A truncated module path fills the buffer and returns kPathChars, so it is cleared rather
    // than kept cut short.
    const DWORD n = GetModuleFileNameA(nullptr, s.programPath, kPathChars);
    if (n == 0 || n >= kPathChars) s.programPath[0] = '\0';
    std::strcpy(s.programFolder, s.programPath);
    // The backslash is kept: "C:\Apps\lumora.exe" gives "C:\Apps\"; a path without one stays
    // whole.
    if (char* slash = std::strrchr(s.programFolder, '\\')) slash[1] = '\0';
}

void ApplyCaptionSetting(AppState& app) {
    if (!app.settings.caption) return;
    const LONG_PTR style = GetWindowLongPtrA(app.mainWindow, GWL_STYLE);
    SetWindowLongPtrA(app.mainWindow, GWL_STYLE, style | WS_OVERLAPPEDWINDOW);
    // SWP_FRAMECHANGED makes the window recompute and redraw its frame for the new style.
    SetWindowPos(app.mainWindow, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
}

void MeasureScreen(AppState& app) {
    HDC desktop = GetDC(nullptr);
    app.screenWidth = GetDeviceCaps(desktop, HORZRES);
    app.screenHeight = GetDeviceCaps(desktop, VERTRES);
    ReleaseDC(nullptr, desktop);
}

int MessageLoop() {
    MSG msg;
    // GetMessageA answers 0 for WM_QUIT and -1 on failure; both end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // The scanner interface sees every message first.
        if (ScannerProcessMessage(msg)) continue;
        // The busy indicator is armed for each dispatch and disarmed when it returns.
        ArmBusyIndicator();
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        DisarmBusyIndicator();
    }
    return 0;
}

}  // namespace

void CommandLinePath(const char* commandLine, char (&path)[260]) {
    path[0] = '\0';
    if (!commandLine) return;
    // Blanks around the path are not part of it (a Windows path cannot end
    // in one); the quotes the file association writes are dropped when they
    // are there, and only then.
    const char* first = commandLine;
    while (*first == ' ' || *first == '\t') ++first;
    // For example, `  "C:\a b.jpg"  ` ends up as C:\a b.jpg.
    const char* end = first + std::strlen(first);
    while (end > first && (end[-1] == ' ' || end[-1] == '\t')) --end;
    if (first < end && *first == '"') {
        ++first;
        // The closing quote goes only with an opening one; a lone opening quote is just dropped.
        if (end > first && end[-1] == '"') --end;
    }
    const size_t length = size_t(end - first);
    // Too long for the buffer with its terminator: the path stays empty.
    if (length >= sizeof path) return;
    std::memcpy(path, first, length);
    path[length] = '\0';
}

void BuildHandOverBlock(const char* title, const char* path, BYTE (&block)[kHandOverBlockSize]) {
    // Zero fill plus kPathChars - 1 characters each keeps both strings terminated; the title is at
    // offset 0 and the path at kPathChars.
    std::memset(block, 0, sizeof block);
    std::strncpy(reinterpret_cast<char*>(block), title, kPathChars - 1);
    std::strncpy(reinterpret_cast<char*>(block + kPathChars), path, kPathChars - 1);
}

void HandOverToRunningCopy(const char* title, const char* path) {
    BYTE block[kHandOverBlockSize];
    BuildHandOverBlock(title, path, block);
    COPYDATASTRUCT data = {};
    data.dwData = 0;
    data.cbData = sizeof block;
    data.lpData = block;
    // With no running window nothing is sent; SendMessageA waits for the receiver, so the local
    // block outlives its use.
    if (HWND running = FindWindowA(kMainWindowClass, nullptr))
        SendMessageA(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

void ReleaseSessionObjects(AppState& app) {
    // The mutex goes first and the COM object is released before COM itself is left.
    app.instanceMutex.Reset();
    app.activeDesktop.Reset();
    app.com.Leave();
}

int RunLumora(HINSTANCE instance, const char* commandLine, int showCommand) {
    AppState& app = App();

    app.com.Enter(COINIT_APARTMENTTHREADED);
    // Exactly S_OK is needed; any other success code also ends the start-up.
    if (CoCreateInstance(kCLSID_ActiveDesktop, nullptr, CLSCTX_INPROC_SERVER, kIID_IActiveDesktop,
                         app.activeDesktop.ReceiveVoid()) != S_OK) {
        StartupError("Error: This Application Requires Windows 95+ With IE 4.0 or Greater");
        ReleaseSessionObjects(app);
        return 0;
    }
    if (!CheckDirectDraw()) {
        StartupError("Error: This Application Requires Microsoft DirectX 6.0 or Later");
        ReleaseSessionObjects(app);
        return 0;
    }

    char path[kPathChars];
    CommandLinePath(commandLine, path);
    // Resolved before the instance check so that a second copy hands over the long, existing path.
    TakeDocumentPath(app, path);

    if (ReadSingleInstance() != 0) {
        // True means another process made the mutex first, so this copy hands over and exits;
        // otherwise this copy owns it.
        if (app.instanceMutex.Create(kInstanceMutexName)) {
            if (app.documentPath[0] && PathFileExistsA(app.documentPath))
                HandOverToRunningCopy(app.documentTitle, app.documentPath);
            ReleaseSessionObjects(app);
            return 0;
        }
    }

    app.appIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_LUMORA));
    if (!RegisterMainWindowClass(instance, app.appIcon)) return 0;
    // Without WS_VISIBLE the window stays hidden until ShowWindow below.
    app.mainWindow =
        CreateWindowExA(WS_EX_ACCEPTFILES, kMainWindowClass, "", WS_POPUP | WS_THICKFRAME, CW_USEDEFAULT, CW_USEDEFAULT,
                        app.clientWidth, app.clientHeight, nullptr, nullptr, instance, nullptr);
    if (!app.mainWindow) return 0;
    app.moduleInstance = instance;

    BuildMenus(app);

    StoreProgramPaths(app);
    app.settings.mainWindow = app.mainWindow;
    LoadSettings(app.settings);
    // Runs after LoadSettings because it reads the loaded caption setting.
    ApplyCaptionSetting(app);

    RestoreToolWindows(app);
    InitPresenter(app.mainWindow);

    std::strcpy(app.windowTitle, "Lumora");
    SetWindowTextA(app.mainWindow, app.windowTitle);
    MeasureScreen(app);

    ShowFirstPicture(app);

    InitScanner(app);

    // Centred on the desktop here whatever autoCenter holds.
    CenterWindowOver(GetDesktopWindow(), app.mainWindow);
    ShowWindow(app.mainWindow, showCommand);
    UpdateWindow(app.mainWindow);

    std::srand(unsigned(std::time(nullptr)));
    // WM_TIMER with kKeyPollTimer reaches the main window about every 30 ms.
    SetTimer(app.mainWindow, kKeyPollTimer, 30, nullptr);
    app.supportedExtensions = SupportedExtensions();
    // The message loop starts with an empty undo history.
    ClearHistory(app.history);
    return MessageLoop();
}

}  // namespace lumora

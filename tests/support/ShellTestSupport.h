// Shared by the document tests: scratch folders and files, pictures that
// can be told apart, a real main window driven through its window procedure,
// and a watcher thread that answers the modal dialogs the commands open.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/UndoHistory.h"

namespace shelltest {

using lumora::App;
using lumora::AppState;

// A fresh, empty folder under the temporary folder (ends without a
// backslash).
inline std::string ScratchFolder(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "lumora-doc-tests";
    CreateDirectoryA(root.c_str(), nullptr);
    const std::string folder = root + "\\" + name;
    // Empty it from an earlier run, one level of sub-folders deep.
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string path = folder + "\\" + entry.cFileName;
            if (std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0) continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                WIN32_FIND_DATAA inner;
                HANDLE f2 = FindFirstFileA((path + "\\*").c_str(), &inner);
                if (f2 != INVALID_HANDLE_VALUE) {
                    do {
                        SetFileAttributesA((path + "\\" + inner.cFileName).c_str(), FILE_ATTRIBUTE_NORMAL);
                        DeleteFileA((path + "\\" + inner.cFileName).c_str());
                    } while (FindNextFileA(f2, &inner));
                    FindClose(f2);
                }
                RemoveDirectoryA(path.c_str());
            } else {
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool FileExists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A picture whose pixels depend on seed, so that two pictures made with
// different seeds differ everywhere that matters.
inline Image TaggedImage(DWORD w, DWORD h, WORD bpp, BYTE seed) {
    Image img(w, h, bpp);
    if (bpp <= 8) {
        for (DWORD i = 0; i < img.GetNumColors(); ++i)
            img.SetPaletteColor(BYTE(i), BYTE(i * 7 + seed), BYTE(i * 13), BYTE(255 - i));
        for (DWORD y = 0; y < h; ++y)
            for (DWORD x = 0; x < w; ++x)
                img.SetPixelIndex(LONG(x), LONG(y), BYTE((x + y * 3 + seed) % img.GetNumColors()));
    } else {
        for (DWORD y = 0; y < h; ++y)
            for (DWORD x = 0; x < w; ++x)
                img.SetPixelColor(LONG(x), LONG(y), RGB(BYTE(x * 5 + seed), BYTE(y * 9), BYTE(seed * 3 + x + y)));
    }
    return img;
}

// Same size, depth, palette and pixel bytes.
inline bool SamePixels(const Image& a, const Image& b) {
    if (!a.IsValid() || !b.IsValid()) return false;
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBpp() != b.GetBpp()) return false;
    if (a.GetPaletteSize() != b.GetPaletteSize()) return false;
    if (a.GetPaletteSize() && std::memcmp(a.GetPalette(), b.GetPalette(), a.GetPaletteSize()) != 0) return false;
    const DWORD rowBytes = (a.GetWidth() * a.GetBpp() + 7) / 8;
    for (DWORD y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetBits(y), b.GetBits(y), rowBytes) != 0) return false;
    return true;
}

// Writes img as a BMP file at path; answers the path.
inline std::string SaveBmp(const Image& img, const std::string& path) {
    Image copy(img);
    EXPECT_TRUE(copy.Save(path.c_str(), 1)) << path << ": " << copy.GetLastError();
    return path;
}

struct DialogSearch {
    const char* caption;
    HWND found;
};

inline BOOL CALLBACK MatchOwnDialog(HWND wnd, LPARAM param) {
    auto* s = reinterpret_cast<DialogSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(wnd)) return TRUE;
    char cls[64] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") != 0) return TRUE;
    if (s->caption) {
        char text[256] = {};
        GetWindowTextA(wnd, text, sizeof text);
        if (std::strcmp(text, s->caption) != 0) return TRUE;
    }
    s->found = wnd;
    return FALSE;
}

// The top-level dialog (class "#32770") of this process with the given
// caption (any caption when null), once it is visible.
inline HWND FindOwnDialog(const char* caption) {
    DialogSearch search{caption, nullptr};
    EnumWindows(MatchOwnDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline HWND WaitForOwnDialog(const char* caption, DWORD timeoutMs = 15000) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND d = FindOwnDialog(caption)) return d;
        if (GetTickCount() - start > timeoutMs) return nullptr;
        Sleep(30);
    }
}

inline BOOL CALLBACK CollectStatic(HWND wnd, LPARAM param) {
    char cls[64] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (_stricmp(cls, "Static") == 0) {
        char text[1024] = {};
        SendMessageA(wnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
        if (text[0]) reinterpret_cast<std::vector<std::string>*>(param)->push_back(text);
    }
    return TRUE;
}

// The texts of a dialog's static controls (a message box's message).
inline std::vector<std::string> StaticTexts(HWND dialog) {
    std::vector<std::string> texts;
    EnumChildWindows(dialog, CollectStatic, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

inline bool HasText(const std::vector<std::string>& texts, const std::string& text) {
    for (const std::string& t : texts)
        if (t == text) return true;
    return false;
}

inline void Press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Runs `script` on a thread of its own while the test thread sits in a
// modal loop; the script finds the dialogs and presses their buttons.
class DialogWatcher {
public:
    explicit DialogWatcher(std::function<void()> script) : thread_(std::move(script)) {}
    ~DialogWatcher() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// Answers the next dialog with `caption` by pressing `button`, remembering
// its texts.
struct DialogAnswer {
    std::vector<std::string> texts;
    bool seen = false;
    HWND owner = nullptr;
};

inline DialogWatcher AnswerDialog(const char* caption, int button, DialogAnswer* answer) {
    return DialogWatcher([caption, button, answer] {
        HWND d = WaitForOwnDialog(caption);
        if (!d) return;
        answer->seen = true;
        answer->texts = StaticTexts(d);
        answer->owner = GetWindow(d, GW_OWNER);
        Press(d, button);
    });
}

// Takes the messages of this thread until none is left (the window
// procedure posts the quit message when the main window is destroyed).
inline void DrainMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The program's process-wide record set to a known state, with a real main
// window of class "Lumora" (the program's window procedure) and the
// presenter.
class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { lumora::RegisterMainWindowClass(GetModuleHandleA(nullptr), nullptr); }

    void SetUp() override {
        AppState& app = App();
        ResetState(app);
        app.moduleInstance = GetModuleHandleA(nullptr);
        HDC screen = GetDC(nullptr);
        app.screenWidth = GetDeviceCaps(screen, HORZRES);
        app.screenHeight = GetDeviceCaps(screen, VERTRES);
        ReleaseDC(nullptr, screen);
        app.mainWindow = CreateWindowExA(WS_EX_ACCEPTFILES, "Lumora", "", WS_POPUP | WS_THICKFRAME, 40, 40, 400, 300,
                                         nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(app.mainWindow, nullptr);
        ShowWindow(app.mainWindow, SW_SHOWNOACTIVATE);
        UpdateWindow(app.mainWindow);
        lumora::InitPresenter(app.mainWindow);
    }

    void TearDown() override {
        AppState& app = App();
        lumora::ReleaseDisplaySurface();
        lumora::ShutdownPresenter();
        if (app.mainWindow) DestroyWindow(app.mainWindow);
        DrainMessages();
        ResetState(app);
    }

    static void ResetState(AppState& app) {
        app.mainWindow = nullptr;
        app.currentImage.Destroy();
        lumora::ClearDocument(app);
        app.startupPictureShown = false;
        app.windowTitle[0] = '\0';
        lumora::ClearHistory(app.history);
        app.slideShow = lumora::SlideShowState();
        app.supportedExtensions = lumora::SupportedExtensions();
        lumora::Settings& s = app.settings;
        s = lumora::Settings();
        s.caption = 1;
        s.maintainAspectRatio = 1;
        s.gifQuantizer = 1;
        s.confirmDelete = 1;
        s.jpegSaveQuality = 90;
        s.resizePercent = 60;
        s.windowPercent = 60;
    }

    static LRESULT Command(UINT id) { return SendMessageA(App().mainWindow, WM_COMMAND, id, 0); }

    // The main window's caption as the user sees it after the next paint.
    static std::string ShownTitle() {
        HWND wnd = App().mainWindow;
        RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        char text[512] = {};
        GetWindowTextA(wnd, text, sizeof text);
        return text;
    }

    // Makes `path` the document and loads it, as an open would.
    static bool OpenDocument(const std::string& path) {
        AppState& app = App();
        lumora::SetDocument(app, path.c_str());
        app.currentImage.Destroy();
        const bool ok = app.currentImage.Load(path.c_str(), 0);
        app.startupPictureShown = false;
        lumora::RefreshView(app);
        return ok;
    }
};

}  // namespace shelltest

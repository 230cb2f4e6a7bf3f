// Shared by the dialog tests: a main window with a document, the dialogs
// the commands open found and driven as a user drives them (edits typed
// into, buttons clicked, trackbars dragged to their end), and the screen
// read back where the user looks.
#pragma once

#include "support/ShellTestSupport.h"

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace dialogtest {

using namespace shelltest;

// The command ids that open the dialogs.
enum : UINT {
    kFileInfoCommand = 10011,
    kResizeCommand = 10305,
    kMixerCommand = 10306,
    kCombineCommand = 10307,
    kToneCommand = 10400,
    kDecreaseDepthCommand = 10402,
    kDitherCommand = 10405,
    kRotateCommand = 10503,
    kWarpCommand = 10507,
};

inline std::string ControlText(HWND dialog, int id) {
    char text[4096] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// A button clicked with the mouse: radio buttons and check boxes change and
// the dialog hears of it.
inline void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

inline bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Types text into an edit as keystrokes (its whole contents replaced): each
// character arrives as key down, character and key up.
inline void TypeInto(HWND dialog, int id, const std::string& text) {
    HWND edit = GetDlgItem(dialog, id);
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, WM_KEYDOWN, VK_DELETE, 1);
    SendMessageA(edit, WM_KEYUP, VK_DELETE, LPARAM(0xC0000001));
    for (char c : text) {
        const SHORT vk = VkKeyScanA(c);
        SendMessageA(edit, WM_KEYDOWN, WPARAM(LOBYTE(vk)), 1);
        SendMessageA(edit, WM_CHAR, WPARAM(BYTE(c)), 1);
        SendMessageA(edit, WM_KEYUP, WPARAM(LOBYTE(vk)), LPARAM(0xC0000001));
    }
}

// The thumb dragged to `position` and let go: the trackbar's end-of-scroll
// notification reaches the dialog.
inline void DragTrackbar(HWND dialog, int id, int position) {
    HWND bar = GetDlgItem(dialog, id);
    SendMessageA(bar, TBM_SETPOS, TRUE, position);
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(bar));
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(bar));
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(bar));
}

// The thumb moved without being let go: only the tracking notification.
inline void HoldTrackbarAt(HWND dialog, int id, int position) {
    HWND bar = GetDlgItem(dialog, id);
    SendMessageA(bar, TBM_SETPOS, TRUE, position);
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(bar));
}

inline int TrackbarAt(HWND dialog, int id) { return int(SendDlgItemMessageA(dialog, id, TBM_GETPOS, 0, 0)); }
inline int TrackbarMin(HWND dialog, int id) { return int(SendDlgItemMessageA(dialog, id, TBM_GETRANGEMIN, 0, 0)); }
inline int TrackbarMax(HWND dialog, int id) { return int(SendDlgItemMessageA(dialog, id, TBM_GETRANGEMAX, 0, 0)); }

// OK, Cancel, and the caption's close box.
inline void PressNow(HWND dialog, int id) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
inline void CloseBox(HWND dialog) { SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }

struct BoxSearch {
    const wchar_t* caption;
    HWND found;
};

// Looks for a visible dialog of this process by its caption without
// sending it a message (the test thread may be busy waiting for the
// watcher).
inline BOOL CALLBACK MatchBox(HWND wnd, LPARAM param) {
    auto* s = reinterpret_cast<BoxSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(wnd)) return TRUE;
    char cls[64] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") != 0) return TRUE;
    wchar_t text[256] = {};
    InternalGetWindowText(wnd, text, 256);
    if (std::wcscmp(text, s->caption) != 0) return TRUE;
    s->found = wnd;
    return FALSE;
}

inline BOOL CALLBACK CollectBoxText(HWND wnd, LPARAM param) {
    char cls[64] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (_stricmp(cls, "Static") != 0) return TRUE;
    wchar_t text[1024] = {};
    InternalGetWindowText(wnd, text, 1024);
    char narrow[1024] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    if (narrow[0]) reinterpret_cast<std::vector<std::string>*>(param)->push_back(narrow);
    return TRUE;
}

// Watches for message boxes with `caption` while alive: each one is
// remembered with its texts and owner and answered with OK, so that a box
// that should not come cannot hold the test.
class BoxWatch {
public:
    explicit BoxWatch(const wchar_t* caption)
        : caption_(caption), thread_([this] {
              while (!stop_) {
                  BoxSearch search{caption_, nullptr};
                  EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
                  if (HWND box = search.found) {
                      if (box != lastBox_) {
                          lastBox_ = box;
                          ++count_;
                          texts_.clear();
                          EnumChildWindows(box, CollectBoxText, reinterpret_cast<LPARAM>(&texts_));
                          owner_ = GetWindow(box, GW_OWNER);
                          Press(box, IDOK);
                      }
                  }
                  Sleep(20);
              }
          }) {}
    ~BoxWatch() { Stop(); }
    // Ends the watch; answers the number of boxes seen.
    int Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return count_;
    }
    const std::vector<std::string>& Texts() const { return texts_; }
    HWND Owner() const { return owner_; }

private:
    const wchar_t* caption_;
    std::atomic<bool> stop_{false};
    int count_ = 0;
    HWND lastBox_ = nullptr;
    std::vector<std::string> texts_;
    HWND owner_ = nullptr;
    std::thread thread_;
};

// Pixels of the screen as the X display shows them, read through the
// desktop's device context, once they have held still (the display lags
// behind the drawing).
class ScreenArea {
public:
    explicit ScreenArea(const RECT& area) : area_(area) {
        std::vector<COLORREF> last;
        for (int i = 0; i < 40; ++i) {
            DrainMessages();
            Sleep(50);
            Read();
            if (pixels_ == last) break;
            last = pixels_;
        }
    }
    COLORREF At(LONG x, LONG y) const {  // screen coordinates
        return pixels_[size_t(y - area_.top) * size_t(area_.right - area_.left) + size_t(x - area_.left)];
    }

private:
    void Read() {
        const int w = area_.right - area_.left, h = area_.bottom - area_.top;
        HDC screen = GetDC(nullptr);
        HDC mem = CreateCompatibleDC(screen);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        DWORD* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, w, h, screen, area_.left, area_.top, SRCCOPY);
        GdiFlush();
        pixels_.assign(size_t(w) * size_t(h), 0);
        for (size_t i = 0; i < pixels_.size(); ++i)
            pixels_[i] = RGB(GetBValue(bits[i]), GetGValue(bits[i]), GetRValue(bits[i]));
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
        ReleaseDC(nullptr, screen);
    }
    RECT area_;
    std::vector<COLORREF> pixels_;
};

// A control's client area in screen coordinates.
inline RECT ClientOnScreen(HWND wnd) {
    RECT r = {};
    GetClientRect(wnd, &r);
    MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A picture of one colour.
inline Image Solid(DWORD w, DWORD h, COLORREF color) {
    Image img(w, h, 24);
    for (DWORD y = 0; y < h; ++y)
        for (DWORD x = 0; x < w; ++x) img.SetPixelColor(LONG(x), LONG(y), color);
    return img;
}

// The main window with a document, and the dialog a command opens.
class DialogTest : public MainWindowTest {
protected:
    void TearDown() override {
        // A dialog a failed test left open goes with its main window.
        MainWindowTest::TearDown();
    }

    // Makes img the current document, as an open does.
    static void Show(const Image& img, const char* path = "C:\\pictures\\test.bmp") {
        AppState& app = App();
        app.currentImage = img;
        lumora::SetDocument(app, path);
        app.startupPictureShown = false;
        lumora::RefreshView(app);
    }

    // Chooses the command as the menu does and answers the dialog it opened.
    static HWND Open(UINT command, const char* caption) {
        Command(command);
        return FindOwnDialog(caption);
    }

    static int UndoSteps() { return App().history.position; }
};

}  // namespace dialogtest

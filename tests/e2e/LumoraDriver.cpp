/*
 * Drives the Lumora program from outside for end-to-end tests: it starts the executable through
 * CreateProcessA with an optional environment, then finds its top-level windows and dialogs by
 * enumerating every desktop window and filtering by process id, class and caption. Interaction
 * goes through posted or timed messages, so a busy or modal target does not block the test. The
 * same file reads and resets the program's registry settings, writes per-program Wine keys for
 * renamed copies of the executable, and samples screen pixels, BMP bytes and clipboard contents.
 * Most waits are polls built on WaitUntil.
 */
#include "LumoraDriver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace e2e {

namespace {

// Key read by ReadSettingNumber, ReadSettingText, WriteSettingNumber and CountSettings under
// HKEY_LOCAL_MACHINE; ResetSettings deletes the same tree.
const char kSettingsKey[] = "SOFTWARE\\Corvanta\\Lumora\\";

// In-out block handed to the enumeration callback through LPARAM; found stays nullptr when no
// window matches.
struct FindState {
    DWORD pid;
    std::string className;
    std::string caption;  // empty: any
    HWND found;
};

// Returning FALSE stops EnumWindows at the first match. The class must match exactly and
// case-sensitively (names beyond 63 characters are cut), and the caption is compared only when one
// is given.
BOOL CALLBACK FindWindowOfProcess(HWND wnd, LPARAM param) {
    auto* state = reinterpret_cast<FindState*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (pid != state->pid) return TRUE;
    char cls[64] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (state->className != cls) return TRUE;
    if (!state->caption.empty() && WindowText(wnd) != state->caption) return TRUE;
    state->found = wnd;
    return FALSE;
}

// The first matching top-level window in EnumWindows order, or nullptr.
HWND FindOfProcess(DWORD pid, const std::string& cls, const std::string& caption) {
    FindState state{pid, cls, caption, nullptr};
    EnumWindows(FindWindowOfProcess, reinterpret_cast<LPARAM>(&state));
    return state.found;
}

// Maps an absolute Unix path onto Wine's Z: drive, e.g. "/opt/l/Lumora.exe" becomes
// "Z:\opt\l\Lumora.exe".
std::string UnixToWindows(const std::string& path) {
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// The child's environment: ours, with extra entries in front (the first
// definition of a name wins in lookups).
std::vector<char> EnvironmentBlock(const std::vector<std::string>& extra) {
    std::vector<char> block;
    for (const std::string& e : extra) {
        block.insert(block.end(), e.begin(), e.end());
        block.push_back('\0');
    }
    char* env = GetEnvironmentStringsA();
    // Walks the parent's block, whose entries are NUL-terminated and which ends with an empty
    // entry.
    for (const char* p = env; *p; p += std::strlen(p) + 1) {
        std::string entry = p;
        bool overridden = false;
        for (const std::string& e : extra) {
            // The name keeps its '=' so that "PATH=" does not drop "PATHEXT=..."; the match
            // ignores case, as Windows variable names do.
            const std::string name = e.substr(0, e.find('=') + 1);
            if (_strnicmp(entry.c_str(), name.c_str(), name.size()) == 0) overridden = true;
        }
        if (overridden) continue;
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back('\0');
    }
    FreeEnvironmentStringsA(env);
    // The final NUL ends the block after the last entry's own NUL.
    block.push_back('\0');
    return block;
}

}  // namespace

// LUMORA_EXE is taken as a Unix path and converted for CreateProcessA.
std::string LumoraExe() { return UnixToWindows(LUMORA_EXE); }

// GetTempPathA's result ends in a backslash, so the name is appended directly; CreateDirectoryA
// failing on an existing folder is ignored, so every call answers the same folder.
std::string ScratchFolder() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "lumora-e2e";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

std::string MakeFile(const std::string& name, const std::string& bytes) {
    const std::string path = ScratchFolder() + "\\" + name;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the path is answered.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string EmptyFolder(const std::string& name) {
    const std::string folder = ScratchFolder() + "\\" + name;
    // Only plain files are deleted: DeleteFileA fails on ".", ".." and subfolders, which stay.
    CreateDirectoryA(folder.c_str(), nullptr);
    WIN32_FIND_DATAA e;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &e);
    if (find != INVALID_HANDLE_VALUE) {
        do DeleteFileA((folder + "\\" + e.cFileName).c_str());
        while (FindNextFileA(find, &e));
        FindClose(find);
    }
    return folder;
}

std::string WriteBytes(const std::string& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates an existing file; share mode 0 keeps others out while writing.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    CloseHandle(f);
    return path;
}

void LumoraTest::SetUp() {
    // Windows of any process with class "Lumora" are asked to close, and the settings are reset
    // only once they are all gone.
    for (HWND stray : LumoraWindows()) PostMessageA(stray, WM_CLOSE, 0, 0);
    WaitUntil([] { return LumoraWindows().empty(); });
    ResetSettings();
}

void LumoraTest::TearDown() { ResetSettings(); }

LumoraProcess::~LumoraProcess() {
    // Only a started process has handles; one still running is terminated before they are closed.
    if (pi_.hProcess) {
        if (Running()) Kill();
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
    }
}

bool LumoraProcess::Start(const std::string& commandLine, const std::vector<std::string>& extraEnv) {
    const std::string exe = exe_.empty() ? LumoraExe() : exe_;
    std::string line = "\"" + exe + "\"";
    if (!commandLine.empty()) line += " " + commandLine;
    // CreateProcessA may modify its command line, so it gets a writable copy rather than the
    // string's buffer.
    std::vector<char> mutableLine(line.begin(), line.end());
    mutableLine.push_back('\0');
    std::vector<char> env;
    // With no extra entries the block stays empty and nullptr is passed, so the child inherits
    // this process's environment unchanged.
    if (!extraEnv.empty()) env = EnvironmentBlock(extraEnv);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    return CreateProcessA(exe.c_str(), mutableLine.data(), nullptr, nullptr, FALSE, 0,
                          env.empty() ? nullptr : env.data(), nullptr, &si, &pi_) != 0;
}

HWND LumoraProcess::MainWindow() const { return FindOfProcess(pi_.dwProcessId, "Lumora", ""); }

// Each poll succeeds once the main window is visible; meanwhile any "Lumora Error" box is answered
// with OK, its texts recorded, and its closing awaited for up to 5 s before polling goes on. On
// timeout the answer may be a window that exists but is not visible.
HWND LumoraProcess::WaitForMainWindow(DWORD timeoutMs) {
    HWND wnd = nullptr;
    WaitUntil(
        [&] {
            if ((wnd = MainWindow()) != nullptr && IsWindowVisible(wnd)) return true;
            if (HWND box = FindOfProcess(pi_.dwProcessId, "#32770", "Lumora Error")) {
                for (const std::string& text : DialogTexts(box)) startupErrors_.push_back(text);
                PressButton(box, IDOK);
                WaitUntil([&] { return !IsWindow(box); }, 5000);
            }
            return false;
        },
        timeoutMs);
    return wnd;
}

// Only the first dialog of the process in enumeration order is checked each poll, and it counts
// only when visible and holding one of the two file-name field ids.
HWND LumoraProcess::WaitForFileDialog(DWORD timeoutMs) const {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            HWND d = FindOfProcess(pi_.dwProcessId, "#32770", "");
            if (d && IsWindowVisible(d) && (GetDlgItem(d, 0x47c) || GetDlgItem(d, 0x480))) found = d;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

HWND LumoraProcess::WaitForDialog(const std::string& caption, DWORD timeoutMs) const {
    HWND wnd = nullptr;
    // The caption must match exactly; visibility is not checked.
    WaitUntil([&] { return (wnd = FindOfProcess(pi_.dwProcessId, "#32770", caption)) != nullptr; }, timeoutMs);
    return wnd;
}

bool LumoraProcess::Close(DWORD timeoutMs) {
    HWND wnd = MainWindow();
    // Without a main window nothing is posted and the answer is false at once.
    if (!wnd) return false;
    PostMessageA(wnd, WM_CLOSE, 0, 0);
    return WaitForExit(timeoutMs);
}

bool LumoraProcess::WaitForExit(DWORD timeoutMs) {
    // False when no process was started or it is still running after the timeout.
    return pi_.hProcess && WaitForSingleObject(pi_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

DWORD LumoraProcess::ExitCode() const {
    // STILL_ACTIVE is answered while the process runs, and also when the query fails.
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
}

// A zero timeout makes this a poll: WAIT_TIMEOUT means the process has not ended.
bool LumoraProcess::Running() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

void LumoraProcess::Kill() {
    // 99 becomes the exit code ExitCode reports; termination is asynchronous, hence the wait of up
    // to 5 s.
    TerminateProcess(pi_.hProcess, 99);
    WaitForSingleObject(pi_.hProcess, 5000);
}

BOOL CALLBACK CollectLumoraWindow(HWND wnd, LPARAM param) {
    char cls[64] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    // Matches class "Lumora" in any process; enumeration always continues.
    if (std::strcmp(cls, "Lumora") == 0) reinterpret_cast<std::vector<HWND>*>(param)->push_back(wnd);
    return TRUE;
}

std::vector<HWND> LumoraWindows() {
    std::vector<HWND> found;
    EnumWindows(CollectLumoraWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string WindowText(HWND wnd) {
    // The zeroed buffer makes a timed-out or failed request answer "", and text is cut to 1023
    // characters.
    char text[1024] = {};
    // WM_GETTEXT with a timeout, so a hung window does not hang the test.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(wnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &result);
    return text;
}

BOOL CALLBACK CollectStaticText(HWND wnd, LPARAM param) {
    char cls[64] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    // EnumChildWindows also visits nested children; static controls without text are skipped.
    if (_stricmp(cls, "Static") == 0) {
        const std::string text = WindowText(wnd);
        if (!text.empty()) reinterpret_cast<std::vector<std::string>*>(param)->push_back(text);
    }
    return TRUE;
}

std::vector<std::string> DialogTexts(HWND dialog) {
    std::vector<std::string> texts;
    EnumChildWindows(dialog, CollectStaticText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

void PressButton(HWND dialog, int id) {
    // Posted, not sent, so a handler that opens a modal loop cannot block the test; lParam carries
    // the button's handle as a real click does.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void ChooseFile(HWND fileDialog, const std::string& name) {
    // The combo-box field is tried first, then the edit field.
    HWND field = GetDlgItem(fileDialog, 0x47c);
    if (!field) field = GetDlgItem(fileDialog, 0x480);
    DWORD_PTR result = 0;
    SendMessageTimeoutA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()), SMTO_NORMAL, 5000, &result);
    PressButton(fileDialog, IDOK);
}

// A high word of 0 in wParam marks the command as coming from a menu.
void PostCommand(HWND wnd, UINT id) { PostMessageA(wnd, WM_COMMAND, id, 0); }

void ResizeWindow(HWND wnd, int width, int height) {
    SetWindowPos(wnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DWORD_PTR result = 0;
    // WM_NULL is sent only for its round trip: it returns after the window has handled the
    // messages queued before it, including the size change.
    SendMessageTimeoutA(wnd, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
}

std::string TitleAfterResize(HWND wnd, int width, int height) {
    ResizeWindow(wnd, width, height);
    // Let the window paint (it sets its title there); wait for the change,
    // but not long when the title stays as it was.
    const std::string before = WindowText(wnd);
    // Invalidating without erasing forces a WM_PAINT; the title is answered after 1.5 s even if it
    // never changes.
    InvalidateRect(wnd, nullptr, FALSE);
    WaitUntil([&] { return WindowText(wnd) != before; }, 1500);
    return WindowText(wnd);
}

ProgramWithoutDll::ProgramWithoutDll(const std::string& copyName, const std::string& dll) {
    path_ = ScratchFolder() + "\\" + copyName;
    // Wine looks up AppDefaults by executable name, so the copy's name selects the key; FALSE
    // overwrites an earlier copy.
    CopyFileA(LumoraExe().c_str(), path_.c_str(), FALSE);
    key_ = "Software\\Wine\\AppDefaults\\" + copyName + "\\DllOverrides";
    const char disabled[] = "";
    // The data is the single NUL of an empty string, the value that disables the DLL named by the
    // value.
    RegSetKeyValueA(HKEY_CURRENT_USER, key_.c_str(), dll.c_str(), REG_SZ, disabled, 1);
}

ProgramWithoutDll::~ProgramWithoutDll() {
    // Only the DllOverrides subkey is removed; the copy's AppDefaults key itself remains.
    RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
    DeleteFileA(path_.c_str());
}

ProgramWithRenderer::ProgramWithRenderer(const std::string& copyName, const std::string& renderer) {
    path_ = ScratchFolder() + "\\" + copyName;
    CopyFileA(LumoraExe().c_str(), path_.c_str(), FALSE);
    key_ = "Software\\Wine\\AppDefaults\\" + copyName;
    // The size includes the terminating NUL.
    RegSetKeyValueA(HKEY_CURRENT_USER, (key_ + "\\Direct3D").c_str(), "renderer", REG_SZ, renderer.c_str(),
                    DWORD(renderer.size() + 1));
}

ProgramWithRenderer::~ProgramWithRenderer() {
    // Here the whole per-program key goes, with its Direct3D subkey.
    RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
    DeleteFileA(path_.c_str());
}

void ResetSettings() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvanta\\Lumora"); }

// A value larger than a DWORD fails with ERROR_MORE_DATA, and one of another type is refused by
// the type check, so both answer false.
bool ReadSettingNumber(const std::string& name, DWORD* value) {
    DWORD size = sizeof(DWORD), type = 0;
    return RegGetValueA(HKEY_LOCAL_MACHINE, kSettingsKey, name.c_str(), RRF_RT_ANY, &type, value, &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD;
}

std::string ReadSettingText(const std::string& name) {
    // Fails, answering "", for missing values and for values over 1024 bytes.
    char buf[1024] = {};
    DWORD size = sizeof buf, type = 0;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kSettingsKey, name.c_str(), RRF_RT_ANY, &type, buf, &size) != ERROR_SUCCESS)
        return "";
    return buf;
}

void WriteSettingNumber(const std::string& name, DWORD value) {
    // RegSetKeyValueA creates the key when it is missing.
    RegSetKeyValueA(HKEY_LOCAL_MACHINE, kSettingsKey, name.c_str(), REG_DWORD, &value, sizeof value);
}

// Counts values, not subkeys; 0 when the key does not exist.
int CountSettings() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD count = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return int(count);
}

ScreenShot::ScreenShot(const RECT& area) : area_(area) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    // An empty or inverted area leaves no pixels, so any later At throws std::out_of_range.
    if (w <= 0 || h <= 0) return;
    pixels_.resize(size_t(w) * h);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height gives a top-down section, so row 0 in pixels_ is the area's top row.
    bi.bmiHeader.biHeight = -h;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, screen, area.left, area.top, SRCCOPY);
    // GDI may batch the blit; flushing makes sure the bits are written before they are copied.
    GdiFlush();
    std::memcpy(pixels_.data(), bits, pixels_.size() * 4);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

COLORREF ScreenShot::At(int x, int y) const {
    const int w = area_.right - area_.left;
    // At throws std::out_of_range for points outside the area. For an area starting at (10, 20)
    // and 100 pixels wide, At(15, 22) reads index 2 * 100 + 5 = 205.
    const DWORD p = pixels_.at(size_t(y - area_.top) * w + (x - area_.left));
    // The 32-bit section stores blue, green, red and a spare byte, so red is bits 16 to 23 of the
    // DWORD; RGB reorders the channels into a COLORREF.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

RECT ClientRectOnScreen(HWND wnd) {
    RECT r;
    GetClientRect(wnd, &r);
    // Two points: the rectangle's top-left and bottom-right corners.
    MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

COLORREF ShownAt(HWND wnd, int w, int h, double fx, double fy) {
    const RECT client = ClientRectOnScreen(wnd);
    const double cw = client.right - client.left, ch = client.bottom - client.top;
    // The picture is fitted and centred. A 400 x 200 client with a 200 x 150 picture gives scale
    // min(2, 1.333) = 1.333, a width of 266.7 and a left margin of 66.7.
    const double scale = std::min(cw / w, ch / h);
    const double left = client.left + (cw - w * scale) / 2, top = client.top + (ch - h * scale) / 2;
    const int x = int(left + fx * w * scale), y = int(top + fy * h * scale);
    // The other process paints on its own time and the X screen lags behind
    // it: read until the pixel shows a painted picture (not the button face
    // or black) and holds still.
    COLORREF last = CLR_INVALID;
    // Up to 100 reads 50 ms apart, about 5 s; without a settled painted colour the last one read
    // is answered.
    for (int i = 0; i < 100; ++i) {
        ScreenShot shot(RECT{x, y, x + 1, y + 1});
        const COLORREF c = shot.At(x, y);
        if (c == last && c != GetSysColor(COLOR_BTNFACE) && c != RGB(0, 0, 0)) return c;
        last = c;
        Sleep(50);
    }
    return last;
}

std::string BmpBytes(int w, int h, COLORREF (*pixel)(int x, int y)) {
    // Rows are padded to 4 bytes: w = 3 gives 9 bytes, rounded to 12.
    const int rowBytes = (w * 3 + 3) & ~3;
    // 54 bytes of headers: a 14-byte file header and a 40-byte BITMAPINFOHEADER, with compression
    // left at zero.
    std::string out(54 + size_t(rowBytes) * h, '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    // A positive height marks the rows as stored bottom-up.
    put32(22, uint32_t(h));
    out[26] = 1;
    out[28] = 24;
    put32(34, uint32_t(rowBytes * h));
    for (int row = 0; row < h; ++row) {  // bottom-up
        char* p = &out[54 + size_t(row) * rowBytes];
        for (int x = 0; x < w; ++x) {
            const COLORREF c = pixel(x, h - 1 - row);
            // BMP pixels are stored blue, green, red.
            p[3 * x] = char(GetBValue(c));
            p[3 * x + 1] = char(GetGValue(c));
            p[3 * x + 2] = char(GetRValue(c));
        }
    }
    return out;
}

namespace {

// The clipboard may be held by another process for a moment.
bool OpenClipboardSoon() {
    // On success the clipboard is left open and the caller must call CloseClipboard.
    return WaitUntil([] { return OpenClipboard(nullptr) != FALSE; }, 3000);
}

}  // namespace

std::string ClipboardDib(DWORD timeoutMs) {
    std::string bytes;
    WaitUntil(
        [&] {
            // The format is checked before opening, so the clipboard is not held while nothing is
            // there; it is closed again on every poll that opened it.
            if (!IsClipboardFormatAvailable(CF_DIB) || !OpenClipboardSoon()) return false;
            if (HANDLE h = GetClipboardData(CF_DIB)) {
                if (const void* p = GlobalLock(h)) {
                    // GlobalSize can exceed the block's contents, so the bytes may carry trailing
                    // padding.
                    bytes.assign(static_cast<const char*>(p), GlobalSize(h));
                    GlobalUnlock(h);
                }
            }
            CloseClipboard();
            return !bytes.empty();
        },
        timeoutMs);
    return bytes;
}

void PutTextOnClipboard(const std::string& text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
    GlobalUnlock(h);
    if (!OpenClipboardSoon()) {
        GlobalFree(h);
        return;
    }
    EmptyClipboard();
    // After SetClipboardData succeeds the system owns h; it is freed here only when handing it
    // over fails or the clipboard cannot be opened.
    if (!SetClipboardData(CF_TEXT, h)) GlobalFree(h);
    CloseClipboard();
}

std::string ClipboardText() {
    std::string text;
    // No wait for content: "" when the clipboard cannot be opened within 3 s or holds no CF_TEXT.
    if (!OpenClipboardSoon()) return text;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        if (const char* p = static_cast<const char*>(GlobalLock(h))) {
            text = p;
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return text;
}

}  // namespace e2e

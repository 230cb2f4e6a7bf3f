// A small TWAIN data source for the scanner tests: installed into the Wine
// prefix where the data source manager looks for sources, it answers the
// identity, capability, user-interface, event, image-information and native
// transfer operations, and transfers known pictures.
//
// Its user interface is a window "Lumora Test Scanner" with the buttons
// "Scan" (the pictures are ready) and "Close" (the source asks to be closed).
// What it does is set by the environment of the program that loads it:
//   LUMORA_TEST_SOURCE_LOG     file that gets one line per operation
//   LUMORA_TEST_SOURCE_IMAGES  pictures per acquisition (default 1)
//   LUMORA_TEST_SOURCE_MODE    ok (default); cancel: each transfer is
//                              cancelled; fail: everything after opening
//                              fails; noinfo: the image information fails;
//                              zero: transfers a null handle; damaged: a
//                              picture with an impossible depth; huge: a
//                              header far larger than its block; badevents:
//                              event processing fails.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/Twain.h"

using namespace lumora::twain;

namespace {

// Size of every transferred picture; both the image information and MakePicture use it.
constexpr int kWidth = 40, kHeight = 30;
// Control IDs of the two buttons; WindowProc tells them apart by LOWORD(wParam) of WM_COMMAND.
constexpr int kScanButton = 101, kCloseButton = 102;

// One state shared by DllMain, the window procedure and every operation. pending is the number of
// pictures left in the current acquisition. transferred counts pictures handed out since loading
// and is never reset, so it picks each picture's colours. condition is what the next status query
// reports.
struct SourceState {
    HINSTANCE module = nullptr;
    TW_IDENTITY self = {};
    HWND parent = nullptr;
    HWND window = nullptr;
    int pending = 0;
    int transferred = 0;
    TW_UINT16 condition = TWCC_SUCCESS;
    UINT readyMessage = 0, closeMessage = 0;
};

// Function-local static: constructed on its first call, which DllMain makes on attach.
SourceState& State() {
    static SourceState state;
    return state;
}

// The variable is read on each call, so a test may change the mode between operations. An unset,
// empty or too long value gives "". When the value needs more than 512 bytes,
// GetEnvironmentVariableA returns the size needed, which is at least sizeof value.
std::string Env(const char* name) {
    char value[512] = {};
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? value : "";
}

std::string Mode() {
    const std::string m = Env("LUMORA_TEST_SOURCE_MODE");
    return m.empty() ? "ok" : m;
}

// Opens, appends and closes on every call, so each line is on disk when Log returns. Nothing is
// logged when the variable is unset, and a file that cannot be opened is ignored.
void Log(const char* text) {
    const std::string path = Env("LUMORA_TEST_SOURCE_LOG");
    if (path.empty()) return;
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\n", text);
        std::fclose(f);
    }
}

// Clears the whole identity first, so Id is left 0 for the caller to restore.
void FillIdentity(TW_IDENTITY& id) {
    id = {};
    id.Version.MajorNum = 1;
    id.Version.Language = TWLG_USA;
    id.Version.Country = TWCY_USA;
    std::strcpy(id.Version.Info, "1.0");
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 9;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(id.Manufacturer, "Lumora Tests");
    std::strcpy(id.ProductFamily, "Test");
    std::strcpy(id.ProductName, "Lumora Test Scanner");
}

// The colour of pixel (x, y), y from the top, of the n-th picture: the
// tests compute the same.
COLORREF PictureColor(int n, int x, int y) {
    // Red follows x and the picture number, wrapping at 256. Green follows y. Blue is 200 in the
    // top-right and bottom-left quadrants and 40 elsewhere. Example: n=1, x=25, y=5 gives red
    // (150+50)&255 = 200, green 40, and blue 200, since x<20 is false and y<15 is true.
    return RGB((x * 6 + n * 50) & 0xFF, (y * 8) & 0xFF, (x < kWidth / 2) != (y < kHeight / 2) ? 200 : 40);
}

// Builds a packed DIB in movable global memory: the header, then the pixel rows, with no colour
// table. GHND zero-fills the block, so any padding bytes are 0. The caller receives the handle;
// null is returned when allocation fails.
HANDLE MakePicture(int n) {
    // Rows are padded to 4 bytes: 40*3 = 120 is already a multiple, so rowBytes is 120 and the
    // pixels take 3600 bytes.
    const int rowBytes = (kWidth * 3 + 3) & ~3;
    HGLOBAL mem = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + size_t(rowBytes) * kHeight);
    if (!mem) return nullptr;
    auto* p = static_cast<BYTE*>(GlobalLock(mem));
    auto* bih = reinterpret_cast<BITMAPINFOHEADER*>(p);
    bih->biSize = sizeof(BITMAPINFOHEADER);
    bih->biWidth = kWidth;
    bih->biHeight = kHeight;
    bih->biPlanes = 1;
    bih->biBitCount = 24;
    bih->biCompression = BI_RGB;
    bih->biSizeImage = DWORD(rowBytes) * kHeight;
    const std::string mode = Mode();
    // These modes corrupt only the header after the size is fixed. The huge header therefore
    // claims 100000x100000 pixels while the block still holds 3600 bytes of them.
    if (mode == "damaged") bih->biBitCount = 13;
    if (mode == "huge") bih->biWidth = bih->biHeight = 100000;
    BYTE* bits = p + sizeof(BITMAPINFOHEADER);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const COLORREF c = PictureColor(n, x, y);
            // A positive biHeight means bottom-up rows, so top row y=0 is written at offset
            // 29*120.
            BYTE* px = bits + size_t(kHeight - 1 - y) * rowBytes + x * 3;  // bottom-up rows
            // DIB pixels are stored blue, green, red.
            px[0] = GetBValue(c);
            px[1] = GetGValue(c);
            px[2] = GetRValue(c);
        }
    GlobalUnlock(mem);
    return mem;
}

// The buttons only post the registered messages to the application's window. The application hands
// them back through DAT_EVENT, where Control turns them into MSG_XFERREADY or MSG_CLOSEDSREQ.
LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    SourceState& s = State();
    if (msg == WM_COMMAND && LOWORD(wParam) == kScanButton) {
        Log("scan pressed");
        PostMessageA(s.parent, s.readyMessage, 0, 0);
        return 0;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == kCloseButton) {
        Log("close pressed");
        PostMessageA(s.parent, s.closeMessage, 0, 0);
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// Runs on every enable; a repeated RegisterClassA fails because the class exists, and the windows
// use that existing class. The window is shown whatever ShowUI says.
void ShowUserInterface(HWND parent) {
    SourceState& s = State();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = s.module;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = "LumoraTestScanner";
    RegisterClassA(&wc);
    s.window = CreateWindowExA(0, wc.lpszClassName, "Lumora Test Scanner", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40,
                               220, 90, parent, nullptr, s.module, nullptr);
    CreateWindowExA(0, "BUTTON", "Scan", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 90, 30, s.window,
                    reinterpret_cast<HMENU>(INT_PTR(kScanButton)), s.module, nullptr);
    CreateWindowExA(0, "BUTTON", "Close", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 110, 10, 90, 30, s.window,
                    reinterpret_cast<HMENU>(INT_PTR(kCloseButton)), s.module, nullptr);
}

// Keeps the condition for the next status query and returns failure.
TW_UINT16 Fail(TW_UINT16 condition) {
    State().condition = condition;
    return TWRC_FAILURE;
}

// Identity and status are answered before the mode check, so even "fail" mode can be opened,
// closed and asked why it failed.
TW_UINT16 Control(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    SourceState& s = State();
    const std::string mode = Mode();
    char line[128];
    if (dat == DAT_IDENTITY) {
        auto* id = static_cast<TW_IDENTITY*>(data);
        if (msg == MSG_GET) {
            const TW_UINT32 keep = id->Id;
            FillIdentity(*id);
            // A nonzero Id from the caller is kept; otherwise the one saved at open is reported.
            id->Id = keep ? keep : s.self.Id;
            return TWRC_SUCCESS;
        }
        if (msg == MSG_OPENDS) {
            // Saves the manager's identity, Id included, for later MSG_GET. pending is cleared so
            // nothing is left from an earlier session.
            s.self = *id;
            s.pending = 0;
            Log("open");
            return TWRC_SUCCESS;
        }
        if (msg == MSG_CLOSEDS) {
            if (s.window) DestroyWindow(s.window);
            s.window = nullptr;
            Log("close");
            return TWRC_SUCCESS;
        }
        return Fail(TWCC_BUMMER);
    }
    if (dat == DAT_STATUS && msg == MSG_GET) {
        // The last failure is reported once; the next query answers success.
        static_cast<TW_STATUS*>(data)->ConditionCode = s.condition;
        s.condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (mode == "fail") {
        std::snprintf(line, sizeof line, "refused %u/%u", unsigned(dat), unsigned(msg));
        Log(line);
        return Fail(TWCC_BUMMER);
    }
    switch (dat) {
    case DAT_CAPABILITY: {
        auto* cap = static_cast<TW_CAPABILITY*>(data);
        // Only setting CAP_XFERCOUNT is accepted. Item is cast to short, so -1 logs as -1 rather
        // than 65535.
        if (cap->Cap != CAP_XFERCOUNT || msg != MSG_SET || !cap->hContainer) return Fail(TWCC_BADCAP);
        const auto* v = static_cast<const TW_ONEVALUE*>(GlobalLock(cap->hContainer));
        std::snprintf(line, sizeof line, "xfercount type %u value %d", unsigned(v->ItemType), int(short(v->Item)));
        GlobalUnlock(cap->hContainer);
        Log(line);
        return TWRC_SUCCESS;
    }
    case DAT_USERINTERFACE: {
        auto* ui = static_cast<TW_USERINTERFACE*>(data);
        if (msg == MSG_ENABLEDS) {
            s.parent = static_cast<HWND>(ui->hParent);
            const std::string images = Env("LUMORA_TEST_SOURCE_IMAGES");
            // A non-numeric value gives atoi's 0 pictures.
            s.pending = images.empty() ? 1 : std::atoi(images.c_str());
            std::snprintf(line, sizeof line, "enable show %u", unsigned(ui->ShowUI));
            Log(line);
            ShowUserInterface(s.parent);
            return TWRC_SUCCESS;
        }
        if (msg == MSG_DISABLEDS) {
            if (s.window) DestroyWindow(s.window);
            s.window = nullptr;
            Log("disable");
            return TWRC_SUCCESS;
        }
        return Fail(TWCC_BUMMER);
    }
    case DAT_EVENT: {
        if (msg != MSG_PROCESSEVENT) return Fail(TWCC_BUMMER);
        if (mode == "badevents") return Fail(TWCC_BUMMER);
        auto* event = static_cast<TW_EVENT*>(data);
        const MSG* m = static_cast<const MSG*>(event->pEvent);
        // MSG_NULL unless the message is one of ours. Other messages return TWRC_NOTDSEVENT, so
        // the application dispatches them itself.
        event->TWMessage = MSG_NULL;
        if (m && m->message == s.readyMessage) {
            event->TWMessage = MSG_XFERREADY;
            return TWRC_DSEVENT;
        }
        if (m && m->message == s.closeMessage) {
            event->TWMessage = MSG_CLOSEDSREQ;
            return TWRC_DSEVENT;
        }
        return TWRC_NOTDSEVENT;
    }
    case DAT_PENDINGXFERS: {
        auto* pending = static_cast<TW_PENDINGXFERS*>(data);
        if (msg == MSG_ENDXFER) {
            // pending never drops below 0, and Count tells the application how many remain.
            // Example: with IMAGES=2, the first end leaves 1 and the second leaves 0, which ends
            // the transfers.
            if (s.pending > 0) --s.pending;
            pending->Count = TW_UINT16(s.pending);
            std::snprintf(line, sizeof line, "endxfer left %d", s.pending);
            Log(line);
            return TWRC_SUCCESS;
        }
        if (msg == MSG_RESET) {
            // Reset drops every remaining picture at once.
            s.pending = 0;
            pending->Count = 0;
            Log("reset");
            return TWRC_SUCCESS;
        }
        return Fail(TWCC_BUMMER);
    }
    }
    return Fail(TWCC_BUMMER);
}

TW_UINT16 ImageGroup(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    SourceState& s = State();
    const std::string mode = Mode();
    // "fail" mode refuses the image group too, though without a log line.
    if (mode == "fail") return Fail(TWCC_BUMMER);
    if (dat == DAT_IMAGEINFO && msg == MSG_GET) {
        if (mode == "noinfo") {
            Log("imageinfo refused");
            return Fail(TWCC_SEQERROR);
        }
        auto* info = static_cast<TW_IMAGEINFO*>(data);
        *info = {};
        // Whole-number resolution of 100; the fraction stays 0 from the zeroing above.
        info->XResolution.Whole = info->YResolution.Whole = 100;
        info->ImageWidth = kWidth;
        info->ImageLength = kHeight;
        info->SamplesPerPixel = 3;
        info->BitsPerSample[0] = info->BitsPerSample[1] = info->BitsPerSample[2] = 8;
        info->BitsPerPixel = 24;
        info->PixelType = 2;  // RGB
        Log("imageinfo");
        return TWRC_SUCCESS;
    }
    if (dat == DAT_IMAGENATIVEXFER && msg == MSG_GET) {
        auto* handle = static_cast<HANDLE*>(data);
        // A cancelled transfer leaves transferred unchanged, so the next picture keeps its
        // colours.
        if (mode == "cancel") {
            *handle = nullptr;
            Log("transfer cancelled");
            return TWRC_CANCEL;
        }
        *handle = mode == "zero" ? nullptr : MakePicture(s.transferred);
        ++s.transferred;
        Log("transfer done");
        return TWRC_XFERDONE;
    }
    return Fail(TWCC_BUMMER);
}

}  // namespace

extern "C" __declspec(dllexport) TW_UINT16 WINAPI
    DS_Entry(TW_IDENTITY*, TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    // Null data is refused for every operation before dispatch; the identity pointer is never
    // read.
    if (!data) return Fail(TWCC_BUMMER);
    if (group == DG_CONTROL) return Control(dat, msg, data);
    if (group == DG_IMAGE) return ImageGroup(dat, msg, data);
    return Fail(TWCC_BUMMER);
}

// RegisterWindowMessageA returns the same number for the same string in every process. The window
// procedure and DAT_EVENT processing therefore agree, and the numbers exist before any operation.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        SourceState& s = State();
        s.module = module;
        s.readyMessage = RegisterWindowMessageA("LumoraTestScannerReady");
        s.closeMessage = RegisterWindowMessageA("LumoraTestScannerClose");
    }
    return TRUE;
}

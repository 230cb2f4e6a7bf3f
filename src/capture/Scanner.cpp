#include "capture/Scanner.h"

#include <shlwapi.h>

#include <cstdio>
#include <cstring>

#include "app/AppState.h"
#include "app/CommandSeams.h"
#include "app/ScopedWin.h"
#include "app/Startup.h"
#include "app/WindowSizing.h"
#include "capture/Twain.h"
#include "document/UndoHistory.h"

namespace lumora {

namespace {

using namespace twain;

// The manager, the application's and the source's identities, and where the
// source stands. Touched only on the user-interface thread.
struct ScannerState {
    HMODULE library = nullptr;
    DSMENTRYPROC entry = nullptr;
    bool managerOpen = false;
    bool sourceSelected = false;
    bool sourceOpen = false;
    bool sourceEnabled = false;
    TW_IDENTITY application = {};
    TW_IDENTITY source = {};
    HWND parent = nullptr;
    TW_UINT16 lastResult = TWRC_SUCCESS;
    TW_STATUS status = {};
    // Calls into the manager under way: its own dialogs (Select Source)
    // run their message loops inside such a call.
    int callsUnderWay = 0;
};

ScannerState& Scanner() {
    static ScannerState state;
    return state;
}

// Every call to the manager goes through here: the return code is kept, and
// after anything but success the status is read back. True only for success.
bool CallManager(TW_IDENTITY* dest, TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    ScannerState& s = Scanner();
    if (!s.entry) {
        s.lastResult = TWRC_FAILURE;
        return false;
    }
    DSMENTRYPROC entry = s.entry;
    ++s.callsUnderWay;
    s.lastResult = entry(&s.application, dest, group, dat, msg, data);
    if (s.lastResult != TWRC_SUCCESS) {
        s.status = {};
        entry(&s.application, dest, DG_CONTROL, DAT_STATUS, MSG_GET, &s.status);
    }
    --s.callsUnderWay;
    return s.lastResult == TWRC_SUCCESS;
}

void CopyText(TW_STR32& to, const char* text) {
    std::memset(to, 0, sizeof to);
    std::strncpy(to, text, sizeof to - 1);
}

void FillApplicationIdentity(TW_IDENTITY& id) {
    id = {};
    id.Id = 0;
    id.Version.MajorNum = 1;
    id.Version.MinorNum = 0;
    id.Version.Language = TWLG_USA;
    id.Version.Country = TWCY_USA;
    CopyText(id.Version.Info, "3.5");
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 9;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyText(id.Manufacturer, "Corva");
    CopyText(id.ProductFamily, "Generic");
    CopyText(id.ProductName, "Lumora");
}

void AskForDefaultSource() {
    ScannerState& s = Scanner();
    if (CallManager(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &s.source)) s.sourceSelected = true;
}

// The source's close request, and shutdown: disable it, then close it.
void DisableAndCloseSource() {
    ScannerState& s = Scanner();
    if (s.sourceEnabled) {
        TW_USERINTERFACE ui = {};
        ui.hParent = s.parent;
        if (CallManager(&s.source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui)) s.sourceEnabled = false;
    }
    if (s.sourceOpen && CallManager(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &s.source)) s.sourceOpen = false;
}

// A one-value capability container in global memory, as the source expects.
HGLOBAL OneValue(TW_UINT16 type, TW_UINT32 item) {
    HGLOBAL container = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    if (!container) return nullptr;
    ScopedGlobalLock lock(container);
    if (auto* v = static_cast<TW_ONEVALUE*>(lock.Get())) {
        v->ItemType = type;
        v->Item = item;
    }
    return container;
}

bool SetTransferCount(TW_UINT16 type, TW_UINT32 count) {
    ScannerState& s = Scanner();
    TW_CAPABILITY cap = {CAP_XFERCOUNT, TWON_ONEVALUE, OneValue(type, count)};
    if (!cap.hContainer) return false;
    const bool ok = CallManager(&s.source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    GlobalFree(cap.hContainer);
    return ok;
}

// One picture per acquisition; a source that answers "check status" gets
// its own current count back.
bool AskForOneImage() {
    ScannerState& s = Scanner();
    if (SetTransferCount(TWTY_INT16, 1)) return true;
    if (s.lastResult != TWRC_CHECKSTATUS) return false;
    TW_CAPABILITY cap = {CAP_XFERCOUNT, TWON_DONTCARE16, nullptr};
    if (!CallManager(&s.source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap) || !cap.hContainer) return false;
    TW_UINT32 current = 0;
    bool read = false;
    {
        ScopedGlobalLock lock(cap.hContainer);
        if (auto* v = static_cast<const TW_ONEVALUE*>(lock.Get())) {
            current = v->Item;
            read = true;
        }
    }
    GlobalFree(cap.hContainer);
    return read && SetTransferCount(TWTY_UINT16, current);
}

void ResetPendingTransfers() {
    ScannerState& s = Scanner();
    TW_PENDINGXFERS pending = {};
    CallManager(&s.source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
}

const char* const kAcquiredNames[] = {"Lumora DC %i.bmp", "Lumora DC %i.jpg", "Lumora DC %i.png"};
const unsigned long kAcquiredFormats[] = {1, 3, 4};

// The transferred picture becomes the current image, named (and saved)
// like a screen capture. A block the image object cannot read is refused
// and the current picture stays.
void DeliverImage(AppState& app, HANDLE dib) {
    if (!dib) return;
    Image acquired;
    if (!acquired.CreateFromHANDLE(dib)) {
        MessageBoxA(app.mainWindow, "Error: The scanner sent an image that cannot be read.", kErrorCaption,
                    MB_OK | MB_ICONERROR);
        return;
    }
    char path[kPathChars] = {};
    unsigned long formatId = 0;
    const bool autoSave = app.settings.autoSaveScreenShots == 1 &&
                          AcquiredImagePath(app.settings.screenShotPath, app.settings.autoSaveType, path, &formatId);
    if (ImageExists(app)) app.currentImage.Destroy();
    app.currentImage.Adopt(acquired);
    if (autoSave) {
        SetDocument(app, path);
    } else {
        std::strcpy(app.documentTitle, "Untitled");
        app.documentPath[0] = '\0';
    }
    RefreshView(app);
    ClearHistory(app.history);
    app.startupPictureShown = false;
    // The title is built again now that the picture is a document.
    BuildWindowTitle(app);
    SetWindowTextA(app.mainWindow, app.windowTitle);
    if (autoSave) app.currentImage.Save(path, formatId);
    if (app.settings.autoCenter == 1) CenterWindowOver(GetDesktopWindow(), app.mainWindow);
}

// Takes the source's pictures one after the other while it has more.
void TransferImages(AppState& app) {
    ScannerState& s = Scanner();
    for (;;) {
        TW_IMAGEINFO info = {};
        if (!CallManager(&s.source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info)) {
            // Without the picture's description there is nothing to take.
            ResetPendingTransfers();
            return;
        }
        HANDLE dib = nullptr;
        CallManager(&s.source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
        const TW_UINT16 result = s.lastResult;
        if (result == TWRC_FAILURE) {
            if (dib) GlobalFree(dib);
            ResetPendingTransfers();
            return;
        }
        if (result == TWRC_XFERDONE) DeliverImage(app, dib);
        if (dib) GlobalFree(dib);
        TW_PENDINGXFERS pending = {};
        // A count of 0xFFFF stands for "more, number unknown".
        if (!CallManager(&s.source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) || pending.Count == 0) return;
    }
}

}  // namespace

bool AcquiredImagePath(const char* screenShotPath, long autoSaveType, char (&path)[260], unsigned long* formatId) {
    if (autoSaveType < 0 || autoSaveType > 2) return false;
    char folder[kPathChars] = {};
    std::strncpy(folder, screenShotPath, kPathChars - 1);
    if (char* slash = std::strrchr(folder, '\\')) slash[1] = '\0';
    for (int n = 0; n < 1000000; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, kAcquiredNames[autoSaveType], n);
        if (std::strlen(folder) + std::strlen(name) >= sizeof path) return false;
        std::snprintf(path, sizeof path, "%s%s", folder, name);
        if (!PathFileExistsA(path)) {
            *formatId = kAcquiredFormats[autoSaveType];
            return true;
        }
    }
    return false;
}

void InitScanner(AppState& app) {
    ScannerState& s = Scanner();
    s.managerOpen = s.sourceSelected = s.sourceOpen = s.sourceEnabled = false;
    if (!IsWindow(app.mainWindow)) return;
    s.library = LoadLibraryA("TWAIN_32.DLL");
    if (s.library) {
        s.entry =
            reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void*>(GetProcAddress(s.library, MAKEINTRESOURCEA(1))));
        if (!s.entry) {
            FreeLibrary(s.library);
            s.library = nullptr;
        }
    }
    if (!s.entry) return;
    FillApplicationIdentity(s.application);
    s.parent = app.mainWindow;
    HWND parent = app.mainWindow;
    s.managerOpen = CallManager(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent);
}

bool ScannerProcessMessage(MSG& msg) {
    ScannerState& s = Scanner();
    if (!s.sourceEnabled) return false;
    TW_EVENT event = {&msg, MSG_NULL};
    CallManager(&s.source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    // Only the source's own events are taken from the loop: a source that
    // fails here must not swallow the program's messages.
    if (s.lastResult != TWRC_DSEVENT) return false;
    switch (event.TWMessage) {
    case MSG_XFERREADY: TransferImages(App()); break;
    case MSG_CLOSEDSREQ: DisableAndCloseSource(); break;
    }
    return true;
}

void ShutdownScanner() {
    ScannerState& s = Scanner();
    if (!s.library) return;
    // Closed from inside a call to the manager (a close that reached the
    // window through the loop of the manager's own dialog): the manager and
    // its library stay as they are, for the call under way returns into
    // them; the process ends soon after.
    if (s.callsUnderWay > 0) return;
    if (s.managerOpen) {
        DisableAndCloseSource();
        HWND parent = s.parent;
        if (CallManager(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent)) s.managerOpen = false;
    }
    FreeLibrary(s.library);
    s.library = nullptr;
    s.entry = nullptr;
    s.managerOpen = s.sourceSelected = s.sourceOpen = s.sourceEnabled = false;
}

bool ScannerLibraryPresent() { return Scanner().entry != nullptr; }

void SelectScannerSource(AppState&) {
    ScannerState& s = Scanner();
    // The open source keeps its identity until it is closed.
    if (s.sourceOpen) return;
    s.source = {};
    if (!s.sourceSelected) AskForDefaultSource();
    if (CallManager(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &s.source)) s.sourceSelected = true;
}

void AcquireScannerImage(AppState& app) {
    ScannerState& s = Scanner();
    // An enabled source is already showing its user interface.
    if (s.sourceEnabled) return;
    if (!s.sourceOpen) {
        if (s.managerOpen) {
            if (!s.sourceSelected) AskForDefaultSource();
            s.sourceOpen = CallManager(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &s.source);
        }
        if (!s.sourceOpen) return;
    }
    if (!AskForOneImage()) return;
    TW_USERINTERFACE ui = {};
    ui.ShowUI = TRUE;
    ui.ModalUI = FALSE;
    ui.hParent = app.mainWindow;
    s.sourceEnabled = CallManager(&s.source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
}

void AcquireFromDevice(AppState& app) {
    SelectScannerSource(app);
    if (Scanner().sourceSelected) AcquireScannerImage(app);
}

}  // namespace lumora

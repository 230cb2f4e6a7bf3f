// A window hook the print tests place on Lumora's user-interface thread. When
// the "Printing..." dialog initialises, it holds the thread there, before the
// job is started, until the test has pressed the dialog's Cancel: the press
// then waits in the queue for the first moment the printing system asks
// whether to go on. Two named events tie it to the test: "held" is set while
// the thread waits, "release" lets it go on.
#include <windows.h>

#include <cstring>

namespace {

constexpr char kHeld[] = "LumoraTestPrintHeld";
constexpr char kRelease[] = "LumoraTestPrintRelease";
constexpr DWORD kLongestHold = 30000;

bool IsPrintingDialog(HWND wnd) {
    char caption[64] = {};
    GetWindowTextA(wnd, caption, sizeof caption);
    return std::strcmp(caption, "Printing...") == 0;
}

void HoldUntilReleased() {
    HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, kHeld);
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, kRelease);
    if (held && release) {
        SetEvent(held);
        WaitForSingleObject(release, kLongestHold);
    }
    if (held) CloseHandle(held);
    if (release) CloseHandle(release);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK PrintHoldProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (call->message == WM_INITDIALOG && IsPrintingDialog(call->hwnd)) HoldUntilReleased();
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

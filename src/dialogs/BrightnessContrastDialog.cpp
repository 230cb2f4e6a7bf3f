/*
 * Runs the brightness, contrast and gamma dialog with three trackbars and a preview box.
 * ToneChoiceOf turns the trackbar positions into signed offsets and a gamma factor. The preview is
 * rebuilt only when a trackbar interaction ends, from a fresh copy of the current picture. OK
 * applies the same choice to the current picture behind an undo step. g_preview and
 * g_previewAdjusted are reset both when the dialog opens and on every way of closing it.
 */
#include "dialogs/BrightnessContrastDialog.h"

#include "app/AppState.h"
#include "app/WindowSizing.h"
#include "dialogs/ParameterDialog.h"
#include "display/Presenter.h"
#include "document/UndoHistory.h"
#include "resources/resource.h"

namespace lumora {

namespace {

// What the preview box shows: the current picture until a trackbar has
// been moved, then the adjusted copy. Emptied when the dialog closes.
Image g_preview;
// Set only by OnTrackbarEnd; OnDrawItem uses it to choose between g_preview and
// App().currentImage.
bool g_previewAdjusted = false;

ToneChoice ReadChoice(HWND dialog) {
    return ToneChoiceOf(TrackbarPosition(dialog, IDC_BRIGHTNESS_TRACKBAR),
                        TrackbarPosition(dialog, IDC_CONTRAST_TRACKBAR), TrackbarPosition(dialog, IDC_GAMMA_TRACKBAR));
}

BOOL OnInitDialog(HWND dialog) {
    SetupTrackbar(dialog, IDC_BRIGHTNESS_TRACKBAR, 0, kBrightnessMax, kBrightnessStart);
    SetupTrackbar(dialog, IDC_CONTRAST_TRACKBAR, 0, kContrastMax, kContrastStart);
    SetupTrackbar(dialog, IDC_GAMMA_TRACKBAR, kGammaMin, kGammaMax, kGammaStart);
    g_preview.Destroy();
    g_previewAdjusted = false;
    return TRUE;
}

void OnTrackbarEnd(HWND dialog) {
    // Copies the current picture on every call, so the preview shows the present trackbar values
    // applied once, never stacked on an earlier preview.
    g_preview = App().currentImage;
    ApplyTone(g_preview, ReadChoice(dialog));
    g_previewAdjusted = true;
    RepaintPreviewBox(dialog);
}

void OnDrawItem(const DRAWITEMSTRUCT& item) {
    if (item.CtlID != IDC_DIALOG_PREVIEW) return;
    DrawPreviewBox(item, g_previewAdjusted ? g_preview : App().currentImage);
}

void Close(HWND dialog) {
    g_preview.Destroy();
    g_previewAdjusted = false;
    EndParameterDialog(App(), dialog);
}

void OnOk(HWND dialog) {
    AppState& app = App();
    // Reads the trackbars again instead of reusing the preview, so OK also works when nothing was
    // moved. The starting positions 255, 100 and 10 give brightness 0, contrast 0 and gamma 1.0.
    AdjustCurrentPicture(app, ReadChoice(dialog));
    EnableWindow(app.mainWindow, TRUE);
    // The adjusted picture is on the screen a moment before the window
    // takes its new title and size.
    Sleep(200);
    RefreshView(app);
    Close(dialog);
}

INT_PTR CALLBACK BrightnessContrastDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_HSCROLL:
        if (EndsTrackbarInteraction(wParam)) OnTrackbarEnd(dialog);
        return TRUE;
    case WM_DRAWITEM: OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOk(dialog); return TRUE;
        case IDCANCEL: Close(dialog); return TRUE;
        }
        return FALSE;
    case WM_CLOSE: Close(dialog); return TRUE;
    }
    return FALSE;
}

}  // namespace

ToneChoice ToneChoiceOf(int brightnessPosition, int contrastPosition, int gammaPosition) {
    // Example: positions 300, 80 and 15 give brightness 45, contrast -20 and gamma 1.5. The gamma
    // positions 1..50 map to 0.1..5.0.
    return ToneChoice{LONG(brightnessPosition - kBrightnessStart), LONG(contrastPosition - kContrastStart),
                      float(gammaPosition * 0.1)};
}

void ApplyTone(Image& picture, const ToneChoice& choice) {
    // Gamma runs first, so brightness and contrast act on gamma-corrected values. The preview and
    // OK share this function, so both apply the same steps.
    picture.Gamma(choice.gamma);
    picture.Light(choice.brightness, choice.contrast);
}

void AdjustCurrentPicture(AppState& app, const ToneChoice& choice) {
    // If no undo step can be pushed, the picture is left untouched and nothing is redrawn.
    if (!PushUndo(app)) return;
    ApplyTone(app.currentImage, choice);
    // The display surface is released and rebuilt from the changed picture. The whole window is
    // then invalidated so it repaints from the new surface.
    ReleaseDisplaySurface();
    RebuildDisplaySurface(app.mainWindow, app.currentImage, PresentModeOf(app));
    InvalidateRect(app.mainWindow, nullptr, TRUE);
}

void OpenBrightnessContrastDialog(AppState& app) {
    OpenParameterDialog(app, IDD_BRIGHTNESS_CONTRAST, BrightnessContrastDialogProc);
}

}  // namespace lumora

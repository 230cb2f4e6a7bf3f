// What every parameter dialog shares: the way it opens over the main window
// and the way it ends, and the preview box it draws a picture in.
#pragma once

#include <windows.h>

#include "image/core/Image.h"

namespace lumora {

struct AppState;

// Makes dialog templateId modeless, owned by the main window; disables the
// main window, centres the dialog over it (kept on the screen) and shows it.
// Answers the dialog, or null when it could not be made (the main window is
// then left enabled).
HWND OpenParameterDialog(AppState& app, WORD templateId, DLGPROC procedure);

// Every way out of a dialog: the main window enabled again, the dialog gone.
void EndParameterDialog(AppState& app, HWND dialog);

// The Image Mixer's and Image Combiner's result becomes the current picture
// (pixels and alpha, no selection): an unsaved document named "Untitled"
// with no undo history, shown; the main window shown normally and enabled;
// the dialog gone.
void DeliverNewPicture(AppState& app, HWND dialog, const Image& result);

// The part of a boxWidth x boxHeight box that a picture of its proportions
// fills: the whole width with bands above and below for a relatively wider
// picture, the whole height with bands left and right for a taller one.
RECT PreviewFitRect(LONG boxWidth, LONG boxHeight, const Image& picture);

// Paints an owner-drawn preview box: the box in the dialog's colour, the
// picture scaled into PreviewFitRect. An empty picture leaves the box empty.
void DrawPreviewBox(const DRAWITEMSTRUCT& item, Image& picture);

// Repaints dialog's preview box (control IDC_DIALOG_PREVIEW) now.
void RepaintPreviewBox(HWND dialog);

// The message box of the dialogs' errors: "Lumora Error" with the error
// icon. With no owner it is system-modal.
void ShowDialogError(HWND owner, const char* text);

// A dialog control's text read as a decimal number: its leading digits, 0
// when it starts with none.
int ReadNumber(HWND dialog, int id);

// Sets a trackbar's range and position.
void SetupTrackbar(HWND dialog, int id, int low, int high, int position);
int TrackbarPosition(HWND dialog, int id);
// Whether a WM_HSCROLL ends a trackbar interaction (the notification the
// dialogs act on; the thumb's way there is not followed).
bool EndsTrackbarInteraction(WPARAM wParam);

// A dialog of one trackbar: its value is taken when the thumb is let go and
// shown in a label; OK applies it to the current picture and refreshes the
// view; every opening starts again at `initial`.
struct TrackbarDialog {
    int trackbarId, labelId;
    const char* labelFormat;  // the label's text, with one %i for the value
    int minimum, maximum, initial;
    void (*apply)(AppState& app, int value);
};

// The dialog procedure's work for such a dialog; `value` keeps the value
// between messages.
INT_PTR TrackbarDialogMessage(const TrackbarDialog& d, int& value, HWND dialog, UINT msg, WPARAM wParam);

}  // namespace lumora

// The slide show: its dialog, the full-screen run driven by the slide timer,
// the "Picture n of m" caption, and its two ways of ending.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace lumora {

struct AppState;

enum class SlideShowEnd {
    kShort,  // the last picture of a show that does not repeat was shown
    kFull,   // Escape, or nothing left to show
};

// OK in the dialog: the settings already hold the choices. Saves them, makes
// the window full screen, hides the cursor and three tool windows and shows
// the first picture at once.
void StartSlideShow(AppState& app);
// Back to the windowed view: style, size and place, tool windows, cursor.
// Does nothing when no show runs.
void EndSlideShow(AppState& app, SlideShowEnd how);

// Writes the caption over the picture while a show runs.
void PaintSlideShowCaption(const AppState& app, HDC dc);
std::string SlideShowCaption(int shown, int count);

// An existing folder that holds at least one entry.
bool IsUsableSlideShowFolder(const char* path);

// Shuffles the list with the C library's generator (or the one given):
// for k = 1 .. n-1, element k is swapped with element random() % (k + 1).
void ShufflePictures(std::vector<std::string>& pictures, int (*random)() = nullptr);

// The interval caption: "%i Seconds." when the dialog opens, "%i Seconds"
// after the trackbar was moved.
std::string IntervalCaption(long seconds, bool afterTrack);

// The dialog's procedure (resource 294).
INT_PTR CALLBACK SlideShowDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace lumora

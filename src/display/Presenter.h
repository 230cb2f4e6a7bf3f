// Presents the current picture in the main window through DirectDraw in
// windowed mode. The picture is rendered once into an off-screen display
// surface (at most 2000 x 2000); every repaint only blits that surface to the
// primary surface, fitted to the client area.
#pragma once

#include <windows.h>

#include <vector>

#include "image/core/Image.h"
#include "settings/Settings.h"

namespace lumora {

// Largest side of the display surface; bigger pictures are stored reduced.
constexpr LONG kMaxDisplaySurface = 2000;

enum SelectionShape { kShapeRect = 1, kShapeEllipse = 2 };

// What the program's state asks of the presenter.
struct PresentMode {
    bool slideShow = false;       // a slide show runs: black background, "Display Method" placement
    bool startupPicture = false;  // the start-up picture: stretched over the whole client area
};

// Whether DirectDraw with IDirectDraw4 can be created on this system. Start-up
// asks before the main window exists.
bool CheckDirectDraw();

void InitPresenter(HWND mainWindow);
// Renders the image into a new display surface; the caller has released the
// previous one. Answers the DirectDraw result (0 on success).
HRESULT RebuildDisplaySurface(HWND mainWindow, const Image& image, const PresentMode& mode);
// Renders the image again into the existing surface, erasing any outline.
void RedrawDisplaySurface(const Image& image, const PresentMode& mode);
// Lets go of the display surface. The surface is kept back for the next
// rebuild of the same size, which fills it anew.
void ReleaseDisplaySurface();
// The display surface's pixels of a picture larger than the surface, made
// ahead of time (rows from the top, 4 bytes a pixel: blue, green, red, 0):
// the next rebuild for the picture whose block is `block` copies them instead
// of reducing the picture again. Any rebuild or redraw lets go of them.
void OfferReducedPicture(const BYTE* block, std::vector<BYTE> pixels, LONG width, LONG height);

// The block of pixels the last rebuild copied from an offer, for the next
// picture made ahead to fill (empty when there is none).
std::vector<BYTE> TakeSpentReducedPixels();
// Repaints the main window from the display surface (WM_PAINT with an image).
// Outside a slide show, *displayRect becomes the part of the client area that
// shows the picture.
void PaintPresenter(const Settings& settings, HWND mainWindow, const Image& image, const PresentMode& mode,
                    RECT* displayRect);
// A dashed outline inverted into the display surface; drawn twice it is gone.
void DrawSelectionOutline(LONG left, LONG top, LONG right, LONG bottom, int shape);
// Copies the whole primary surface (the desktop) into image.
bool GrabPrimarySurface(Image& image);
// Copies the display surface (the rendered picture with any selection
// outline) into image.
bool GrabDisplaySurface(Image& image);
// Releases the primary surface and the DirectDraw object, after the display
// surface.
void ShutdownPresenter();

// The last DirectDraw result code.
HRESULT PresenterLastResult();
bool HasDisplaySurface();

// Where the fit rule puts a w x h picture in a cw x ch area, its proportions
// kept.
RECT FitRect(LONG w, LONG h, LONG cw, LONG ch);
// The slide show's "center" placement of a w x h picture in cw x ch.
RECT CenterRect(LONG w, LONG h, LONG cw, LONG ch);

}  // namespace lumora

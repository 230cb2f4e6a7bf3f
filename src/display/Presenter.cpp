#include "display/Presenter.h"

#include <ddraw.h>

#include <algorithm>
#include <cstring>

#include "app/ScopedWin.h"
#include "display/DirectDrawLibrary.h"
#include "image/draw/ReduceInto.h"

namespace lumora {

namespace {

// The presenter's DirectDraw objects, alive from InitPresenter to
// ShutdownPresenter (the display surface and clipper from one rebuild to the
// next release). Declared so that, should they outlive an orderly shutdown,
// they go in the same order: the surfaces kept for reuse, clipper, display
// surface, primary surface, DirectDraw object.
struct PresenterState {
    ComPtr<IDirectDraw4> directDraw;
    ComPtr<IDirectDrawSurface4> primary;
    ComPtr<IDirectDrawSurface4> display;
    ComPtr<IDirectDrawClipper> clipper;
    // The last display surface released, kept for the next rebuild of the
    // same size: a fresh surface of a large picture costs far more to create
    // and fill the first time than to fill again (Next Image through a folder
    // of photographs of one size).
    ComPtr<IDirectDrawSurface4> spareDisplay;
    // The staging surface of the last paint, for the next paint of the same
    // client size.
    ComPtr<IDirectDrawSurface4> staging;
    HRESULT lastResult = DD_OK;
    // Pixels made ahead for the next rebuild (OfferReducedPicture).
    struct Offered {
        const BYTE* block = nullptr;
        std::vector<BYTE> pixels;
        LONG width = 0, height = 0;
    } offered;
    // The block of the last offered pixels, once copied
    // (TakeSpentReducedPixels).
    std::vector<BYTE> spentPixels;
};

PresenterState& State() {
    static PresenterState state;
    return state;
}

// Takes the pixels offered ahead out of the state: they serve one rebuild at
// most.
PresenterState::Offered TakeOffered() {
    PresenterState::Offered taken = std::move(State().offered);
    State().offered = PresenterState::Offered();
    return taken;
}

COLORREF BackgroundColor(const PresentMode& mode) { return mode.slideShow ? RGB(0, 0, 0) : GetSysColor(COLOR_BTNFACE); }

// An off-screen plain surface in the display's own format.
HRESULT CreateOffscreen(LONG width, LONG height, ComPtr<IDirectDrawSurface4>& out) {
    out.Reset();
    PresenterState& s = State();
    if (!s.directDraw) return DDERR_NOTINITIALIZED;
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = DWORD(std::max<LONG>(width, 1));
    desc.dwHeight = DWORD(std::max<LONG>(height, 1));
    return s.directDraw->CreateSurface(&desc, out.Receive(), nullptr);
}

// Answers `kept` in `out` when it is a w x h surface that still holds its
// memory, else a new off-screen surface; `kept` is empty afterwards either
// way (a surface of another size goes before the new one is made).
HRESULT ReuseOrCreateOffscreen(ComPtr<IDirectDrawSurface4>& kept, LONG width, LONG height,
                               ComPtr<IDirectDrawSurface4>& out) {
    if (kept) {
        DDSURFACEDESC2 desc;
        std::memset(&desc, 0, sizeof desc);
        desc.dwSize = sizeof desc;
        if (SUCCEEDED(kept->GetSurfaceDesc(&desc)) && LONG(desc.dwWidth) == std::max<LONG>(width, 1) &&
            LONG(desc.dwHeight) == std::max<LONG>(height, 1) && kept->IsLost() == DD_OK) {
            out = std::move(kept);
            return DD_OK;
        }
        kept.Reset();
    }
    return CreateOffscreen(width, height, out);
}

void FillSurface(IDirectDrawSurface4* surface, const RECT& area, COLORREF color) {
    HDC dc = nullptr;
    if (FAILED(surface->GetDC(&dc))) return;
    ScopedGdiObj<HBRUSH> brush(CreateSolidBrush(color));
    FillRect(dc, &area, brush);
    surface->ReleaseDC(dc);
}

// Blits the whole of `source` into `target` of `dest`, scaling it.
HRESULT BlitWhole(IDirectDrawSurface4* dest, const RECT* target, IDirectDrawSurface4* source) {
    DDBLTFX fx;
    std::memset(&fx, 0, sizeof fx);
    fx.dwSize = sizeof fx;
    RECT t = target ? *target : RECT{};
    return dest->Blt(target ? &t : nullptr, source, nullptr, DDBLT_WAIT, &fx);
}

// Writes an opaque 24-bit picture, reduced to the surface's size, straight
// into the locked surface when the surface holds 24- or 32-bit RGB: one pass
// over the picture. False, with the surface untouched, when it cannot: the
// caller then draws through GDI.
bool ReduceIntoSurface(IDirectDrawSurface4* surface, const Image& image, LONG sw, LONG sh) {
    if (image.GetBpp() != 24 || image.AlphaIsValid() || image.GetTransIndex() != -1 || image.AlphaPaletteIsEnabled() ||
        !image.IsEnabled())
        return false;
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if (FAILED(surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) return false;
    const DDPIXELFORMAT& pf = desc.ddpfPixelFormat;
    const DWORD depth = pf.dwRGBBitCount;
    const bool usable =
        (pf.dwFlags & DDPF_RGB) && (depth == 24 || depth == 32) && pf.dwRBitMask == 0xFF0000 &&
        pf.dwGBitMask == 0xFF00 && pf.dwBBitMask == 0xFF && desc.lpSurface && LONG(desc.dwWidth) == sw &&
        LONG(desc.dwHeight) == sh &&
        ReduceInto(image, static_cast<BYTE*>(desc.lpSurface), desc.lPitch, DWORD(sw), DWORD(sh), int(depth / 8));
    surface->Unlock(nullptr);
    return usable;
}

// Copies pixels made ahead for this very picture into the locked surface when
// it holds 32-bit RGB of their size.
bool CopyOfferedIntoSurface(IDirectDrawSurface4* surface, const std::vector<BYTE>& pixels, LONG sw, LONG sh) {
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if (FAILED(surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) return false;
    const DDPIXELFORMAT& pf = desc.ddpfPixelFormat;
    const bool usable = (pf.dwFlags & DDPF_RGB) && pf.dwRGBBitCount == 32 && pf.dwRBitMask == 0xFF0000 &&
                        pf.dwGBitMask == 0xFF00 && pf.dwBBitMask == 0xFF && desc.lpSurface &&
                        LONG(desc.dwWidth) == sw && LONG(desc.dwHeight) == sh;
    if (usable) {
        const size_t row = size_t(sw) * 4;
        for (LONG y = 0; y < sh; ++y)
            std::memcpy(static_cast<BYTE*>(desc.lpSurface) + ptrdiff_t(y) * desc.lPitch, &pixels[size_t(y) * row], row);
    }
    surface->Unlock(nullptr);
    return usable;
}

// Renders the picture into the display surface (shared by rebuild and
// redraw).
void RenderInto(IDirectDrawSurface4* surface, const Image& image, const RECT& fill, const PresentMode& mode,
                const PresenterState::Offered* offered = nullptr) {
    const LONG w = LONG(image.GetWidth()), h = LONG(image.GetHeight());
    Image reduced;
    if (offered && offered->block == image.GetDIB() && image.GetDIB() != nullptr &&
        offered->width == std::min(w, kMaxDisplaySurface) && offered->height == std::min(h, kMaxDisplaySurface) &&
        offered->pixels.size() == size_t(offered->width) * size_t(offered->height) * 4 &&
        CopyOfferedIntoSurface(surface, offered->pixels, offered->width, offered->height)) {
        State().lastResult = DD_OK;
        return;
    }
    if (w > kMaxDisplaySurface || h > kMaxDisplaySurface) {
        // Too large for the surface: reduced to fit it, each side capped at
        // 2000 pixels, averaging the pixels each surface pixel covers. (A GDI
        // stretch in the surface's default mode would AND the covered pixels
        // together, which darkens and speckles photographs, and it costs far
        // more than the average.) The reduced picture fills the surface.
        const LONG sw = std::min(w, kMaxDisplaySurface), sh = std::min(h, kMaxDisplaySurface);
        if (ReduceIntoSurface(surface, image, sw, sh)) {
            State().lastResult = DD_OK;
            return;
        }
        const_cast<Image&>(image).Resample(sw, sh, 0, &reduced);
    }
    HDC dc = nullptr;
    if (FAILED(State().lastResult = surface->GetDC(&dc))) return;
    {
        ScopedGdiObj<HBRUSH> brush(CreateSolidBrush(BackgroundColor(mode)));
        FillRect(dc, &fill, brush);
    }
    if (w <= kMaxDisplaySurface && h <= kMaxDisplaySurface) {
        RECT r = {0, 0, w, h};
        image.Draw(dc, r, &r);
    } else if (reduced.IsValid()) {
        RECT r = {0, 0, LONG(reduced.GetWidth()), LONG(reduced.GetHeight())};
        reduced.Draw(dc, r, &r);
    } else {
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, 0, 0, std::min(w, kMaxDisplaySurface), std::min(h, kMaxDisplaySurface), 0, 0, w, h,
                      image.GetBits(), reinterpret_cast<const BITMAPINFO*>(image.GetDIB()), DIB_RGB_COLORS, SRCCOPY);
    }
    surface->ReleaseDC(dc);
}

RECT ClientOnScreen(HWND wnd, RECT* client) {
    GetClientRect(wnd, client);
    RECT t = *client;
    MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&t), 2);
    return t;
}

// Puts the whole of `source` on the window's client area, scaled to it.
//
// The picture goes to the screen through the window's own device context,
// not by a blit to the primary surface: that blit reaches the screen only
// through the DirectDraw implementation's own presentation, which under
// Wine's default (OpenGL) renderer loses the window once the window's size
// changed while it was hidden, as at start-up with "Auto Resize" on, and the
// picture stays black through later moves. The window's device context
// follows the window through moves, resizes and being uncovered. The callers
// let DirectDraw do the scaling into a staging surface of the client's size,
// so this copy is normally one to one.
HRESULT PresentToWindow(HWND wnd, IDirectDrawSurface4* source, LONG cw, LONG ch) {
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    HRESULT hr = source->GetSurfaceDesc(&desc);
    if (FAILED(hr)) return hr;
    HDC sourceDc = nullptr;
    if (FAILED(hr = source->GetDC(&sourceDc))) return hr;
    bool ok = false;
    {
        ScopedGetDC windowDc(wnd);
        if (windowDc) {
            SetStretchBltMode(windowDc, COLORONCOLOR);
            ok =
                StretchBlt(windowDc, 0, 0, cw, ch, sourceDc, 0, 0, int(desc.dwWidth), int(desc.dwHeight), SRCCOPY) != 0;
        }
    }
    source->ReleaseDC(sourceDc);
    return ok ? DD_OK : DDERR_GENERIC;
}

// Makes a staging surface, lets `draw` fill it and puts it on the client
// area. A `draw` that covers the whole surface may take the last paint's
// staging surface; one that leaves parts of it alone gets a fresh (black) one.
template <typename Draw>
void PresentThroughStaging(HWND wnd, LONG sw, LONG sh, LONG cw, LONG ch, bool coversWhole, Draw draw) {
    PresenterState& s = State();
    ComPtr<IDirectDrawSurface4> staging;
    if (!coversWhole) s.staging.Reset();
    if (FAILED(s.lastResult = ReuseOrCreateOffscreen(s.staging, sw, sh, staging))) return;
    draw(staging.Get());
    s.lastResult = PresentToWindow(wnd, staging.Get(), cw, ch);
    if (coversWhole) s.staging = std::move(staging);
}

// Copies w x h pixels from the top-left corner of dc into image through a
// compatible bitmap.
bool GrabFromDC(HDC dc, int w, int h, Image& image) {
    ScopedGdiObj<HBITMAP> bitmap(CreateCompatibleBitmap(dc, w, h));
    bool ok = false;
    {
        ScopedMemDC mem(dc);
        if (bitmap && mem) {
            ScopedSelect select(mem, bitmap);
            ok = BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY) != 0;
        }
    }
    if (!ok) return false;
    image.CreateFromHBITMAP(bitmap);
    return image.IsValid();
}

bool SurfaceSize(IDirectDrawSurface4* surface, int* w, int* h) {
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if (FAILED(State().lastResult = surface->GetSurfaceDesc(&desc))) return false;
    *w = int(desc.dwWidth);
    *h = int(desc.dwHeight);
    return true;
}

}  // namespace

RECT FitRect(LONG w, LONG h, LONG cw, LONG ch) {
    RECT f = {0, 0, cw, ch};
    if (w <= 0 || h <= 0 || ch <= 0) return f;
    const double rc = double(cw) / double(ch);
    const double ri = double(w) * (1.0 / double(h));
    if (rc < ri) {
        const LONG hp = LONG(double(cw) * (double(h) / double(w)));
        f.top = LONG(double(ch - hp)) / 2;
        f.bottom = f.top + hp;
    } else if (rc > ri) {
        const LONG wp = LONG((1.0 / double(h)) * double(w) * double(ch));
        f.left = LONG(double(cw - wp)) / 2;
        f.right = f.left + wp;
    }
    return f;
}

RECT CenterRect(LONG w, LONG h, LONG cw, LONG ch) {
    RECT f = {0, 0, cw, ch};
    if (w <= 0 || h <= 0) return f;
    if (w < cw && h < ch) {
        f.left = (cw - w) / 2;
        f.top = (ch - h) / 2;
        f.right = f.left + w;
        f.bottom = f.top + h;
    } else if (h > ch && w < cw) {
        const LONG wp = LONG(double(w) * double(ch) / double(h));
        f.left = (cw - wp) / 2;
        f.right = f.left + wp;
    } else if (h < ch && w > cw) {
        const LONG hp = LONG(double(h) * double(cw) / double(w));
        f.top = (ch - hp) / 2;
        f.bottom = f.top + hp;
    }
    return f;
}

bool CheckDirectDraw() {
    ComPtr<IDirectDraw> dd;
    if (FAILED(CreateDirectDraw(dd.Receive())) || !dd) return false;
    ComPtr<IDirectDraw4> dd4;
    return SUCCEEDED(dd->QueryInterface(kIID_IDirectDraw4, dd4.ReceiveVoid())) && dd4;
}

void InitPresenter(HWND mainWindow) {
    PresenterState& s = State();
    ComPtr<IDirectDraw> dd;
    if (FAILED(s.lastResult = CreateDirectDraw(dd.Receive())) || !dd) return;
    if (FAILED(s.lastResult = dd->QueryInterface(kIID_IDirectDraw4, s.directDraw.ReceiveVoid()))) return;
    dd.Reset();
    if (FAILED(s.lastResult = s.directDraw->SetCooperativeLevel(mainWindow, DDSCL_NORMAL))) return;
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    s.lastResult = s.directDraw->CreateSurface(&desc, s.primary.Receive(), nullptr);
}

HRESULT RebuildDisplaySurface(HWND mainWindow, const Image& image, const PresentMode& mode) {
    PresenterState& s = State();
    PresenterState::Offered offered = TakeOffered();
    if (!s.directDraw || !s.primary) return s.lastResult = DDERR_NOTINITIALIZED;
    if (!image.IsValid()) return s.lastResult = DDERR_INVALIDPARAMS;
    const LONG w = LONG(image.GetWidth()), h = LONG(image.GetHeight());
    // Every render below fills the whole surface, so a kept one serves as
    // well as a new one.
    if (FAILED(s.lastResult = ReuseOrCreateOffscreen(s.spareDisplay, std::min(w, kMaxDisplaySurface),
                                                     std::min(h, kMaxDisplaySurface), s.display)))
        return s.lastResult;
    if (FAILED(s.lastResult = s.directDraw->CreateClipper(0, s.clipper.Receive(), nullptr))) return s.lastResult;
    if (FAILED(s.lastResult = s.clipper->SetHWnd(0, mainWindow))) return s.lastResult;
    if (FAILED(s.lastResult = s.primary->SetClipper(s.clipper.Get()))) return s.lastResult;
    RenderInto(s.display.Get(), image, RECT{0, 0, w, h}, mode, &offered);
    // Giving back a block this large takes a while; the window has a picture
    // to show first.
    if (!offered.pixels.empty()) s.spentPixels = std::move(offered.pixels);
    return s.lastResult = DD_OK;
}

void RedrawDisplaySurface(const Image& image, const PresentMode& mode) {
    PresenterState& s = State();
    TakeOffered();
    if (!s.display || !image.IsValid()) return;
    RenderInto(s.display.Get(), image,
               RECT{0, 0, std::min(LONG(image.GetWidth()), kMaxDisplaySurface),
                    std::min(LONG(image.GetHeight()), kMaxDisplaySurface)},
               mode);
}

void ReleaseDisplaySurface() {
    PresenterState& s = State();
    s.clipper.Reset();
    if (s.display) s.spareDisplay = std::move(s.display);
}

std::vector<BYTE> TakeSpentReducedPixels() {
    std::vector<BYTE> spent;
    spent.swap(State().spentPixels);
    return spent;
}

void OfferReducedPicture(const BYTE* block, std::vector<BYTE> pixels, LONG width, LONG height) {
    PresenterState::Offered& o = State().offered;
    o.block = block;
    o.pixels = std::move(pixels);
    o.width = width;
    o.height = height;
}

bool HasDisplaySurface() { return bool(State().display); }

HRESULT PresenterLastResult() { return State().lastResult; }

void PaintPresenter(const Settings& settings, HWND mainWindow, const Image& image, const PresentMode& mode,
                    RECT* displayRect) {
    PresenterState& s = State();
    if (!s.primary) return;
    RECT client;
    const RECT target = ClientOnScreen(mainWindow, &client);
    const LONG cw = client.right - client.left, ch = client.bottom - client.top;
    const LONG w = LONG(image.GetWidth()), h = LONG(image.GetHeight());
    IDirectDrawSurface4* display = s.display.Get();

    if (mode.slideShow) {
        if (!display) return;
        switch (settings.displayMethod) {
        case 0:
        case 1: {
            const RECT f = settings.displayMethod == 0 ? FitRect(w, h, cw, ch) : CenterRect(w, h, cw, ch);
            PresentThroughStaging(mainWindow, cw, ch, cw, ch, true, [&](IDirectDrawSurface4* staging) {
                FillSurface(staging, RECT{0, 0, cw, ch}, RGB(0, 0, 0));
                s.lastResult = BlitWhole(staging, &f, display);
            });
            break;
        }
        case 2: {
            const LONG sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
            PresentThroughStaging(mainWindow, sw, sh, cw, ch, false, [&](IDirectDrawSurface4* staging) {
                FillSurface(staging, target, RGB(0, 0, 0));
                HDC dc = nullptr;
                if (SUCCEEDED(staging->GetDC(&dc))) {
                    image.Tile(dc, &target);
                    staging->ReleaseDC(dc);
                }
            });
            break;
        }
        default: break;
        }
        return;
    }

    if (!display) return;
    if (!settings.maintainAspectRatio || mode.startupPicture) {
        if (displayRect) *displayRect = client;
        PresentThroughStaging(mainWindow, cw, ch, cw, ch, true, [&](IDirectDrawSurface4* staging) {
            s.lastResult = BlitWhole(staging, nullptr, display);
        });
        return;
    }
    const LONG sh = settings.caption ? ch : ch - GetSystemMetrics(SM_CYCAPTION);
    const RECT f = FitRect(w, h, cw, sh);
    if (displayRect) *displayRect = f;
    PresentThroughStaging(mainWindow, cw, sh, cw, ch, true, [&](IDirectDrawSurface4* staging) {
        FillSurface(staging, RECT{0, 0, cw, sh}, GetSysColor(COLOR_BTNFACE));
        s.lastResult = BlitWhole(staging, &f, display);
    });
}

void DrawSelectionOutline(LONG left, LONG top, LONG right, LONG bottom, int shape) {
    PresenterState& s = State();
    if (!s.display) return;
    HDC dc = nullptr;
    if (FAILED(s.lastResult = s.display->GetDC(&dc))) return;
    {
        const int oldRop = SetROP2(dc, R2_NOT);
        ScopedGdiObj<HPEN> pen(CreatePen(PS_DASH, 0, RGB(255, 255, 255)));
        ScopedSelect selectPen(dc, pen);
        ScopedSelect selectBrush(dc, GetStockObject(NULL_BRUSH));
        if (shape == kShapeRect) Rectangle(dc, left, top, right, bottom);
        else if (shape == kShapeEllipse) Ellipse(dc, left, top, right, bottom);
        SetROP2(dc, oldRop);
    }
    s.display->ReleaseDC(dc);
}

// The primary surface's pixels are read through the screen's device context:
// that is the desktop as the user sees it, while the primary surface itself
// holds only what was blitted into it (the picture no longer is, and other
// programs' windows never were, under Wine).
bool GrabPrimarySurface(Image& image) {
    PresenterState& s = State();
    int w = 0, h = 0;
    if (!s.primary || !SurfaceSize(s.primary.Get(), &w, &h)) return false;
    ScopedGetDC screen(nullptr);
    return screen && GrabFromDC(screen, w, h, image);
}

bool GrabDisplaySurface(Image& image) {
    PresenterState& s = State();
    int w = 0, h = 0;
    if (!s.display || !SurfaceSize(s.display.Get(), &w, &h)) return false;
    HDC dc = nullptr;
    if (FAILED(s.lastResult = s.display->GetDC(&dc))) return false;
    const bool ok = GrabFromDC(dc, w, h, image);
    s.display->ReleaseDC(dc);
    return ok;
}

void ShutdownPresenter() {
    PresenterState& s = State();
    s.staging.Reset();
    s.spareDisplay.Reset();
    s.spentPixels = std::vector<BYTE>();
    s.primary.Reset();
    s.directDraw.Reset();
}

}  // namespace lumora

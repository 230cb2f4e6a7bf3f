#include "display/Presenter.h"

#include <ddraw.h>

#include <algorithm>
#include <cstring>

#include "app/AppState.h"
#include "app/ScopedWin.h"
#include "display/DirectDrawLibrary.h"
#include "image/draw/ReduceInto.h"

namespace lumora {

namespace {

// The presenter's DirectDraw objects, alive from InitPresenter to
// ShutdownPresenter (the display surface and clipper from one rebuild to the
// next release).
struct PresenterState {
    IDirectDraw4* directDraw = nullptr;
    IDirectDrawSurface4* primary = nullptr;
    IDirectDrawClipper* clipper = nullptr;
    IDirectDrawSurface4* display = nullptr;
    LONG displayWidth = 0;
    LONG displayHeight = 0;
    HRESULT lastResult = DD_OK;
    // Pixels made ahead for the next rebuild (OfferReducedPicture).
    struct Offered {
        const BYTE* block = nullptr;
        std::vector<BYTE> pixels;
        LONG width = 0, height = 0;
    } offered;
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

template <typename T>
void ReleaseCom(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

COLORREF BackgroundColor() {
    return App().slideShow.active ? RGB(0, 0, 0) : GetSysColor(COLOR_BTNFACE);
}

// An off-screen plain surface in the display's own format.
HRESULT CreateOffscreen(LONG width, LONG height, IDirectDrawSurface4** out) {
    *out = nullptr;
    PresenterState& s = State();
    if (!s.directDraw) return DDERR_NOTINITIALIZED;
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = DWORD(std::max<LONG>(width, 1));
    desc.dwHeight = DWORD(std::max<LONG>(height, 1));
    return s.directDraw->CreateSurface(&desc, out, nullptr);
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
    if (image.GetBpp() != 24 || image.AlphaIsValid() || image.GetTransIndex() != -1 ||
        image.AlphaPaletteIsEnabled() || !image.IsEnabled())
        return false;
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if (FAILED(surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) return false;
    const DDPIXELFORMAT& pf = desc.ddpfPixelFormat;
    const DWORD depth = pf.dwRGBBitCount;
    const bool usable = (pf.dwFlags & DDPF_RGB) && (depth == 24 || depth == 32) && pf.dwRBitMask == 0xFF0000 &&
                        pf.dwGBitMask == 0xFF00 && pf.dwBBitMask == 0xFF && desc.lpSurface &&
                        LONG(desc.dwWidth) == sw && LONG(desc.dwHeight) == sh &&
                        ReduceInto(image, static_cast<BYTE*>(desc.lpSurface), desc.lPitch, DWORD(sw), DWORD(sh),
                                   int(depth / 8));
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

// Renders the picture into the display surface (steps shared by rebuild and
// redraw).
void RenderInto(IDirectDrawSurface4* surface, const Image& image, const RECT& fill,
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
        ScopedGdiObj<HBRUSH> brush(CreateSolidBrush(BackgroundColor()));
        FillRect(dc, &fill, brush);
    }
    if (w <= kMaxDisplaySurface && h <= kMaxDisplaySurface) {
        RECT r = {0, 0, w, h};
        const_cast<Image&>(image).Draw(dc, r, &r);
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

// Makes a staging surface, lets `draw` fill it and blits it to T.
template <typename Draw>
void PresentThroughStaging(LONG sw, LONG sh, const RECT& target, Draw draw) {
    PresenterState& s = State();
    IDirectDrawSurface4* staging = nullptr;
    if (FAILED(s.lastResult = CreateOffscreen(sw, sh, &staging))) return;
    draw(staging);
    s.lastResult = BlitWhole(s.primary, &target, staging);
    staging->Release();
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
    if (FAILED(s.lastResult = dd->QueryInterface(kIID_IDirectDraw4, reinterpret_cast<void**>(&s.directDraw)))) return;
    dd.Reset();
    if (FAILED(s.lastResult = s.directDraw->SetCooperativeLevel(mainWindow, DDSCL_NORMAL))) return;
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    s.lastResult = s.directDraw->CreateSurface(&desc, &s.primary, nullptr);
}

HRESULT RebuildDisplaySurface(HWND mainWindow, const Image& image) {
    PresenterState& s = State();
    const PresenterState::Offered offered = TakeOffered();
    if (!s.directDraw || !s.primary) return s.lastResult = DDERR_NOTINITIALIZED;
    if (!image.IsValid()) return s.lastResult = DDERR_INVALIDPARAMS;
    const LONG w = LONG(image.GetWidth()), h = LONG(image.GetHeight());
    s.displayWidth = std::min(w, kMaxDisplaySurface);
    s.displayHeight = std::min(h, kMaxDisplaySurface);
    if (FAILED(s.lastResult = CreateOffscreen(s.displayWidth, s.displayHeight, &s.display))) return s.lastResult;
    if (FAILED(s.lastResult = s.directDraw->CreateClipper(0, &s.clipper, nullptr))) return s.lastResult;
    if (FAILED(s.lastResult = s.clipper->SetHWnd(0, mainWindow))) return s.lastResult;
    if (FAILED(s.lastResult = s.primary->SetClipper(s.clipper))) return s.lastResult;
    RenderInto(s.display, image, RECT{0, 0, w, h}, &offered);
    return s.lastResult = DD_OK;
}

void RedrawDisplaySurface(const Image& image) {
    PresenterState& s = State();
    TakeOffered();
    if (!s.display || !image.IsValid()) return;
    RenderInto(s.display, image,
               RECT{0, 0, std::min(LONG(image.GetWidth()), kMaxDisplaySurface),
                    std::min(LONG(image.GetHeight()), kMaxDisplaySurface)});
}

void ReleaseDisplaySurface() {
    PresenterState& s = State();
    ReleaseCom(s.clipper);
    ReleaseCom(s.display);
}

void OfferReducedPicture(const BYTE* block, std::vector<BYTE> pixels, LONG width, LONG height) {
    PresenterState::Offered& o = State().offered;
    o.block = block;
    o.pixels = std::move(pixels);
    o.width = width;
    o.height = height;
}

bool HasDisplaySurface() { return State().display != nullptr; }

HRESULT PresenterLastResult() { return State().lastResult; }

void PaintPresenter(const Settings& settings, HWND mainWindow, const Image& image) {
    PresenterState& s = State();
    AppState& app = App();
    if (!s.primary) return;
    RECT client;
    const RECT target = ClientOnScreen(mainWindow, &client);
    const LONG cw = client.right - client.left, ch = client.bottom - client.top;
    const LONG w = LONG(image.GetWidth()), h = LONG(image.GetHeight());

    if (app.slideShow.active) {
        if (!s.display) return;
        switch (settings.displayMethod) {
        case 0:
        case 1: {
            const RECT f = settings.displayMethod == 0 ? FitRect(w, h, cw, ch) : CenterRect(w, h, cw, ch);
            PresentThroughStaging(cw, ch, target, [&](IDirectDrawSurface4* staging) {
                FillSurface(staging, RECT{0, 0, cw, ch}, RGB(0, 0, 0));
                RECT fr = f;
                s.lastResult = BlitWhole(staging, &fr, s.display);
            });
            break;
        }
        case 2: {
            const LONG sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
            PresentThroughStaging(sw, sh, target, [&](IDirectDrawSurface4* staging) {
                FillSurface(staging, target, RGB(0, 0, 0));
                HDC dc = nullptr;
                if (SUCCEEDED(staging->GetDC(&dc))) {
                    const_cast<Image&>(image).Tile(dc, &target);
                    staging->ReleaseDC(dc);
                }
            });
            break;
        }
        default:
            break;
        }
        return;
    }

    if (!s.display) return;
    if (!settings.maintainAspectRatio || app.startupPictureShown) {
        app.displayRect = client;
        RECT t = target;
        s.lastResult = BlitWhole(s.primary, &t, s.display);
        return;
    }
    const LONG sh = settings.caption ? ch : ch - GetSystemMetrics(SM_CYCAPTION);
    const RECT f = FitRect(w, h, cw, sh);
    app.displayRect = f;
    PresentThroughStaging(cw, sh, target, [&](IDirectDrawSurface4* staging) {
        FillSurface(staging, RECT{0, 0, cw, sh}, GetSysColor(COLOR_BTNFACE));
        RECT fr = f;
        s.lastResult = BlitWhole(staging, &fr, s.display);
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
        if (shape == kShapeRect)
            Rectangle(dc, left, top, right, bottom);
        else if (shape == kShapeEllipse)
            Ellipse(dc, left, top, right, bottom);
        SetROP2(dc, oldRop);
    }
    s.display->ReleaseDC(dc);
}

bool GrabPrimarySurface(Image& image) {
    PresenterState& s = State();
    if (!s.primary) return false;
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if (FAILED(s.lastResult = s.primary->GetSurfaceDesc(&desc))) return false;
    // The pixels come from the desktop's device context: in windowed mode the
    // primary surface's own DC holds only what this program drew into it
    // (so under Wine), not the other programs' windows.
    ScopedGetDC screen(nullptr);
    if (!screen) return false;
    ScopedGdiObj<HBITMAP> bitmap(CreateCompatibleBitmap(screen, int(desc.dwWidth), int(desc.dwHeight)));
    ScopedMemDC mem(screen);
    bool ok = false;
    if (bitmap && mem) {
        ScopedSelect select(mem, bitmap);
        ok = BitBlt(mem, 0, 0, int(desc.dwWidth), int(desc.dwHeight), screen, 0, 0, SRCCOPY) != 0;
    }
    if (!ok) return false;
    image.CreateFromHBITMAP(bitmap);
    return image.IsValid();
}

bool GrabDisplaySurface(Image& image) {
    PresenterState& s = State();
    if (!s.display) return false;
    HDC dc = nullptr;
    if (FAILED(s.lastResult = s.display->GetDC(&dc))) return false;
    ScopedGdiObj<HBITMAP> bitmap(CreateCompatibleBitmap(dc, int(s.displayWidth), int(s.displayHeight)));
    ScopedMemDC mem(dc);
    bool ok = false;
    if (bitmap && mem) {
        ScopedSelect select(mem, bitmap);
        ok = BitBlt(mem, 0, 0, int(s.displayWidth), int(s.displayHeight), dc, 0, 0, SRCCOPY) != 0;
    }
    s.display->ReleaseDC(dc);
    if (!ok) return false;
    image.CreateFromHBITMAP(bitmap);
    return image.IsValid();
}

void ShutdownPresenter() {
    PresenterState& s = State();
    ReleaseCom(s.primary);
    ReleaseCom(s.directDraw);
}

}  // namespace lumora

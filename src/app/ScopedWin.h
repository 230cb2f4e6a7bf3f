// Small owners for Windows handles, so that every handle is released by the
// code that created it, on every path.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace lumora {

// An HKEY opened or created by the caller.
class ScopedRegKey {
public:
    ScopedRegKey() = default;
    ~ScopedRegKey() { Close(); }
    ScopedRegKey(const ScopedRegKey&) = delete;
    ScopedRegKey& operator=(const ScopedRegKey&) = delete;
    HKEY* Receive() {
        Close();
        return &key_;
    }
    HKEY Get() const { return key_; }
    void Close() {
        if (key_) RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

// A kernel handle closed with CloseHandle (mutexes, events, threads, files).
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE h = nullptr) : h_(h) {}
    ~ScopedHandle() { Reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    HANDLE Get() const { return h_; }
    bool IsValid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE h = nullptr) {
        if (IsValid()) CloseHandle(h_);
        h_ = h;
    }
    HANDLE Release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }

private:
    HANDLE h_;
};

// A device context obtained with GetDC, given back with ReleaseDC.
class ScopedGetDC {
public:
    explicit ScopedGetDC(HWND wnd) : wnd_(wnd), dc_(GetDC(wnd)) {}
    ~ScopedGetDC() {
        if (dc_) ReleaseDC(wnd_, dc_);
    }
    ScopedGetDC(const ScopedGetDC&) = delete;
    ScopedGetDC& operator=(const ScopedGetDC&) = delete;
    operator HDC() const { return dc_; }

private:
    HWND wnd_;
    HDC dc_;
};

// A memory device context made with CreateCompatibleDC.
class ScopedMemDC {
public:
    explicit ScopedMemDC(HDC compatible) : dc_(CreateCompatibleDC(compatible)) {}
    ~ScopedMemDC() {
        if (dc_) DeleteDC(dc_);
    }
    ScopedMemDC(const ScopedMemDC&) = delete;
    ScopedMemDC& operator=(const ScopedMemDC&) = delete;
    operator HDC() const { return dc_; }

private:
    HDC dc_;
};

// BeginPaint / EndPaint.
class ScopedPaint {
public:
    explicit ScopedPaint(HWND wnd) : wnd_(wnd) { dc_ = BeginPaint(wnd, &ps_); }
    ~ScopedPaint() { EndPaint(wnd_, &ps_); }
    ScopedPaint(const ScopedPaint&) = delete;
    ScopedPaint& operator=(const ScopedPaint&) = delete;
    operator HDC() const { return dc_; }
    const PAINTSTRUCT& Info() const { return ps_; }

private:
    HWND wnd_;
    HDC dc_;
    PAINTSTRUCT ps_;
};

// A GDI object (pen, brush, bitmap, font, region) deleted with DeleteObject.
template <typename T>
class ScopedGdiObj {
public:
    explicit ScopedGdiObj(T obj = nullptr) : obj_(obj) {}
    ~ScopedGdiObj() { Reset(); }
    ScopedGdiObj(const ScopedGdiObj&) = delete;
    ScopedGdiObj& operator=(const ScopedGdiObj&) = delete;
    T Get() const { return obj_; }
    operator T() const { return obj_; }
    void Reset(T obj = nullptr) {
        if (obj_) DeleteObject(obj_);
        obj_ = obj;
    }
    T Release() {
        T o = obj_;
        obj_ = nullptr;
        return o;
    }

private:
    T obj_;
};

// Selects an object into a DC and selects the previous one back on exit.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ obj) : dc_(dc), old_(obj ? SelectObject(dc, obj) : nullptr) {}
    ~ScopedSelect() {
        if (old_) SelectObject(dc_, old_);
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// A COM interface pointer released on exit (also used for DirectDraw objects).
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T** Receive() {
        Reset();
        return &p_;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    void Reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// COM on the calling thread: CoUninitialize matches a successful Enter.
class ComApartment {
public:
    ComApartment() = default;
    ~ComApartment() { Leave(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    void Enter(DWORD model) {
        Leave();
        entered_ = SUCCEEDED(CoInitializeEx(nullptr, model));
    }
    void Leave() {
        if (entered_) CoUninitialize();
        entered_ = false;
    }

private:
    bool entered_ = false;
};

// A named mutex asked for with initial ownership. The ownership, when it was
// granted, is given back before the handle is closed.
class OwnedMutex {
public:
    OwnedMutex() = default;
    ~OwnedMutex() { Reset(); }
    OwnedMutex(const OwnedMutex&) = delete;
    OwnedMutex& operator=(const OwnedMutex&) = delete;
    // Creates the mutex, or opens it when another process has made it (then
    // without owning it); answers whether it existed already.
    bool Create(const char* name) {
        Reset();
        h_ = CreateMutexA(nullptr, TRUE, name);
        const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        owned_ = h_ != nullptr && !existed;
        return existed;
    }
    HANDLE Get() const { return h_; }
    bool Owned() const { return owned_; }
    void Reset() {
        if (h_) {
            if (owned_) ReleaseMutex(h_);
            CloseHandle(h_);
        }
        h_ = nullptr;
        owned_ = false;
    }

private:
    HANDLE h_ = nullptr;
    bool owned_ = false;
};

// Global memory locked for the lifetime of the object (clipboard blocks).
class ScopedGlobalLock {
public:
    explicit ScopedGlobalLock(HGLOBAL mem) : mem_(mem), ptr_(mem ? GlobalLock(mem) : nullptr) {}
    ~ScopedGlobalLock() {
        if (ptr_) GlobalUnlock(mem_);
    }
    ScopedGlobalLock(const ScopedGlobalLock&) = delete;
    ScopedGlobalLock& operator=(const ScopedGlobalLock&) = delete;
    void* Get() const { return ptr_; }

private:
    HGLOBAL mem_;
    void* ptr_;
};

}  // namespace lumora

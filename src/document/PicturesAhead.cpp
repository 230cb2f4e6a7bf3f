#include "document/PicturesAhead.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "app/AppState.h"
#include "display/Presenter.h"
#include "document/Loader.h"
#include "image/draw/ReduceInto.h"

namespace lumora {

namespace {

// The worker's own handle, for raising its priority while the window waits
// for it.
std::atomic<HANDLE> g_worker{nullptr};

void OnWorkerStarted() {
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                    THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, 0);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    g_worker.store(self);
}

void OnUrgent(bool urgent) {
    if (HANDLE worker = g_worker.load())
        SetThreadPriority(worker, urgent ? THREAD_PRIORITY_NORMAL : THREAD_PRIORITY_IDLE);
}

// The file's bytes; false when it cannot be read whole or the read was
// cancelled.
bool ReadWhole(const std::string& path, const std::atomic<bool>& cancelled, std::vector<BYTE>& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < LONGLONG(1) << 31;
    if (ok) {
        bytes.resize(size_t(size.QuadPart));
        size_t done = 0;
        const DWORD kChunk = DWORD(4) << 20;
        while (ok && done < bytes.size()) {
            if (cancelled.load()) {
                ok = false;
                break;
            }
            const DWORD want = DWORD(std::min<size_t>(kChunk, bytes.size() - done));
            DWORD got = 0;
            ok = ReadFile(file, bytes.data() + done, want, &got, nullptr) && got == want;
            done += got;
        }
    }
    CloseHandle(file);
    return ok;
}

size_t ShareOfMemory() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return size_t(status.ullTotalPhys / kAheadShareOfMemory);
}

std::atomic<size_t> g_limit{0};

// A block of reduced pixels the presenter is done with, for the worker's
// next reduction: it is neither given back nor faulted in afresh.
std::mutex g_recycledLock;
std::vector<BYTE> g_recycled;

void Recycle(std::vector<BYTE> pixels) {
    if (pixels.empty()) return;
    std::lock_guard<std::mutex> hold(g_recycledLock);
    g_recycled.swap(pixels);
}

void ForgetRecycled() {
    std::vector<BYTE> none;
    std::lock_guard<std::mutex> hold(g_recycledLock);
    g_recycled.swap(none);
}

// A recycled block of `bytes` bytes when there is one, else a new one.
std::vector<BYTE> PixelBlock(size_t bytes) {
    std::vector<BYTE> block;
    {
        std::lock_guard<std::mutex> hold(g_recycledLock);
        block.swap(g_recycled);
    }
    block.resize(bytes);
    return block;
}

}  // namespace

size_t AheadImage::Bytes() const {
    size_t bytes = image.GetSize();
    const size_t plane = size_t(image.GetWidth()) * image.GetHeight();
    if (image.AlphaIsValid()) bytes += plane;
    if (image.SelectionIsValid()) bytes += plane;
    return bytes + reduced.size();
}

size_t AheadPictureLimit() {
    const size_t set = g_limit.load();
    return set ? set : ShareOfMemory();
}

void SetAheadPictureLimit(size_t bytes) {
    g_limit.store(bytes);
    PicturesAhead().SetMaxPictureBytes(AheadPictureLimit());
}

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return stamp;
    stamp.exists = true;
    stamp.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.lastWrite =
        int64_t((uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

std::unique_ptr<AheadPicture> DecodeAhead(const std::string& path, const std::atomic<bool>& cancelled) {
    // Only what LoadImageFile would open.
    const DWORD type = ImageTypeForPath(path.c_str());
    if (type == 0) return nullptr;
    std::vector<BYTE> bytes;
    if (!ReadWhole(path, cancelled, bytes)) return nullptr;
    std::unique_ptr<AheadImage> picture(new AheadImage);
    Image& image = picture->image;
    // As Image::Load: the reader the name asks for, then every reader.
    const DWORD size = DWORD(bytes.size());
    if (!image.Decode(bytes.data(), size, type) && !image.Decode(bytes.data(), size, 0)) return nullptr;
    bytes = std::vector<BYTE>();
    // The display surface's pixels of a large opaque picture, as the
    // presenter would reduce it (on this thread only).
    const LONG w = LONG(image.GetWidth()), h = LONG(image.GetHeight());
    if ((w > kMaxDisplaySurface || h > kMaxDisplaySurface) && image.GetBpp() == 24 && !image.AlphaIsValid() &&
        image.GetTransIndex() == -1 && !image.AlphaPaletteIsEnabled() && image.IsEnabled() && !cancelled.load()) {
        const LONG sw = std::min(w, kMaxDisplaySurface), sh = std::min(h, kMaxDisplaySurface);
        picture->reduced = PixelBlock(size_t(sw) * size_t(sh) * 4);
        if (ReduceInto(image, picture->reduced.data(), ptrdiff_t(sw) * 4, DWORD(sw), DWORD(sh), 4, true)) {
            picture->reducedWidth = sw;
            picture->reducedHeight = sh;
        } else {
            picture->reduced = std::vector<BYTE>();
        }
    }
    return std::unique_ptr<AheadPicture>(picture.release());
}

LookAhead& PicturesAhead() {
    static LookAhead ahead(
        [] {
            LookAhead::Hooks hooks;
            hooks.stamp = StampOf;
            hooks.decode = DecodeAhead;
            hooks.workerStarted = OnWorkerStarted;
            hooks.urgent = OnUrgent;
            return hooks;
        }(),
        AheadPictureLimit());
    return ahead;
}

bool TakePictureAhead(const char* path, Image& image) {
    // The worker reads with the default reading options; a picture asked to
    // be read otherwise is read on the spot.
    if (!path || image.IsValid() || image.GetFrame() != 0 || image.GetEscape() != 0) return false;
    std::unique_ptr<AheadPicture> taken = PicturesAhead().Take(path);
    if (!taken) return false;
    Image& decoded = static_cast<AheadImage&>(*taken).image;
    // What a load keeps of the image it reads into: the save options and the
    // last error text.
    decoded.SetJpegQuality(image.GetJpegQuality());
    decoded.SetEncodeOption(image.GetEncodeOption());
    decoded.SetError(image.GetLastError());
    image.Adopt(decoded);
    AheadImage& ahead = static_cast<AheadImage&>(*taken);
    if (!ahead.reduced.empty())
        OfferReducedPicture(image.GetDIB(), std::move(ahead.reduced), ahead.reducedWidth, ahead.reducedHeight);
    return image.IsValid();
}

void LookAheadAround(const AppState& app, const std::vector<std::string>& paths) {
    const Image& shown = app.currentImage;
    const size_t shownBytes = shown.GetSize();
    if (!shown.IsValid() || shownBytes > AheadPictureLimit()) {
        ForgetPicturesAhead();
        return;
    }
    Recycle(TakeSpentReducedPixels());
    PicturesAhead().Want(paths);
}

void ForgetPicturesAhead() {
    PicturesAhead().Forget();
    ForgetRecycled();
}

}  // namespace lumora

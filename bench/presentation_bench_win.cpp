// Where the time goes when the program opens and shows a 24-megapixel
// photograph: decoding through the program's own open path (next to what
// plain libjpeg takes for the same bytes), the full copy an effect takes for
// its undo step, building the display surface (and, inside it, the reduction
// to the surface's 2000-pixel sides), the first and the next blit.
//
// Windows only (a real main window and the DirectDraw presenter):
//   cmake --build build/win64 --target presentation_bench_win
//   scripts/wine-run.sh --prefix build/win64/wineprefix build/win64/bench/presentation_bench_win.exe [RUNS]
// Prints one line per run (default 3) and the best time of each step.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "JpegReference.h"
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/Loader.h"
#include "document/UndoHistory.h"

namespace {

using lumora::App;
using lumora::AppState;

constexpr int kWidth = 6000, kHeight = 4000;

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

LARGE_INTEGER Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

// A photograph-like 6000 x 4000 picture as a quality-90 JPEG in memory.
std::string MakeJpeg() {
    std::vector<unsigned char> rgb(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = &rgb[(size_t(y) * kWidth + x) * 3];
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = static_cast<unsigned char>((x / 7) ^ (y / 5));
        }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (!JpegReferenceEncode(rgb.data(), kWidth, kHeight, 90, &jpeg, &size)) return std::string();
    std::string bytes(reinterpret_cast<const char*>(jpeg), size);
    std::free(jpeg);
    return bytes;
}

const char* const kSteps[] = {"libjpeg decode alone", "open path decode", "copy for undo", "surface build",
                              "reduction to 2000 x 1333", "first blit", "next blit"};
constexpr int kStepCount = sizeof kSteps / sizeof kSteps[0];

// One open-and-show of the file; false when a step failed.
bool Run(AppState& app, const std::string& jpeg, const std::string& path, double* times) {
    int w = 0, h = 0;
    const LARGE_INTEGER r0 = Now();
    if (!JpegReferenceDecode(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &h)) return false;
    const LARGE_INTEGER r1 = Now();

    lumora::ReleaseDisplaySurface();
    app.currentImage.Destroy();
    lumora::ClearHistory();
    lumora::SetDocument(app, path.c_str());
    const LARGE_INTEGER t0 = Now();
    if (!lumora::LoadImageFile(path.c_str(), app.currentImage)) return false;
    const LARGE_INTEGER t1 = Now();
    if (!lumora::PushUndo()) return false;
    const LARGE_INTEGER t2 = Now();
    lumora::ReleaseDisplaySurface();
    lumora::RebuildDisplaySurface(app.mainWindow, app.currentImage, lumora::PresentModeOf(app));
    const LARGE_INTEGER t3 = Now();
    Image reduced;
    if (!app.currentImage.Resample(2000, 1333, 0, &reduced)) return false;
    const LARGE_INTEGER t4 = Now();
    lumora::PaintPresenter(app.settings, app.mainWindow, app.currentImage, lumora::PresentModeOf(app), &app.displayRect);
    GdiFlush();
    const LARGE_INTEGER t5 = Now();
    lumora::PaintPresenter(app.settings, app.mainWindow, app.currentImage, lumora::PresentModeOf(app), &app.displayRect);
    GdiFlush();
    const LARGE_INTEGER t6 = Now();

    const double measured[kStepCount] = {Seconds(r0, r1), Seconds(t0, t1), Seconds(t1, t2), Seconds(t2, t3),
                                         Seconds(t3, t4), Seconds(t4, t5), Seconds(t5, t6)};
    std::copy(measured, measured + kStepCount, times);
    return w == kWidth && h == kHeight && lumora::HasDisplaySurface();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    AppState& app = App();
    HINSTANCE instance = GetModuleHandleA(nullptr);
    app.moduleInstance = instance;
    if (!lumora::RegisterMainWindowClass(instance, nullptr)) return 1;
    app.mainWindow = CreateWindowExA(0, "Lumora", "", WS_POPUP | WS_THICKFRAME, 40, 40, 400, 300, nullptr, nullptr,
                                     instance, nullptr);
    if (!app.mainWindow) return 1;
    ShowWindow(app.mainWindow, SW_SHOWNOACTIVATE);
    UpdateWindow(app.mainWindow);
    lumora::InitPresenter(app.mainWindow);

    const std::string jpeg = MakeJpeg();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string path = std::string(temp) + "lumora-presentation-bench.jpg";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(jpeg.data(), 1, jpeg.size(), f);
        std::fclose(f);
    }

    int status = 0;
    std::vector<double> best(kStepCount, 1e30);
    for (int run = 0; run < runs && status == 0; ++run) {
        double times[kStepCount];
        if (!Run(app, jpeg, path, times)) {
            std::fprintf(stderr, "run %d: a step failed\n", run + 1);
            status = 1;
            break;
        }
        std::printf("run %d:", run + 1);
        for (int i = 0; i < kStepCount; ++i) {
            std::printf(" %s %.3f s%s", kSteps[i], times[i], i + 1 < kStepCount ? "," : "\n");
            best[size_t(i)] = std::min(best[size_t(i)], times[i]);
        }
    }
    if (status == 0) {
        std::printf("best of %d, %d x %d:\n", runs, kWidth, kHeight);
        for (int i = 0; i < kStepCount; ++i) std::printf("  %-26s %8.3f s\n", kSteps[i], best[size_t(i)]);
    }

    lumora::ClearHistory();
    lumora::ReleaseDisplaySurface();
    lumora::ShutdownPresenter();
    app.currentImage.Destroy();
    DestroyWindow(app.mainWindow);
    DeleteFileA(path.c_str());
    return status;
}

// Where the time goes when Lumora opens a 24-megapixel JPEG and shows it:
// the decode, the view refresh (title, display surface) and the first paint,
// in Lumora's own code with its own main window, next to libjpeg-turbo
// decoding the same file on its own. Runs under Wine on its own display:
//   scripts/wine-run.sh build/win64/bench/open_path_bench.exe [rounds]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "ReferenceDecode.h"
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/Loader.h"

using namespace viewbench;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 6;
    const std::vector<std::string> files = Pictures();

    lumora::AppState& app = lumora::App();
    app.moduleInstance = GetModuleHandleA(nullptr);
    app.screenWidth = GetSystemMetrics(SM_CXSCREEN);
    app.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    app.supportedExtensions = lumora::SupportedExtensions();
    app.settings.caption = 1;
    app.settings.maintainAspectRatio = 1;
    app.settings.autoResize = 1;
    app.settings.resizePercent = 60;
    app.settings.windowPercent = 60;
    lumora::RegisterMainWindowClass(app.moduleInstance, nullptr);
    app.mainWindow = CreateWindowExA(0, "Lumora", "", WS_OVERLAPPEDWINDOW, 40, 40, 600, 400, nullptr, nullptr,
                                     app.moduleInstance, nullptr);
    ShowWindow(app.mainWindow, SW_SHOW);
    UpdateWindow(app.mainWindow);
    lumora::InitPresenter(app.mainWindow);

    std::vector<double> reference, decode, refresh, paint, total, presenter;
    for (int r = 0; r < rounds; ++r) {
        const std::string& path = files[size_t(r) % files.size()];
        reference.push_back(ReferenceJpegDecodeMs(path.c_str()));

        // Opening, as a step to the next picture does it.
        const double t0 = NowMs();
        lumora::SetDocument(app, path.c_str());
        lumora::ReleaseDisplaySurface();
        app.currentImage.Destroy();
        if (!lumora::LoadImageFile(app.documentPath, app.currentImage)) {
            std::fprintf(stderr, "%s does not load\n", path.c_str());
            return 1;
        }
        const double t1 = NowMs();
        lumora::RefreshView(app);
        const double t2 = NowMs();
        UpdateWindow(app.mainWindow);
        GdiFlush();
        const double t3 = NowMs();
        decode.push_back(t1 - t0);
        refresh.push_back(t2 - t1);
        paint.push_back(t3 - t2);
        total.push_back(t3 - t0);

        // The presenter's own part: the display surface built again from the
        // same picture, and one repaint.
        const double p0 = NowMs();
        lumora::ReleaseDisplaySurface();
        lumora::RebuildDisplaySurface(app.mainWindow, app.currentImage, lumora::PresentModeOf(app));
        InvalidateRect(app.mainWindow, nullptr, FALSE);
        UpdateWindow(app.mainWindow);
        GdiFlush();
        presenter.push_back(NowMs() - p0);
        Sleep(300);
    }
    lumora::ReleaseDisplaySurface();
    lumora::ShutdownPresenter();
    DestroyWindow(app.mainWindow);

    const double ref = Median(reference), all = Median(total);
    std::printf("6000 x 4000 JPEG of quality 90, medians of %d opens\n", rounds);
    std::printf("  libjpeg-turbo decode alone      %7.0f ms\n", ref);
    std::printf("  Lumora: decode into the picture %7.0f ms\n", Median(decode));
    std::printf("          view refresh             %7.0f ms\n", Median(refresh));
    std::printf("          first paint              %7.0f ms\n", Median(paint));
    std::printf("          open to first paint      %7.0f ms = %.2f x the decode alone\n", all, all / ref);
    std::printf("  presenter (surface build and blit) %4.0f ms = %.2f of open to first paint\n", Median(presenter),
                Median(presenter) / all);
    return 0;
}

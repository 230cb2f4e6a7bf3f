// lumora-cli info FILE [--type N] [--frame K] [--keep-orientation]
//
// Loads the picture and prints one line describing it.
#include <cstdio>

#include "CliCommon.h"

namespace {

// Declared ahead because kInfo needs RunInfo's address and RunInfo passes kInfo to CliUsageError.
int RunInfo(const std::vector<std::string>& args);

// Constructing this at namespace scope is what adds "info" to the registry main searches.
const CliCommand kInfo("info", "info FILE [--type N] [--frame K] [--keep-orientation]", RunInfo);

int RunInfo(const std::vector<std::string>& args) {
    CliArgs parsed;
    std::string error;
    if (!ParseCliArgs(args, {"type", "frame"}, &parsed, &error, {"keep-orientation"}))
        return CliUsageError(kInfo, error);
    // Exactly one positional argument is accepted.
    if (parsed.positional.size() != 1) return CliUsageError(kInfo, "one FILE is needed");

    Image image;
    const int loaded = CliLoad(kInfo, parsed, parsed.positional[0], &image);
    if (loaded != kCliOk) return loaded;
    // Each value is cast to the exact type its conversion expects (%lu to unsigned long, %ld to
    // long), and alpha prints as 1 or 0.
    std::printf(
        "width=%lu height=%lu bpp=%u type=%lu frames=%ld kind=%u xdpi=%ld ydpi=%ld "
        "transindex=%ld alpha=%d\n",
        static_cast<unsigned long>(image.GetWidth()), static_cast<unsigned long>(image.GetHeight()),
        static_cast<unsigned>(image.GetBpp()), static_cast<unsigned long>(image.GetType()),
        static_cast<long>(image.GetNumFrames()), static_cast<unsigned>(image.ColorKind()),
        static_cast<long>(image.GetXDPI()), static_cast<long>(image.GetYDPI()),
        static_cast<long>(image.GetTransIndex()), image.AlphaIsValid() ? 1 : 0);
    return kCliOk;
}

}  // namespace

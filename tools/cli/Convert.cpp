// lumora-cli convert IN OUT [--type N] [--out-type N] [--frame K]
//                   [--quality Q] [--gif-encoder 0|1|2] [--tiff-compression C]
//                   [--keep-orientation]
//
// Loads IN and saves it as OUT in the type its extension names (or
// --out-type). Nothing is converted on the way: when the writer refuses the
// picture, that is the error.
#include <cstdio>

#include "CliCommon.h"

namespace {

int RunConvert(const std::vector<std::string>& args);

const CliCommand kConvert("convert",
                          "convert IN OUT [--type N] [--out-type N] [--frame K] [--quality Q] "
                          "[--gif-encoder 0|1|2] [--tiff-compression C] [--keep-orientation]",
                          RunConvert);

int RunConvert(const std::vector<std::string>& args) {
    CliArgs parsed;
    std::string error;
    if (!ParseCliArgs(args, {"type", "out-type", "frame", "quality", "gif-encoder", "tiff-compression"}, &parsed,
                      &error, {"keep-orientation"})) {
        return CliUsageError(kConvert, error);
    }
    if (parsed.positional.size() != 2) return CliUsageError(kConvert, "IN and OUT are needed");
    const std::string& in = parsed.positional[0];
    const std::string& out = parsed.positional[1];

    // Everything about the output is checked before the input is read.
    long outType = 0;
    if (parsed.Has("out-type")) {
        if (!ParseCliNumber(parsed.options["out-type"], 1, 15, &outType)) {
            return CliUsageError(kConvert, "--out-type must be a number from 1 to 15");
        }
    } else {
        outType = static_cast<long>(CliSaveTypeFromPath(out));
        if (outType == 0) return CliUsageError(kConvert, "no image type for the name " + out + " (give --out-type)");
    }
    long quality = -1;
    if (parsed.Has("quality") && !ParseCliNumber(parsed.options["quality"], 0, 100, &quality)) {
        return CliUsageError(kConvert, "--quality must be a number from 0 to 100");
    }
    long option = -1;
    if (parsed.Has("gif-encoder")) {
        if (outType != 2) return CliUsageError(kConvert, "--gif-encoder applies to GIF output only");
        if (!ParseCliNumber(parsed.options["gif-encoder"], 0, 2, &option)) {
            return CliUsageError(kConvert, "--gif-encoder must be 0, 1 or 2");
        }
    }
    if (parsed.Has("tiff-compression")) {
        if (outType != 6) return CliUsageError(kConvert, "--tiff-compression applies to TIFF output only");
        if (!ParseCliNumber(parsed.options["tiff-compression"], 0, 65535, &option)) {
            return CliUsageError(kConvert, "--tiff-compression must be a number from 0 to 65535");
        }
    }

    Image image;
    const int loaded = CliLoad(kConvert, parsed, in, &image);
    if (loaded != kCliOk) return loaded;
    if (quality >= 0) image.SetJpegQuality(static_cast<BYTE>(quality));
    if (option >= 0) image.SetEncodeOption(static_cast<DWORD>(option));
    image.SetError("");
    if (!image.Save(out.c_str(), static_cast<DWORD>(outType))) {
        const std::string text = image.GetLastError();
        return CliFailure(text.empty() ? "cannot write " + out : text);
    }
    return kCliOk;
}

}  // namespace

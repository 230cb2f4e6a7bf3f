// lumora-cli apply IN OUT [--seed N] [--select-rect L,T,R,B | --select-ellipse L,T,R,B]
//                 [--time] OP [OP ...]
//
// Runs the operations left to right on the picture read from IN and saves
// the result as OUT (type by extension). An OP is either an effect command
// by its name in the effect table (blur, emboss, increase-color-debth, ...)
// run exactly as the main window's dispatcher runs it, or one of the
// parameterised operations name=args listed in kUsage. The selection, given
// as the selection tools record it (image pixels, rows from the top), is
// added as the mouse adds it and applies to the first operation only: every
// effect removes it. --time prints the milliseconds of each operation on
// stderr, one line each ("<ms> ms <op>"), file reading and writing excluded.
// The arguments of an operation go to the image core as they are, within
// the range of its parameters; an operation the core refuses (a crop
// rectangle that is empty once clamped to the picture, say) ends the run
// with exit code 1 and writes nothing.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include "CliCommon.h"
#include "effects/EffectTable.h"
#include "effects/LineWarp.h"

namespace {

int RunApply(const std::vector<std::string>& args);

const CliCommand kApply(
    "apply",
    "apply IN OUT [--seed N] [--select-rect L,T,R,B | --select-ellipse L,T,R,B] [--time] OP [OP ...]\n"
    "  OP: an effect (blur, edge, emboss, gaussian-3x3, gaussian-5x5, sharpen, soften, dilate,\n"
    "      erode, median, contour, jitter, add-noise, invert, convert-to-gray-scale,\n"
    "      pseudo-colors, saturate, ellipse, flip, pixelize, reverse-image, rotate-left,\n"
    "      rotate-right, channel-red|green|blue, mask-red|green|blue|alpha,\n"
    "      rgb-bgr|brg|gbr|grb|rbg, equalize, normalize, stretch, log, root,\n"
    "      increase-color-debth) or one of: light=B,C  gamma=G  colorize=H,S\n"
    "      resample=W,H,MODE  rotate=ANGLE  crop=L,T,R,B  decrease-bpp=BITS,DIFFUSION,QUANTIZER\n"
    "      dither=METHOD  mix=FILE,OP[,X,Y]  combine=FILE2,FILE3[,ALPHA],SPACE\n"
    "      split-rgb=CHANNEL  split-hsl=CHANNEL  warp=SEED",
    RunApply);

// The Warp dialog's intensity when it opens.
const int kWarpIntensity = 4;
const long kMaxCoordinate = 1L << 30;
// The range of the core's signed 32-bit arguments.
const long kLongMin = -2147483647L - 1, kLongMax = 2147483647L;

// One operation of the command line. Files it reads are loaded before the
// first operation runs, into `pictures` in the order of `files`. run answers
// the core's own answer: false when the core refused the operation.
struct PlannedOp {
    std::string text;
    std::vector<std::string> files;
    std::vector<Image> pictures;
    std::function<bool(Image& image, std::vector<Image>& pictures)> run;
};

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

std::string JoinCommas(const std::vector<std::string>& parts, size_t begin, size_t end) {
    std::string text;
    for (size_t i = begin; i < end; ++i) {
        if (i > begin) text += ',';
        text += parts[i];
    }
    return text;
}

bool ParseFloat(const std::string& text, double min, double max, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < min || v > max) return false;
    *out = v;
    return true;
}

// `count` whole numbers separated by commas, each within [min, max].
bool ParseNumbers(const std::string& text, size_t count, long min, long max, std::vector<long>* out) {
    const std::vector<std::string> parts = SplitCommas(text);
    if (parts.size() != count) return false;
    out->assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        if (!ParseCliNumber(parts[i], min, max, &(*out)[i])) return false;
    }
    return true;
}

// A file an operation reads: its type must come from its name, as for IN.
bool CheckInputFile(const std::string& path, std::string* error) {
    DWORD type = 0;
    return CliLoadType(CliArgs(), path, &type, error);
}

// A dispatcher command, run as RunEffect runs it on a document.
PlannedOp TableOp(const std::string& text, UINT id, const lumora::EffectParams& params) {
    PlannedOp op;
    op.text = text;
    // As in the program, an effect reports nothing: one that leaves the
    // picture alone is not a failure.
    op.run = [id, params](Image& image, std::vector<Image>&) {
        if (!lumora::EffectLeavesPictureAlone(id, image)) lumora::RunEffectOperation(id, image, params);
        return true;
    };
    return op;
}

// Parses one OP; false with a message for an unknown name or bad arguments.
bool PlanOp(const std::string& text, PlannedOp* op, std::string* error) {
    const std::string::size_type eq = text.find('=');
    const std::string name = text.substr(0, eq);
    if (eq == std::string::npos) {
        const lumora::EffectEntry* entry = lumora::FindEffectByCliName(name.c_str());
        if (entry == nullptr) {
            *error = "unknown operation " + text;
            return false;
        }
        *op = TableOp(text, entry->id, lumora::EffectParams());
        return true;
    }
    const std::string value = text.substr(eq + 1);
    std::vector<long> n;
    op->text = text;

    if (name == "light") {
        // Any brightness and contrast: the core clamps each channel.
        if (!ParseNumbers(value, 2, kLongMin, kLongMax, &n)) {
            *error = "light=B,C needs two whole numbers (brightness, contrast in percent)";
            return false;
        }
        op->run = [n](Image& image, std::vector<Image>&) {
            return image.Light(static_cast<LONG>(n[0]), static_cast<LONG>(n[1]));
        };
    } else if (name == "gamma") {
        double g = 0;
        if (!ParseFloat(value, 0.001, 100.0, &g)) {
            *error = "gamma=G needs a number from 0.001 to 100";
            return false;
        }
        const float gamma = static_cast<float>(g);
        op->run = [gamma](Image& image, std::vector<Image>&) { return image.Gamma(gamma); };
    } else if (name == "colorize") {
        if (!ParseNumbers(value, 2, 0, 255, &n)) {
            *error = "colorize=H,S needs a hue and a saturation from 0 to 255";
            return false;
        }
        op->run = [n](Image& image, std::vector<Image>&) {
            return image.Colorize(static_cast<BYTE>(n[0]), static_cast<BYTE>(n[1]));
        };
    } else if (name == "resample") {
        if (!ParseNumbers(value, 3, 0, 1000000, &n) || n[0] < 1 || n[1] < 1 || n[2] > 2) {
            *error = "resample=W,H,MODE needs a width and height of at least 1 and a mode 0, 1 or 2";
            return false;
        }
        op->run = [n](Image& image, std::vector<Image>&) { return image.Resample(n[0], n[1], static_cast<int>(n[2])); };
    } else if (name == "rotate") {
        double a = 0;
        if (!ParseFloat(value, -36000.0, 36000.0, &a)) {
            *error = "rotate=ANGLE needs an angle in degrees";
            return false;
        }
        const float angle = static_cast<float>(a);
        op->run = [angle](Image& image, std::vector<Image>&) { return image.Rotate(angle); };
    } else if (name == "crop") {
        // Any corners: the core swaps them and clamps the rectangle to the
        // picture, and refuses one that is empty then.
        if (!ParseNumbers(value, 4, kLongMin, kLongMax, &n)) {
            *error = "crop=L,T,R,B needs four whole numbers (rows counted from the top)";
            return false;
        }
        op->run = [n](Image& image, std::vector<Image>&) {
            return image.Crop(static_cast<LONG>(n[0]), static_cast<LONG>(n[1]), static_cast<LONG>(n[2]),
                              static_cast<LONG>(n[3]));
        };
    } else if (name == "decrease-bpp") {
        if (!ParseNumbers(value, 3, 0, 8, &n) || (n[0] != 1 && n[0] != 4 && n[0] != 8) || n[1] > 1 || n[2] > 1) {
            *error = "decrease-bpp=BITS,DIFFUSION,QUANTIZER needs BITS 1, 4 or 8 and 0 or 1 for the others";
            return false;
        }
        lumora::EffectParams params;
        params.targetBpp = static_cast<int>(n[0]);
        params.errorDiffusion = n[1] != 0;
        params.useQuantizer = n[2] != 0;
        *op = TableOp(text, lumora::kCmdDecreaseDepth, params);
    } else if (name == "dither") {
        if (!ParseNumbers(value, 1, 0, 1, &n)) {
            *error = "dither=METHOD needs 0 (Floyd-Steinberg) or 1 (ordered)";
            return false;
        }
        lumora::EffectParams params;
        params.ditherMethod = static_cast<int>(n[0]);
        *op = TableOp(text, lumora::kCmdDither, params);
    } else if (name == "mix") {
        // FILE,OP or FILE,OP,X,Y; the file name may itself hold commas.
        const std::vector<std::string> parts = SplitCommas(value);
        std::vector<long> numbers;
        size_t fileParts = 0;
        if (parts.size() >= 4 &&
            ParseNumbers(JoinCommas(parts, parts.size() - 3, parts.size()), 3, -kMaxCoordinate, kMaxCoordinate,
                         &numbers) &&
            numbers[0] >= 0 && numbers[0] <= 8) {
            fileParts = parts.size() - 3;
        } else if (parts.size() >= 2 && ParseNumbers(parts.back(), 1, 0, 8, &numbers)) {
            fileParts = parts.size() - 1;
            numbers.push_back(0);
            numbers.push_back(0);
        } else {
            *error = "mix=FILE,OP[,X,Y] needs a file, an operation from 0 to 8 and whole offsets";
            return false;
        }
        op->files.push_back(JoinCommas(parts, 0, fileParts));
        op->run = [numbers](Image& image, std::vector<Image>& pictures) {
            image.Mix(pictures[0], static_cast<Image::ImageOpType>(numbers[0]), numbers[1], numbers[2]);
            return true;
        };
    } else if (name == "combine") {
        const std::vector<std::string> parts = SplitCommas(value);
        long space = 0;
        if ((parts.size() != 3 && parts.size() != 4) || !ParseCliNumber(parts.back(), 0, 4, &space) ||
            parts[0].empty() || parts[1].empty() || (parts.size() == 4 && parts[2].empty())) {
            *error = "combine=FILE2,FILE3[,ALPHA],SPACE needs two or three files and a colour space 0 to 4";
            return false;
        }
        op->files.assign(parts.begin(), parts.end() - 1);
        op->run = [space](Image& image, std::vector<Image>& pictures) {
            const Image first(image);
            return image.Combine(&first, &pictures[0], &pictures[1], pictures.size() > 2 ? &pictures[2] : nullptr,
                                 space);
        };
    } else if (name == "split-rgb" || name == "split-hsl") {
        if (!ParseNumbers(value, 1, 0, 2, &n)) {
            *error = name + "=CHANNEL needs a channel 0, 1 or 2";
            return false;
        }
        const bool hsl = name == "split-hsl";
        const long channel = n[0];
        op->run = [hsl, channel](Image& image, std::vector<Image>&) {
            Image part;
            Image* targets[3] = {nullptr, nullptr, nullptr};
            targets[channel] = &part;
            const bool ok = hsl ? image.SplitHSL(targets[0], targets[1], targets[2])
                                : image.SplitRGB(targets[0], targets[1], targets[2]);
            if (ok) image.Adopt(part);
            return ok;
        };
    } else if (name == "warp") {
        if (!ParseNumbers(value, 1, 0, 0x7FFFFFFFL, &n)) {
            *error = "warp=SEED needs a whole number from 0";
            return false;
        }
        const unsigned seed = static_cast<unsigned>(n[0]);
        op->run = [seed](Image& image, std::vector<Image>&) {
            if (!image.IsValid()) return false;
            LineWarp warp;
            std::srand(seed);
            AddWarpLines(warp, static_cast<LONG>(image.GetWidth()), static_cast<LONG>(image.GetHeight()),
                         kWarpIntensity);
            return WarpImage(image, warp);
        };
    } else {
        *error = "unknown operation " + text;
        return false;
    }
    for (const std::string& file : op->files) {
        if (!CheckInputFile(file, error)) return false;
    }
    return true;
}

int RunApply(const std::vector<std::string>& args) {
    // Options anywhere; the first two other arguments are IN and OUT, the rest
    // are operations.
    std::vector<std::string> positional;
    bool timing = false;
    std::string seedText, selectText, selectOption;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
            positional.push_back(a);
            continue;
        }
        if (a == "--time") {
            if (timing) return CliUsageError(kApply, "option --time given twice");
            timing = true;
            continue;
        }
        std::string* target = nullptr;
        if (a == "--seed") {
            if (!seedText.empty()) return CliUsageError(kApply, "option --seed given twice");
            target = &seedText;
        } else if (a == "--select-rect" || a == "--select-ellipse") {
            if (!selectOption.empty()) return CliUsageError(kApply, "only one selection can be given");
            selectOption = a;
            target = &selectText;
        } else {
            return CliUsageError(kApply, "unknown option " + a);
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            return CliUsageError(kApply, "option " + a + " needs a value");
        }
        *target = args[++i];
    }
    if (positional.size() < 2) return CliUsageError(kApply, "IN and OUT are needed");
    if (positional.size() < 3) return CliUsageError(kApply, "no operation given");
    const std::string& in = positional[0];
    const std::string& out = positional[1];

    long seed = 0;
    if (!seedText.empty() && !ParseCliNumber(seedText, 0, 0x7FFFFFFFL, &seed)) {
        return CliUsageError(kApply, "--seed must be a whole number from 0");
    }
    std::vector<long> corners;
    if (!selectOption.empty() && !ParseNumbers(selectText, 4, -kMaxCoordinate, kMaxCoordinate, &corners)) {
        return CliUsageError(kApply, selectOption + " needs four whole numbers L,T,R,B");
    }
    const DWORD outType = CliSaveTypeFromPath(out);
    if (outType == 0) return CliUsageError(kApply, "no image type for the name " + out);

    std::vector<std::unique_ptr<PlannedOp>> ops;
    for (size_t i = 2; i < positional.size(); ++i) {
        std::unique_ptr<PlannedOp> op(new PlannedOp);
        std::string error;
        if (!PlanOp(positional[i], op.get(), &error)) return CliUsageError(kApply, error);
        ops.push_back(std::move(op));
    }

    Image image;
    const int loaded = CliLoad(kApply, CliArgs(), in, &image);
    if (loaded != kCliOk) return loaded;
    for (auto& op : ops) {
        for (const std::string& file : op->files) {
            op->pictures.emplace_back();
            const int status = CliLoad(kApply, CliArgs(), file, &op->pictures.back());
            if (status != kCliOk) return status;
        }
    }

    // The program seeds the generator with the time at start-up.
    std::srand(seedText.empty() ? static_cast<unsigned>(std::time(nullptr)) : static_cast<unsigned>(seed));

    if (!corners.empty()) {
        // As the mouse adds a finished selection: rows counted from the bottom.
        const LONG h = static_cast<LONG>(image.GetHeight());
        RECT rect;
        rect.left = static_cast<LONG>(corners[0]);
        rect.top = h - static_cast<LONG>(corners[1]) - 1;
        rect.right = static_cast<LONG>(corners[2]);
        rect.bottom = h - static_cast<LONG>(corners[3]) - 1;
        if (selectOption == "--select-rect") image.SelectionAddRect(rect);
        else image.SelectionAddEllipse(rect);
    }

    for (auto& op : ops) {
        const auto start = std::chrono::steady_clock::now();
        image.SetError("");
        const bool done = op->run(image, op->pictures);
        const auto end = std::chrono::steady_clock::now();
        if (!done) {
            // Nothing is written for a chain that could not run to its end.
            const std::string why = image.GetLastError();
            return CliFailure(op->text + " was refused by the image core" + (why.empty() ? "" : ": " + why));
        }
        // Every effect removes the selection.
        image.SelectionDelete();
        if (timing) {
            const double ms = std::chrono::duration<double, std::milli>(end - start).count();
            std::fprintf(stderr, "%.3f ms %s\n", ms, op->text.c_str());
        }
    }

    image.SetError("");
    if (!image.Save(out.c_str(), outType)) {
        const std::string text = image.GetLastError();
        return CliFailure(text.empty() ? "cannot write " + out : text);
    }
    return kCliOk;
}

}  // namespace

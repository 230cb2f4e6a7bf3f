/*
 * Keeps a list of sub-commands, which CliCommand objects join as they are constructed, and holds
 * the argument handling the sub-commands share. ParseCliArgs splits arguments into positional ones
 * and options, ParseCliNumber checks numeric option text, and CliLoad uses both to pick a type,
 * frame and orientation flag before loading an Image. Errors come back as exit codes:
 * CliUsageError for bad arguments, CliFailure for reads or writes that fail.
 */
#include "CliCommon.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/core/ImageTypes.h"

namespace {

// A function-local static is built on first call, so CliCommand objects at namespace scope in any
// file can register during static initialization, whatever order the files initialize in.
std::vector<const CliCommand*>& Registry() {
    static std::vector<const CliCommand*> commands;
    return commands;
}

}  // namespace

CliCommand::CliCommand(const char* n, const char* u, Run r) : name(n), usage(u), run(r) { Registry().push_back(this); }

// Returns a sorted copy, so the registry keeps registration order while callers, such as main's
// usage list, see commands by name.
std::vector<const CliCommand*> CliCommands() {
    std::vector<const CliCommand*> commands = Registry();
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand* a, const CliCommand* b) { return std::strcmp(a->name, b->name) < 0; });
    return commands;
}

bool ParseCliArgs(const std::vector<std::string>& args, const std::vector<std::string>& allowed, CliArgs* out,
                  std::string* error, const std::vector<std::string>& flags) {
    *out = CliArgs();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only text starting with "--" is an option; "-x" and a lone "-" stay positional.
        if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
            out->positional.push_back(a);
            continue;
        }
        const std::string name = a.substr(2);
        // Flags are looked up before allowed names, so a name in both lists takes no value.
        const bool flag = std::find(flags.begin(), flags.end(), name) != flags.end();
        if (!flag && std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            *error = "unknown option " + a;
            return false;
        }
        if (out->Has(name)) {
            *error = "option " + a + " given twice";
            return false;
        }
        if (flag) {
            out->options[name] = std::string();
            continue;
        }
        if (i + 1 >= args.size()) {
            *error = "option " + a + " needs a value";
            return false;
        }
        // The next argument is taken as the value as it stands, even when it starts with "--":
        // "--type --frame" sets type to "--frame".
        out->options[name] = args[++i];
    }
    return true;
}

bool ParseCliNumber(const std::string& text, long min, long max, long* out) {
    // At most 18 characters keeps every accepted value below 10^18, so strtoll cannot overflow; a
    // leading "+" or space fails the digit check below.
    if (text.empty() || text.size() > 18) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    // A lone "-" has no digits.
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    }
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < min || v > max) return false;
    *out = static_cast<long>(v);
    return true;
}

int CliUsageError(const CliCommand& command, const std::string& message) {
    std::fprintf(stderr, "lumora-cli: %s\nusage: lumora-cli %s\n", message.c_str(), command.usage);
    return kCliUsage;
}

int CliFailure(const std::string& text) {
    std::fprintf(stderr, "lumora-cli: %s\n", text.c_str());
    return kCliFailed;
}

bool CliLoadType(const CliArgs& args, const std::string& path, DWORD* type, std::string* error) {
    if (args.Has("type")) {
        long t = 0;
        if (!ParseCliNumber(args.options.at("type"), 0, kImageWebp, &t)) {
            *error = "--type must be a number from 0 to 16";
            return false;
        }
        *type = static_cast<DWORD>(t);
        return true;
    }
    *type = ImageTypeFromPath(path.c_str());
    // Zero means the file name gave no type.
    if (*type == 0) {
        *error = "no image type for the name " + path + " (give --type)";
        return false;
    }
    return true;
}

int CliLoad(const CliCommand& command, const CliArgs& args, const std::string& path, Image* image) {
    std::string error;
    DWORD type = 0;
    if (!CliLoadType(args, path, &type, &error)) return CliUsageError(command, error);
    long frame = 0;
    if (args.Has("frame") && !ParseCliNumber(args.options.at("frame"), 0, 0x7FFFFFFF, &frame)) {
        return CliUsageError(command, "--frame must be a number from 0 up");
    }
    // Both setters run on every call, so a frame or flags left on the image earlier are reset to 0
    // when the options are absent.
    image->SetFrame(static_cast<LONG>(frame));
    image->SetFlags(args.Has("keep-orientation") ? kImageFlagKeepOrientation : 0);
    // Clearing first means any error text read after a failed Load came from this load; empty text
    // gets a generic message.
    image->SetError("");
    if (!image->Load(path.c_str(), type)) {
        const std::string text = image->GetLastError();
        return CliFailure(text.empty() ? "cannot open " + path : text);
    }
    return kCliOk;
}

DWORD CliSaveTypeFromPath(const std::string& path) {
    const std::string::size_type dot = path.find_last_of('.');
    const std::string::size_type slash = path.find_last_of("/\\");
    // The dot must follow the last slash or backslash: "dir.v2/out" answers 0, while "a/b.PNG"
    // passes "PNG".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
    return ImageSaveTypeFromExtension(path.c_str() + dot + 1);
}

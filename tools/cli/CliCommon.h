// lumora-cli: what the sub-commands share.
//
// Every sub-command lives in its own file and registers itself with a
// CliCommand object at namespace scope:
//
//   static const CliCommand kInfo("info", "info FILE [--type N] [--frame K]", RunInfo);
//
// Exit codes: 0 success, 1 the picture could not be read or written (the
// image's error text on stderr), 2 bad arguments (usage on stderr).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "image/core/Image.h"

enum CliExit { kCliOk = 0, kCliFailed = 1, kCliUsage = 2 };

// A sub-command: its name, its usage line and its entry point, which gets
// the arguments after the name.
struct CliCommand {
    typedef int (*Run)(const std::vector<std::string>& args);
    CliCommand(const char* name, const char* usage, Run run);
    const char* name;
    const char* usage;
    Run run;
};

// The registered sub-commands, sorted by name.
std::vector<const CliCommand*> CliCommands();

// Arguments split into positional ones and "--name value" options.
struct CliArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool Has(const std::string& name) const { return options.count(name) != 0; }
};

// Splits args; every option must be one of `allowed` (names without the
// dashes), appear once and have a value, or be one of `flags`, which take
// none (their value is empty). False with a message otherwise.
bool ParseCliArgs(const std::vector<std::string>& args, const std::vector<std::string>& allowed, CliArgs* out,
                  std::string* error, const std::vector<std::string>& flags = {});

// A whole decimal number within [min, max].
bool ParseCliNumber(const std::string& text, long min, long max, long* out);

// Writes "lumora-cli: <message>" and the command's usage to stderr; answers 2.
int CliUsageError(const CliCommand& command, const std::string& message);

// Writes "lumora-cli: <text>" to stderr; answers 1.
int CliFailure(const std::string& text);

// The type a picture is read with: --type when given (0 to 15), else the
// picture loader's choice from the file name. False (with a message) when
// --type is bad or the name gives no type.
bool CliLoadType(const CliArgs& args, const std::string& path, DWORD* type, std::string* error);

// Loads the picture as lumora-cli reads every input: frame from --frame,
// type from CliLoadType, shown upright as its orientation tag says unless
// --keep-orientation is given. Answers an exit code; kCliOk when the image holds
// the picture.
int CliLoad(const CliCommand& command, const CliArgs& args, const std::string& path, Image* image);

// The type written for a file name's extension (bmp, jpg/jpeg, png, gif,
// tif/tiff, tga, pcx, ico, wbmp, jp2, j2k/jpc, pgx, pnm/pgm/ppm, ras), in
// any case; 0 when there is none.
DWORD CliSaveTypeFromPath(const std::string& path);

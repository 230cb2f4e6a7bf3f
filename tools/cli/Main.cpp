// lumora-cli: the image core from the command line.
//
//   lumora-cli COMMAND ARGS...
//
// The sub-commands register themselves (see CliCommon.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CliCommon.h"

int main(int argc, char** argv) {
    const std::vector<const CliCommand*> commands = CliCommands();
    if (argc >= 2) {
        for (const CliCommand* c : commands) {
            if (std::strcmp(argv[1], c->name) == 0) {
                return c->run(std::vector<std::string>(argv + 2, argv + argc));
            }
        }
        std::fprintf(stderr, "lumora-cli: unknown command %s\n", argv[1]);
    }
    std::fprintf(stderr, "usage:\n");
    for (const CliCommand* c : commands) std::fprintf(stderr, "  lumora-cli %s\n", c->usage);
    return kCliUsage;
}

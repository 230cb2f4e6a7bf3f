// Finding the lumora-cli of the same build, for the tests that run it as a
// program (POSIX builds only).
#pragma once

#ifndef _WIN32

#include <unistd.h>

#include <filesystem>
#include <string>

namespace clitest {

// lumora-cli of the same build: <build>/tools/lumora-cli beside <build>/tests.
// Empty when it was not built (the tests that run it then fail).
inline std::string CliPath() {
    namespace fs = std::filesystem;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return std::string();
    self[n] = '\0';
    const fs::path cli = fs::path(self).parent_path().parent_path() / "tools" / "lumora-cli";
    return fs::exists(cli) ? cli.string() : std::string();
}

}  // namespace clitest

#endif  // _WIN32

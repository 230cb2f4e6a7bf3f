#include <windows.h>

#include "app/Startup.h"

#ifdef LUMORA_TEST_SEAMS
#include <cstdlib>

#include "image/core/PixelBlockBudget.h"

namespace {

// Test builds only: the end-to-end tests make memory run short through a
// ceiling on the pixel blocks (bytes), given in the environment.
void ApplyTestMemoryCeiling() {
    if (const char* bytes = std::getenv("LUMORA_TEST_PIXEL_BUDGET"))
        SetPixelBlockBudget(static_cast<size_t>(std::strtoull(bytes, nullptr, 10)));
}

}  // namespace
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
#ifdef LUMORA_TEST_SEAMS
    ApplyTestMemoryCeiling();
#endif
    return lumora::RunLumora(instance, commandLine, showCommand);
}

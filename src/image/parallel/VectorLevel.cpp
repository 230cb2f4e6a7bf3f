// See VectorLevel.h.
#include "image/parallel/VectorLevel.h"

#include <atomic>

#include "image/parallel/Parallel.h"

namespace parallel {

namespace {

// Starts at the widest level, so the machine's level is used unchanged until SetVectorCeiling
// lowers it.
std::atomic<int> gCeiling{kAvx2Level};

VectorLevel Detect() {
    if (!Sse2Built()) return kPlainLevel;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    // AVX2 is reported only together with SSSE3, so code at kAvx2Level may also use the byte
    // shuffle; compilers without these builtins stop at kSse2Level.
    if (BuiltVectorLevel() >= kAvx2Level && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("ssse3"))
        return kAvx2Level;
    if (__builtin_cpu_supports("ssse3")) return kSsse3Level;
#endif
    return kSse2Level;
}

}  // namespace

VectorLevel BuiltVectorLevel() {
    if (!Sse2Built()) return kPlainLevel;
#if defined(_WIN32)
    return kSsse3Level;
#else
    return kAvx2Level;
#endif
}

VectorLevel MachineVectorLevel() {
    // Detection runs once, on the first call; later calls return the stored answer.
    static const VectorLevel level = Detect();
    return level;
}

VectorLevel UsableVectorLevel() {
    if (PlainCode()) return kPlainLevel;
    const int machine = MachineVectorLevel();
    const int ceiling = gCeiling.load(std::memory_order_relaxed);
    return static_cast<VectorLevel>(machine < ceiling ? machine : ceiling);
}

void SetVectorCeiling(VectorLevel level) { gCeiling.store(level, std::memory_order_relaxed); }

}  // namespace parallel

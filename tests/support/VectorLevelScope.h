// Runs a block of a test with the fast paths kept to one vector level
// (AVX2, SSSE3, SSE2 or the plain code), restoring the previous state after.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "image/parallel/Parallel.h"
#include "image/parallel/VectorLevel.h"

namespace vectortest {

struct Level {
    const char* name;
    parallel::VectorLevel level;
};

// Widest first: every level the build has code for (a machine short of
// one fails the test in VectorLevelScope rather than quietly running a
// narrower one), down to the plain code.
inline std::vector<Level> Levels() {
    const Level all[] = {{"avx2", parallel::kAvx2Level},
                         {"ssse3", parallel::kSsse3Level},
                         {"sse2", parallel::kSse2Level},
                         {"plain", parallel::kPlainLevel}};
    std::vector<Level> levels;
    for (const Level& l : all) {
        if (l.level <= parallel::BuiltVectorLevel()) levels.push_back(l);
    }
    return levels;
}

class VectorLevelScope {
public:
    explicit VectorLevelScope(const Level& l) : plain_(parallel::PlainCode()) {
        parallel::SetPlainCode(l.level == parallel::kPlainLevel);
        parallel::SetVectorCeiling(l.level == parallel::kPlainLevel ? parallel::kAvx2Level : l.level);
        EXPECT_EQ(l.level, parallel::UsableVectorLevel())
            << "this machine or build cannot run the " << l.name << " steps";
    }
    ~VectorLevelScope() {
        parallel::SetPlainCode(plain_);
        parallel::SetVectorCeiling(parallel::kAvx2Level);
    }
    VectorLevelScope(const VectorLevelScope&) = delete;
    VectorLevelScope& operator=(const VectorLevelScope&) = delete;

private:
    bool plain_;
};

}  // namespace vectortest

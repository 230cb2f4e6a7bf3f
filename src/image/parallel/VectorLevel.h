// Which vector code a fast path may run: SSE2 as built (Parallel.h), and
// the wider instruction sets the processor offers, checked once at run time
// (SSSE3's byte shuffle, AVX2's 32-byte registers). Code for the wider sets
// is compiled for them function by function, so the program itself still
// runs on a processor with SSE2 only; the i686 product, built without SSE2,
// has none of it.
#pragma once

namespace parallel {

enum VectorLevel {
    kPlainLevel = 0,
    kSse2Level = 1,
    kSsse3Level = 2,
    kAvx2Level = 3,
};

// The widest level the build has code for: kPlainLevel without SSE2 code,
// kSsse3Level for Windows (GCC does not keep the stack aligned for spilled
// 32-byte registers there), else kAvx2Level.
VectorLevel BuiltVectorLevel();

// The widest level the processor and the build offer.
VectorLevel MachineVectorLevel();

// The level the fast paths use: the machine's, kept to the ceiling below,
// and kPlainLevel while PlainCode() is set.
VectorLevel UsableVectorLevel();

// A ceiling for UsableVectorLevel (default kAvx2Level): tests lower it to
// run the narrower steps on a machine that has the wider ones.
void SetVectorCeiling(VectorLevel level);

}  // namespace parallel

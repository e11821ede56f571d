// A region of a source file compiled for an instruction set that the rest
// of the file does not assume (the AVX2 and AVX-512 kernels, chosen at run
// time):
//   QUORVEL_TARGET_BEGIN("avx2,fma")
//   namespace avx2 { ... }
//   QUORVEL_TARGET_END
// Every function defined in between, the inline ones of included files
// too, is compiled for that set.
#pragma once

#define QUORVEL_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define QUORVEL_TARGET_BEGIN(isa) \
    QUORVEL_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define QUORVEL_TARGET_END QUORVEL_PRAGMA(clang attribute pop)
#else
#define QUORVEL_TARGET_BEGIN(isa) QUORVEL_PRAGMA(GCC push_options) QUORVEL_PRAGMA(GCC target(isa))
#define QUORVEL_TARGET_END QUORVEL_PRAGMA(GCC pop_options)
#endif

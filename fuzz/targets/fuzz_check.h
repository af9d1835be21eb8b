#pragma once

#include <cstdio>
#include <cstdlib>

// A property that must hold whatever the input: when it does not, say which
// and abort, so that libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition, what)                                                                    \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            std::fprintf(stderr, "property broken at %s:%d: %s\n", __FILE__, __LINE__, what);         \
            std::abort();                                                                              \
        }                                                                                              \
    } while (false)

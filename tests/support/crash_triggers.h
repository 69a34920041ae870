#pragma once

// Faults the crash-capture tests cause on purpose, in the crashing child only.
namespace kavro::test {

// Never equal to a depth, but the compiler cannot know it: the recursion has no end it can see.
inline volatile int g_never_depth = -1;

// Recurses until the thread's stack overflows; the padding and the addition after the call
// keep it from becoming a loop.
inline int overflow_stack(int depth)
{
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth == g_never_depth) {
        return 0;
    }
    return overflow_stack(depth + 1) + pad[0];
}

// A SIGSEGV; exempt from UndefinedBehaviorSanitizer, which would report the store instead.
__attribute__((no_sanitize("undefined"))) inline void write_through_null()
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

}  // namespace kavro::test

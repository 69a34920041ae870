#include "base/crash_handler_posix.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// POSIX systems other than Linux (macOS, the BSDs): there is no portable way to reach the
// other threads from a signal handler, so the dump holds the signal and the crashing
// thread's own stack, and says that the rest is missing.
namespace kavro::base::crash_detail {

unsigned long current_thread_id()
{
#if defined(__APPLE__)
    std::uint64_t id = 0;
    ::pthread_threadid_np(nullptr, &id);
    return static_cast<unsigned long>(id);
#else
    // pthread_t is an integer on some systems and a pointer on others.
    const pthread_t self = ::pthread_self();
    unsigned long id = 0;
    std::memcpy(&id, &self, std::min(sizeof id, sizeof self));
    return id != 0 ? id : 1;
#endif
}

void thread_name(unsigned long thread, char* out, unsigned long size)
{
    out[0] = '\0';
#if defined(__APPLE__) || defined(__GLIBC__)
    // Only the calling thread's own name is asked for, which reads no file.
    if (thread == current_thread_id()) {
        ::pthread_getname_np(::pthread_self(), out, size);
    }
#else
    (void)thread;
    (void)size;
#endif
}

void write_other_threads(unsigned long)
{
    write_text("(the stacks of the other threads are not captured on this platform)\n\n");
}

void install_platform_handlers() {}

}  // namespace kavro::base::crash_detail

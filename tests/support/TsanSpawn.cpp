// Linked into the test programs of the ThreadSanitizer build only.
//
// QProcess starts a program the vfork way: clone(CLONE_VM | CLONE_VFORK)
// with the child running on a stack inside the parent's memory until it
// execs. ThreadSanitizer's clone interceptor handles every clone as a fork:
// in the child it marks the process as forked while threads ran and sets
// the calling thread to ignore every later interceptor, memory access and
// synchronisation. With CLONE_VM the child's memory is the parent's, so the
// thread that started the program is left with those ignores when the child
// execs: its mutex unlocks no longer hand anything over, and whatever it
// wrote before is reported as racing with the reads of any thread it later
// hands work to (the store thread reading a SaveMatch caller's arguments,
// "as if synchronized via sleep"); its own later races go unseen.
//
// Here the vfork clone becomes a fork (the child gets a copy of the memory
// and the parent still waits until it execs), the same as the sanitizer
// makes of vfork() itself, so its fork handling stays in the child.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    auto* parentTid = va_arg(rest, pid_t*);
    auto* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    // The next clone after the program's own: the sanitizer's.
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD))
        flags &= ~CLONE_VM;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}

#pragma once

// Clang's thread-safety analysis: which mutex guards a member, which a function needs held. GCC ignores them;
// scripts/thread-safety.sh checks them with clang. Put the guard on the member, not in a trailing comment.

#if defined(__clang__)
#define TAVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TAVO_THREAD_ANNOTATION(x)
#endif

// On a lock type (core::Mutex) and on the scoped holders of one (core::MutexLock).
#define TAVO_CAPABILITY(name) TAVO_THREAD_ANNOTATION(capability(name))
#define TAVO_SCOPED_CAPABILITY TAVO_THREAD_ANNOTATION(scoped_lockable)

// On a member: read and written only with `mutex` held; PT_ for what a pointer member points to.
#define TAVO_GUARDED_BY(mutex) TAVO_THREAD_ANNOTATION(guarded_by(mutex))
#define TAVO_PT_GUARDED_BY(mutex) TAVO_THREAD_ANNOTATION(pt_guarded_by(mutex))

// On a function (or a lambda): the caller holds, or must not hold, these.
#define TAVO_REQUIRES(...) TAVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TAVO_EXCLUDES(...) TAVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// On the functions of a lock type.
#define TAVO_ACQUIRE(...) TAVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TAVO_RELEASE(...) TAVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TAVO_TRY_ACQUIRE(...) TAVO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TAVO_RETURN_CAPABILITY(x) TAVO_THREAD_ANNOTATION(lock_returned(x))

// A function whose locking the analysis cannot follow; say why where it is used.
#define TAVO_NO_THREAD_SAFETY_ANALYSIS TAVO_THREAD_ANNOTATION(no_thread_safety_analysis)

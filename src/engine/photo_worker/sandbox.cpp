#include "engine/photo_worker/sandbox.hpp"

#include <linux/close_range.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>

#include "engine/photo_worker/protocol.hpp"

namespace parvula::photo {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Argument conditions, written without the header's compound literals (C, not C++).
scmp_arg_cmp arg_is(unsigned arg, scmp_datum_t value) { return {arg, SCMP_CMP_EQ, value, 0}; }
scmp_arg_cmp arg_has(unsigned arg, scmp_datum_t bits) { return {arg, SCMP_CMP_MASKED_EQ, bits, bits}; }

struct FilterFree {
    void operator()(void* ctx) const { seccomp_release(ctx); }
};

// Why each call is allowed. Everything not listed fails with EPERM: opening, making or
// changing anything by name, sockets, new processes, signals or limits aimed at other
// processes, io_uring (whose operations no filter sees), keys, IPC, changing folders.
// The list was found by tracing the worker over the test photos and the fuzz corpus
// (JPEG, PNG, WebP, HEIC in and out, copies cleaned), plain and under the sanitizers.
constexpr const char* kAllowed[] = {
    // The request's descriptors: reading the photo, writing the result, copying a file's
    // data in the kernel and leaving its holes (lseek SEEK_DATA/SEEK_HOLE, ftruncate).
    "read", "readv", "pread64", "preadv", "preadv2", "write", "writev", "pwrite64", "pwritev", "pwritev2", "lseek",
    "ftruncate", "copy_file_range", "close", "fcntl",
    // Sizes of the descriptors held (the C library's fstat goes through newfstatat with an
    // empty name; see the rules with arguments below).
    "fstat",
    // Memory: the allocator, the photo mapped from its descriptor, thread stacks and their
    // guard pages.
    "brk", "mmap", "munmap", "mremap", "mprotect", "madvise",
    // Threads of this process: waiting for each other, their start and end (clone itself is
    // below, threads only).
    "futex", "set_robust_list", "get_robust_list", "rseq", "sched_yield", "sched_getaffinity", "gettid", "getpid",
    "getppid", "exit", "exit_group", "restart_syscall",
    // Signals within the process (aimed at other processes: see tgkill below).
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack",
    // Time, for the libraries' timings and the watch on the application.
    "clock_gettime", "clock_getres", "clock_nanosleep", "nanosleep", "gettimeofday", "getrusage",
    // Seeds for hash tables (the C++ and GLib libraries).
    "getrandom",
    // GLib's wake-ups between threads (an eventfd, made on first use) and its waits on them.
    "eventfd2", "poll", "ppoll",
    // Who we are, asked by GLib.
    "getuid", "geteuid", "getgid", "getegid",
};

}  // namespace

void limit_resources() {
    // 2 GiB holds the largest picture a run accepts (100 megapixels, decoded and encoded)
    // several times over. The address sanitizer reserves terabytes of shadow up front, so a
    // sanitizer build (address and undefined behaviour together) runs without it.
    if (!kAddressSanitizer) {
        rlimit as{2ull << 30, 2ull << 30};
        setrlimit(RLIMIT_AS, &as);
    }
    rlimit core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
}

void close_other_descriptors() {
    // The application hands over 0-2 and the socket only; anything else that got through (a
    // descriptor a library of the application left open across exec) goes before the first
    // photo.
    const unsigned first = static_cast<unsigned>(kWorkerSocketFd) + 1;
    if (syscall(SYS_close_range, first, ~0u, 0) != 0) {
        for (int fd = static_cast<int>(first); fd < 65536; ++fd) close(fd);
    }
}

namespace {

// The allowlist, for the template (which also makes decoders) or for a decoder.
bool seal(bool makes_decoders) {
    std::unique_ptr<void, FilterFree> ctx(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
    if (!ctx) return false;
    // Every thread of the process, those the libraries started while loading included, gets
    // the filter (and no_new_privs) at once; a thread left out would keep every right.
    bool ok = seccomp_attr_set(ctx.get(), SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    auto allow = [&](const char* name, std::initializer_list<scmp_arg_cmp> args = {}) {
        const int nr = seccomp_syscall_resolve_name(name);
        if (nr == __NR_SCMP_ERROR) return;  // not a call this kernel's headers know
        ok = ok && seccomp_rule_add_array(ctx.get(), SCMP_ACT_ALLOW, nr, static_cast<unsigned>(args.size()),
                                          args.begin()) == 0;
    };
    for (const char* name : kAllowed) allow(name);
    // The sanitizers' runtime (sanitizer builds only) tells whether memory can be read by
    // writing it into a pipe of its own: without one, every check of an object's type fails.
    if (kAddressSanitizer) {
        allow("pipe");
        allow("pipe2");
    }

    const auto self = static_cast<scmp_datum_t>(getpid());
    // fstat and fstatat of a descriptor, by an empty name: a name is never looked up.
    allow("newfstatat", {arg_has(3, AT_EMPTY_PATH)});
    allow("statx", {arg_has(2, AT_EMPTY_PATH)});
    // clone3 says what it makes in a structure a filter cannot read, so it reports "not
    // supported" and the C library falls back to clone, whose flags can be read.
    const int clone3 = seccomp_syscall_resolve_name("clone3");
    if (clone3 != __NR_SCMP_ERROR) ok = ok && seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(ENOSYS), clone3, 0) == 0;
    if (makes_decoders) {
        // The template makes one decoder per request (fork), with a socket of its own that
        // it moves to the socket's number, tied to the template's life; and reaps it.
        allow("clone");
        allow("wait4");
        allow("socketpair", {arg_is(0, AF_UNIX)});
        allow("dup2");
        allow("dup3");
        allow("prctl", {arg_is(0, PR_SET_PDEATHSIG)});
        // The decoder's own seal, on top of this one: it can only take rights away.
        allow("prctl", {arg_is(0, PR_SET_NO_NEW_PRIVS)});
        allow("seccomp");
    } else {
        // A decoder starts threads, never a process.
        allow("clone", {arg_has(0, CLONE_THREAD)});
    }
    // Signals to this process's own threads (abort() raises one): the process named must be us.
    allow("tgkill", {arg_is(0, self)});
    allow("rt_tgsigqueueinfo", {arg_is(0, self)});
    allow("rt_sigqueueinfo", {arg_is(0, self)});
    // Our own limits, read or lowered (pid 0 or our own).
    allow("prlimit64", {arg_is(0, 0)});
    allow("prlimit64", {arg_is(0, self)});
    allow("getrlimit");
    // Naming a thread (GLib does for its pool) and reading the name.
    allow("prctl", {arg_is(0, PR_SET_NAME)});
    allow("prctl", {arg_is(0, PR_GET_NAME)});
    // Messages in and out, on the socket to the application only.
    for (const char* name : {"recvmsg", "sendmsg", "recvfrom", "sendto"})
        allow(name, {arg_is(0, static_cast<scmp_datum_t>(kWorkerSocketFd))});
    return ok && seccomp_load(ctx.get()) == 0;
}

}  // namespace

bool seal_template() { return seal(true); }

bool seal_process() { return seal(false); }

}  // namespace parvula::photo

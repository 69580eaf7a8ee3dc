#include "engine/photo_worker/sandbox.hpp"

#include <sched.h>
#include <seccomp.h>
#include <sys/resource.h>

#include <cerrno>
#include <memory>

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

struct FilterFree {
    void operator()(void* ctx) const { seccomp_release(ctx); }
};

}  // namespace

void limit_resources() {
    // 2 GiB holds the largest picture a run accepts (100 megapixels, decoded and encoded)
    // several times over. The address sanitizer reserves terabytes of shadow up front, so a
    // sanitizer build runs without it.
    if (!kAddressSanitizer) {
        rlimit as{2ull << 30, 2ull << 30};
        setrlimit(RLIMIT_AS, &as);
    }
    rlimit core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
}

bool seal_process() {
    std::unique_ptr<void, FilterFree> ctx(seccomp_init(SCMP_ACT_ALLOW));
    if (!ctx) return false;
    const auto refuse = SCMP_ACT_ERRNO(EPERM);
    bool ok = true;
    auto deny = [&](const char* name) {
        int nr = seccomp_syscall_resolve_name(name);
        if (nr == __NR_SCMP_ERROR) return;  // not a call this kernel's headers know
        ok = ok && seccomp_rule_add(ctx.get(), refuse, nr, 0) == 0;
    };
    for (const char* name :
         {"open", "openat", "openat2", "creat", "open_by_handle_at", "name_to_handle_at", "open_tree", "fsopen",
          "socket", "socketpair", "connect", "bind", "listen", "accept", "accept4", "execve", "execveat", "fork",
          "vfork", "ptrace", "process_vm_writev", "process_vm_readv", "mknod", "mknodat", "unlink", "unlinkat",
          "rename", "renameat", "renameat2", "mkdir", "mkdirat", "rmdir", "link", "linkat", "symlink", "symlinkat",
          "chmod", "fchmodat", "chown", "lchown", "fchownat", "truncate", "mount", "umount2", "chroot", "pivot_root",
          "setuid", "setgid", "setreuid", "setregid", "setresuid", "setresgid", "unshare", "setns", "kill", "tkill",
          "memfd_create", "userfaultfd", "bpf", "perf_event_open", "init_module", "finit_module"})
        deny(name);
    // Threads are what the library works with; a new process is not. clone3 says so in a
    // structure a filter cannot read, so it reports "not supported" and the C library falls
    // back to clone, whose flags can be read.
    const scmp_arg_cmp no_thread{0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0};
    ok = ok && seccomp_rule_add_array(ctx.get(), refuse, SCMP_SYS(clone), 1, &no_thread) == 0;
    int clone3 = seccomp_syscall_resolve_name("clone3");
    if (clone3 != __NR_SCMP_ERROR) ok = ok && seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(ENOSYS), clone3, 0) == 0;
    return ok && seccomp_load(ctx.get()) == 0;
}

}  // namespace parvula::photo

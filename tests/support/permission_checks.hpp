#pragma once
// Shared by the test suites that need permission errors while running as root (as CI does).
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace parvula::test {

// Lets root see permission errors: drops the calling thread's power to bypass file
// permissions while alive.
class PermissionChecksOn {
public:
    PermissionChecksOn() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        syscall(SYS_capget, &header, saved_);
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header, lowered);
    }
    ~PermissionChecksOn() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        syscall(SYS_capset, &header, saved_);
    }

private:
    __user_cap_data_struct saved_[2] = {};
};

}  // namespace parvula::test

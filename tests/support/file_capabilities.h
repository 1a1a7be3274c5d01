#pragma once

// Root reads, writes and removes whatever it likes. A test of a file the
// program may not touch runs in a child that keeps its user but gives up the
// capabilities that let root ignore file modes (no chown, no other user).

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// The rights that let root read, write and remove files regardless of their modes.
inline constexpr int kPermissionCapabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

// Exit codes of the child before it starts the test program.
inline constexpr int kBoundingDropFailed = 96;
inline constexpr int kCapabilityDropFailed = 97;

// True when file modes bind this process (an ordinary user, or root without
// the capabilities above).
inline bool permissionsBindThisProcess()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return ::geteuid() != 0;
    for (int cap : kPermissionCapabilities) {
        if (data[CAP_TO_INDEX(cap)].effective & CAP_TO_MASK(cap))
            return false;
    }
    return true;
}

// Only async-signal-safe calls, so it may run between fork and exec. Dropping
// the capabilities from the bounding set too keeps exec from giving them back to root.
inline void dropPermissionCapabilities()
{
    if (permissionsBindThisProcess())
        return; // an ordinary user: nothing to give up
    for (int cap : kPermissionCapabilities) {
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            ::_exit(kBoundingDropFailed);
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        ::_exit(kCapabilityDropFailed);
    for (int cap : kPermissionCapabilities) {
        data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        data[CAP_TO_INDEX(cap)].permitted &= ~CAP_TO_MASK(cap);
        data[CAP_TO_INDEX(cap)].inheritable &= ~CAP_TO_MASK(cap);
    }
    if (::syscall(SYS_capset, &header, data) != 0)
        ::_exit(kCapabilityDropFailed);
}


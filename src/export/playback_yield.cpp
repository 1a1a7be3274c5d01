#include "export/playback_yield.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

// From linux/ioprio.h, which Debian's headers do not wrap.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioLowest = 7;

} // namespace

void yieldThreadToPlayback()
{
    // Batch first: the policy change keeps the nice value set after it.
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    const auto tid = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && nice < kBackgroundNice)
        ::setpriority(PRIO_PROCESS, tid, kBackgroundNice);
    ::syscall(SYS_ioprio_set, kIoprioWhoProcess, int(tid),
              (kIoprioClassBestEffort << kIoprioClassShift) | kIoprioLowest);
}

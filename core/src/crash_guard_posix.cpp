// Crash guard: a fault while the host writes into a driver's buffers abandons
// that write (the callback returns to the driver) and marks the output dead; every other fault
// goes on to whatever handled it before, normally the default crash.

#include "asio_guard_state.h"
#include "asio_host.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <mutex>

namespace sorvane_asio {
namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kGuardStackBytes = 64 * 1024;

struct sigaction g_previous[4];
std::atomic<pthread_t> g_uiThread{};
std::once_flag g_installOnce;

int slotOf(int sig)
{
    for (int i = 0; i < 4; ++i)
        if (kGuardedSignals[i] == sig)
            return i;
    return -1;
}

void faultHandler(int sig, siginfo_t* info, void* context)
{
    if (t_asioArmed) {
        // Only the host's copy into the driver's buffers runs armed: no lock
        // is held and nothing needs destroying between here and its resume point.
        markOutputDeadRaw();
        detachAllRaw();
        t_asioArmed = 0;
        siglongjmp(t_asioJmp, 1);
    }

    const int slot = slotOf(sig);
    const struct sigaction& prev = g_previous[slot < 0 ? 0 : slot];
    if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
        prev.sa_sigaction(sig, info, context);
        return;
    }
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
        prev.sa_handler(sig);
        return;
    }
    signal(sig, SIG_DFL);
    // A fault re-runs its instruction on return and dies by default; a signal
    // sent by a process has to be raised again.
    if (info && info->si_code <= 0)
        raise(sig);
}

// Frees this thread's guard stack when the thread ends.
struct GuardStack {
    void* memory = nullptr;
    ~GuardStack()
    {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, kGuardStackBytes);
    }
};

} // namespace

void ensureGuardStack()
{
    thread_local GuardStack stack;
    thread_local bool checked = false;
    if (checked)
        return;
    checked = true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return; // the thread already has one
    void* memory = mmap(nullptr, kGuardStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t ss{};
    ss.ss_sp = memory;
    ss.ss_size = kGuardStackBytes;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(memory, kGuardStackBytes);
        return;
    }
    stack.memory = memory;
}

} // namespace sorvane_asio

void sorvane_asio_install_guard(pthread_t uiThread)
{
    using namespace sorvane_asio;
    g_uiThread.store(uiThread);
    std::call_once(g_installOnce, [] {
        for (int i = 0; i < 4; ++i) {
            struct sigaction sa{};
            sa.sa_sigaction = faultHandler;
            sigemptyset(&sa.sa_mask);
            // No deferral: the handler may leave by siglongjmp without
            // restoring a signal mask.
            sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
            sigaction(kGuardedSignals[i], &sa, &g_previous[i]);
        }
    });
}

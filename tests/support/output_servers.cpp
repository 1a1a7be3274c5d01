/*
 * Starts and controls sound servers that belong to one test: a PulseAudio server (or a PipeWire
 * stack script) with a null sink in a temporary directory, and a jackd on the dummy driver under a
 * unique name. It also counts the playback streams on the server PULSE_SERVER names. Both server
 * classes launch through spawnQuiet, which gives the child its own process group and sends its
 * output to /dev/null. They then poll against a deadline until a client can reach the server,
 * reaping the child if it exits first. PrivatePulse's kill() and start() can alternate on one
 * socket path, while PrivateJack::stop() thaws the server before sending SIGTERM.
 */
#include "output_servers.h"

#include <jack/jack.h>
#include <pulse/pulseaudio.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

// The process's own environment, from which start() builds the child's environment.
extern char** environ;

namespace outsrv {
namespace {

using Clock = std::chrono::steady_clock;

// True only when SORVANE_PRIVATE_SERVERS is exactly "1"; otherwise sinkInputCount asks nothing and
// returns -1.
bool privateServers()
{
    const char* v = std::getenv("SORVANE_PRIVATE_SERVERS");
    return v && std::strcmp(v, "1") == 0;
}

// Under scripts/with-servers --pipewire the server of the test's own is a PipeWire
// stack as well, so that what a test kills is what a PipeWire desktop would lose.
bool pipewireMode()
{
    const char* v = std::getenv("SORVANE_SOUND_SERVER");
    return v && std::strcmp(v, "pipewire") == 0;
}

// Searches PATH the way a shell does: each colon-separated entry in order, with an empty entry
// meaning the current directory, and the first executable match wins. An empty result means
// nothing was found. With PATH unset, /usr/bin:/bin is searched. Example: with PATH "/a::/b" it
// tries /a/name, ./name and /b/name.
std::string findProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t from = 0;
    // The `<=` lets a trailing colon yield a final empty entry (the current directory) before the
    // npos break ends the loop.
    while (from <= dirs.size()) {
        const size_t to = dirs.find(':', from);
        const std::string dir = dirs.substr(from, to == std::string::npos ? std::string::npos : to - from);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (to == std::string::npos)
            break;
        from = to + 1;
    }
    return {};
}

// Tests whether something listens on the Unix socket by connecting and closing at once. The last
// byte of sun_path stays zero from the value-initialisation, so the path is always terminated.
bool socketAccepts(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Starts a server in a process group of its own (so it can be stopped with all it
// started) with its output discarded; returns the child's pid, or -1.
template <typename Exec>
pid_t spawnQuiet(Exec exec)
{
    // In the child, setpgid(0,0) makes its pid the group id that PrivatePulse::kill targets with
    // -pid_, and the exit code is 127 if exec returns. The parent gets the fork result, which is
    // -1 when fork failed.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        exec();
        ::_exit(127);
    }
    return pid;
}

} // namespace

// Makes a unique directory under TMPDIR (or /tmp). If mkdtemp fails, dir_ stays empty, start()
// returns false and nothing is spawned. run/ becomes the child's XDG_RUNTIME_DIR with owner-only
// access, and home/ its HOME. For PulseAudio the socket is dir/native, passed with socket=; under
// PipeWire it is dir/run/pulse/native, inside the runtime directory.
PrivatePulse::PrivatePulse()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/sorvane-pulse.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // mkdtemp rewrites the XXXXXX in place, hence a mutable, terminated buffer.
    if (!::mkdtemp(buf.data()))
        return;
    dir_ = buf.data();
    std::filesystem::create_directories(dir_ + "/run");
    std::filesystem::create_directories(dir_ + "/home");
    std::filesystem::permissions(dir_ + "/run", std::filesystem::perms::owner_all);
    socket_ = pipewireMode() ? dir_ + "/run/pulse/native" : dir_ + "/native";
    start();
}

// The server is killed before its directory is removed; errors from remove_all are ignored.
PrivatePulse::~PrivatePulse()
{
    kill();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

// Any running instance is killed first, so start() also serves as a restart. It returns true once
// the socket accepts, and under PipeWire only once the stack's ready file also exists. It returns
// false when the program is missing, the child exits, or the deadline passes; the deadline is 5 s
// for PulseAudio and 20 s for the stack, and on timeout the child is killed.
bool PrivatePulse::start()
{
    if (dir_.empty())
        return false;
    kill();
    const bool pipewire = pipewireMode();
    const char* stack = std::getenv("SORVANE_PIPEWIRE_STACK");
    // Under PipeWire the program is the path in SORVANE_PIPEWIRE_STACK, not looked up in PATH; if
    // that variable is unset, the path is empty and start() fails.
    const std::string program = pipewire ? std::string(stack ? stack : "") : findProgram("pulseaudio");
    if (program.empty() || ::access(program.c_str(), X_OK) != 0)
        return false;
    // Everything the child needs is prepared here: between fork and exec it only calls exec.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("HOME=", 0) == 0
            || entry.rfind("PULSE_", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + dir_ + "/run");
    env.push_back("HOME=" + dir_ + "/home");
    // The ready file is removed before each PipeWire start, so a file left by the previous
    // instance cannot report readiness early.
    const std::string ready = dir_ + "/state/ready";
    std::vector<std::string> args;
    if (pipewire) {
        // The stack script takes the runtime directory, the state directory and the sink name as
        // positional arguments.
        args = {program, dir_ + "/run", dir_ + "/state", "private_sink"};
        ::unlink(ready.c_str());
    } else {
        // -n skips the default configuration, so only the two -L modules load: a 48 kHz null sink,
        // and the native protocol on socket_ with anonymous access. An exit idle time of -1 keeps
        // the server running with no clients.
        args = {program, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
                "--log-target=stderr", "--log-level=error",
                "-L", "module-null-sink sink_name=private_sink rate=48000",
                "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
    }
    // These char pointers point into args and env, which stay alive in this frame until after the
    // fork.
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::unlink(socket_.c_str());

    // The socket file was unlinked just before this, so socketAccepts cannot succeed against a
    // previous instance's leftover socket.
    const pid_t pid = spawnQuiet([&] { ::execve(argv[0], argv.data(), envp.data()); });
    if (pid < 0)
        return false;
    pid_ = pid;
    // The stack says when its sink is there and is the default; PulseAudio loads its modules before it listens.
    const auto deadline = Clock::now() + std::chrono::seconds(pipewire ? 20 : 5);
    while (Clock::now() < deadline) {
        if ((!pipewire || ::access(ready.c_str(), F_OK) == 0) && socketAccepts(socket_))
            return true;
        int status = 0;
        // A child that exited before it became reachable is reaped here, and start() fails without
        // waiting out the deadline.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill();
    return false;
}

void PrivatePulse::kill()
{
    // Both kills are needed: the group kill reaches every daemon of the stack, and the direct kill
    // covers a child killed before its setpgid ran. The blocking waitpid then reaps it.
    if (pid_ <= 0)
        return;
    // The whole process group: a PipeWire stack is three daemons under a script.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Error and info output from libjack is silenced for the whole process. The name joins the pid and
// a per-process counter, so servers from parallel programs or several instances in one program
// never share a name. up_ turns true only when a probe client opens on that server within 5 s. If
// jackd is absent, fork fails or the child exits early, up_ stays false.
PrivateJack::PrivateJack(int rate, int period)
{
    static int counter = 0;
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    name_ = "sorvane-private-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const std::string program = findProgram("jackd");
    if (program.empty())
        return;
    const std::string r = std::to_string(rate), p = std::to_string(period);
    // -n gives the server name; the dummy driver gets -r for the rate, -p for the period in
    // frames, -P 2 playback ports and -C 0 capture ports.
    const pid_t pid = spawnQuiet([&] {
        ::execl(program.c_str(), "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r", r.c_str(),
                "-p", p.c_str(), "-P", "2", "-C", "0", (char*)nullptr);
    });
    if (pid < 0)
        return;
    pid_ = pid;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        jack_status_t status{};
        // JackNoStartServer stops the probe from launching a server, and JackServerName makes it
        // use name_.
        if (jack_client_t* c = jack_client_open("probe", jack_options_t(JackNoStartServer | JackServerName), &status,
                                                name_.c_str())) {
            jack_client_close(c);
            up_ = true;
            return;
        }
        int exited = 0;
        if (::waitpid(pid_, &exited, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PrivateJack::~PrivateJack() { stop(); }

void PrivateJack::freeze()
{
    // frozen_ is set only when SIGSTOP was delivered, so thaw() acts only after a successful
    // freeze.
    if (pid_ > 0 && ::kill(pid_, SIGSTOP) == 0)
        frozen_ = true;
}

void PrivateJack::thaw()
{
    // The client open below blocks until the server handles requests again; its result is not
    // used.
    if (pid_ <= 0 || !frozen_)
        return;
    frozen_ = false;
    ::kill(pid_, SIGCONT);
    // Returns once the server answers again: one terminated while it still
    // works through the requests queued while it was stopped does not exit on
    // SIGTERM, and a SIGKILLed server keeps its place in JACK's registry of
    // servers (eight places per machine) for good.
    jack_status_t status{};
    if (jack_client_t* c = jack_client_open("thawed", jack_options_t(JackNoStartServer | JackServerName), &status,
                                            name_.c_str()))
        jack_client_close(c);
}

void PrivateJack::stop()
{
    // Returns at once when there is no child. Otherwise it waits up to 5 s in 10 ms steps for the
    // child to exit, then SIGKILLs and reaps it. pid_ and up_ are cleared either way.
    if (pid_ <= 0)
        return;
    // A stopped process would hold the terminating signal until continued.
    thaw();
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // A return of 0 means the child is still running; its pid or -1 ends the loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    up_ = false;
}

// Uses a one-shot main loop to connect, without autospawn, to the server the environment names,
// then lists the sink inputs. It counts each callback that carries info until the end-of-list
// call. It returns -1 outside private servers, on a failed or lost connection, or when the list
// did not finish within 5 s.
int sinkInputCount()
{
    if (!privateServers())
        return -1;
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return -1;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "sorvane-tests");
    struct Count {
        int n = 0;
        bool done = false;
    } count;
    pa_operation* op = nullptr;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const pa_usec_t deadline = pa_rtclock_now() + 5 * PA_USEC_PER_SEC;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            // Leaves on a failed or terminated context, or once end-of-list has arrived.
            if (!PA_CONTEXT_IS_GOOD(state) || count.done)
                break;
            // The list request is sent once, the first time the context is ready; op then stays
            // non-null.
            if (state == PA_CONTEXT_READY && !op) {
                op = pa_context_get_sink_input_info_list(
                    context,
                    [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
                        auto* c = static_cast<Count*>(user);
                        if (eol != 0)
                            c->done = true;
                        else if (info)
                            ++c->n;
                    },
                    &count);
                if (!op)
                    break;
            }
            const pa_usec_t now = pa_rtclock_now();
            // Runs one prepare, poll and dispatch round; a failure in any of them, or reaching the
            // deadline, ends the loop.
            if (now >= deadline || pa_mainloop_prepare(loop, int(deadline - now)) < 0 || pa_mainloop_poll(loop) < 0
                || pa_mainloop_dispatch(loop) < 0)
                break;
        }
    }
    // An unfinished request is cancelled before it is released, so its callback no longer writes
    // into count in this frame.
    if (op) {
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return count.done ? count.n : -1;
}

} // namespace outsrv

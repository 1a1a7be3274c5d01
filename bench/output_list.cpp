// How long the output list takes when a JACK server hangs: a server of the
// bench's own is listed while it runs (the reference), while it is stopped
// with SIGSTOP (first and repeated lists), and after it continues, until its
// channels are offered again. Run under scripts/with-servers.
//
//   bench_output_list [rounds]   (3 by default)
#include "output_servers.h"
#include "sorvane_core.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Listing {
    double ms = 0;
    bool offered = false; // a channel pair of the server is listed
    std::string note;
};

Listing list(const std::string& id)
{
    std::vector<sorvane_output_endpoint> records(256);
    char note[1024] = {};
    const auto t0 = Clock::now();
    const int n = sorvane_list_outputs_ex(records.data(), int(records.size()), note, int(sizeof note));
    Listing l;
    l.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    for (int i = 0; i < n; ++i)
        l.offered = l.offered || (records[size_t(i)].kind == SORVANE_OUT_ASIO && id == records[size_t(i)].id);
    l.note = note;
    return l;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    for (int r = 0; r < rounds; ++r) {
        outsrv::PrivateJack jack;
        if (!jack.up()) {
            std::fprintf(stderr, "jackd could not be started\n");
            return 1;
        }
        setenv("JACK_DEFAULT_SERVER", jack.name().c_str(), 1);
        const Listing running = list(jack.id());
        jack.freeze();
        const Listing first = list(jack.id());
        const Listing again = list(jack.id());
        jack.thaw();
        const auto t0 = Clock::now();
        Listing back;
        do {
            back = list(jack.id());
        } while (!back.offered && Clock::now() - t0 < std::chrono::seconds(30));
        const double backMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::printf("round %d: running %.0f ms (listed %d) | stopped: first %.0f ms, again %.0f ms"
                    " (listed %d, note \"%s\") | continued: listed again after %.0f ms (%d)\n",
                    r + 1, running.ms, int(running.offered), first.ms, again.ms, int(first.offered || again.offered),
                    first.note.c_str(), backMs, int(back.offered));
    }
    return 0;
}

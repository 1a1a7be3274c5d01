/*
 * Turns the drivers reported by probeDrivers into output endpoint records for the engine. Each
 * driver that answered gives one record per adjacent pair of its known output channels, or one
 * record for channels 0 and 1 while no channel names are known. Drivers that did not answer only
 * have their names collected. formatName fills a record's 256-byte text fields with vsnprintf.
 */
#include "asio_output.h"

#include "asio_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// snprintf into a record's text field, never cutting a UTF-8 character in two.
void formatName(char (&dst)[256], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(dst, sizeof dst, format, args);
    va_end(args);
    if (n >= int(sizeof dst)) {
        size_t end = sizeof dst - 1;
        while (end > 0 && (static_cast<unsigned char>(dst[end]) & 0xC0) == 0x80)
            --end;
        dst[end] = '\0';
    }
}

} // namespace

int sorvaneAppendAsioEndpoints(sorvane_output_endpoint* out, int count, int cap,
                               std::vector<std::string>* unanswered)
{
    // With no output array nothing is probed and count comes back unchanged.
    if (!out)
        return count;
    for (const sorvane_asio::DriverInfo& d : sorvane_asio::probeDrivers()) {
        // This comes before the cap check, so drivers that did not answer are still named when out
        // is already full.
        if (!d.answered) {
            if (unanswered)
                unanswered->push_back(d.name);
            continue;
        }
        if (count >= cap)
            break;
        const int n = int(d.outputs.size());
        // Channel names are known only after an open in this process, so a driver not yet opened
        // offers the default pair 0/1.
        if (n == 0) {
            sorvane_output_endpoint& e = out[count++];
            std::memset(&e, 0, sizeof e);
            e.kind = SORVANE_OUT_ASIO;
            formatName(e.id, "%s", d.clsid.c_str());
            formatName(e.name, "ASIO · %s · 通道 1 / 2", d.name.c_str());
            e.channel_l = 0;
            e.channel_r = 1;
            continue;
        }
        // The cap is checked per pair as well, so a driver with many channels can be cut off
        // partway through its pairs.
        for (int ch = 0; ch < n && count < cap; ch += 2) {
            // With an odd channel count, the last channel is paired with itself. For example, 5
            // outputs give 0/1, 2/3 and 4/4, and the last of these is named by one channel.
            const int right = ch + 1 < n ? ch + 1 : ch;
            sorvane_output_endpoint& e = out[count++];
            std::memset(&e, 0, sizeof e);
            e.kind = SORVANE_OUT_ASIO;
            formatName(e.id, "%s", d.clsid.c_str());
            if (right != ch)
                formatName(e.name, "ASIO · %s · %s / %s", d.name.c_str(), d.outputs[size_t(ch)].c_str(),
                           d.outputs[size_t(right)].c_str());
            else
                formatName(e.name, "ASIO · %s · %s", d.name.c_str(), d.outputs[size_t(ch)].c_str());
            e.channel_l = ch;
            e.channel_r = right;
        }
    }
    return count;
}

#pragma once

// The JACK driver: the outputs are the JACK server's physical playback ports.
// Ids are "jack:<server name>".

#include "asio_registry.h"

namespace sorvane_asio {

inline constexpr const char* kJackIdPrefix = "jack:";

// The JACK server this process would connect to, when it runs: answered is
// false when it did not answer within the bound (a stopped or hung server).
std::vector<RegistryEntry> listJackDrivers();
// Null when id does not name a JACK server.
AsioDriver* createJackDriver(const std::string& id);

} // namespace sorvane_asio

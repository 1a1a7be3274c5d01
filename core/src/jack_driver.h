#pragma once

// The JACK driver: the outputs are the JACK server's physical playback ports.
// Ids are "jack:<server name>".

#include "asio_registry.h"

namespace sorvane_asio {

inline constexpr const char* kJackIdPrefix = "jack:";

// The reachable JACK server (the one this process would connect to), if any.
std::vector<RegistryEntry> listJackDrivers();
// Null when id does not name a JACK server.
AsioDriver* createJackDriver(const std::string& id);

} // namespace sorvane_asio

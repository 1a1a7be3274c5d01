#pragma once

// The list of professional-output drivers this process can load, standing in
// for the system-wide driver registry: the drivers shipped with the program
// (JACK) plus any registered at run time (tests register in-process fakes).

#include "asio_driver.h"

#include <functional>
#include <string>
#include <vector>

namespace sorvane_asio {

struct RegistryEntry {
    std::string id;   // stable across runs: stored in the preferences
    std::string name; // display name
    // False for a driver whose server exists but did not answer in time: it
    // cannot be played now and has no channels to offer.
    bool answered = true;
};

using DriverFactory = std::function<AsioDriver*()>;

// Registered drivers in registration order, then the shipped ones that are
// usable right now. Never starts a server; a server that does not answer is
// given up on within a few seconds.
std::vector<RegistryEntry> listDrivers();

// A new driver object for id, or null when no driver has that id.
AsioDriver* createDriver(const std::string& id);

// Adds (or replaces) a driver by id.
void registerDriver(const std::string& id, const std::string& name, DriverFactory factory);
void unregisterDriver(const std::string& id);

} // namespace sorvane_asio

/*
 * Keeps the process-wide list of drivers registered at run time, each an entry with its factory,
 * behind one mutex. listDrivers and createDriver merge that list with the JACK drivers. Both copy
 * what they need under the lock, then call factories and JACK functions without holding it.
 */
#include "asio_registry.h"

#include "jack_driver.h"

#include <mutex>

namespace sorvane_asio {
namespace {

struct Registered {
    RegistryEntry entry;
    DriverFactory factory;
};

std::mutex g_registryMutex;
// A function-local static, built on first use.
std::vector<Registered>& registered()
{
    static std::vector<Registered> list;
    return list;
}

} // namespace

std::vector<RegistryEntry> listDrivers()
{
    std::vector<RegistryEntry> out;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        for (const Registered& r : registered())
            out.push_back(r.entry);
    }
    // JACK drivers follow the registered ones and are not checked against registered ids.
    for (RegistryEntry& e : listJackDrivers())
        out.push_back(std::move(e));
    return out;
}

AsioDriver* createDriver(const std::string& id)
{
    if (id.empty())
        return nullptr;
    DriverFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        for (const Registered& r : registered()) {
            if (r.entry.id == id) {
                factory = r.factory;
                break;
            }
        }
    }
    // A registered id takes priority, even one that begins with the JACK prefix.
    if (factory)
        return factory();
    // rfind at position 0 tests for the prefix.
    if (id.rfind(kJackIdPrefix, 0) == 0)
        return createJackDriver(id);
    return nullptr;
}

void registerDriver(const std::string& id, const std::string& name, DriverFactory factory)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    for (Registered& r : registered()) {
        // Re-registering keeps the entry's place in the list and replaces only its name and
        // factory.
        if (r.entry.id == id) {
            r.entry.name = name;
            r.factory = std::move(factory);
            return;
        }
    }
    registered().push_back({{id, name}, std::move(factory)});
}

void unregisterDriver(const std::string& id)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto& list = registered();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->entry.id == id) {
            // Ids are unique because registerDriver replaces duplicates, and erase invalidates the
            // iterator, so it returns at once.
            list.erase(it);
            return;
        }
    }
}

} // namespace sorvane_asio

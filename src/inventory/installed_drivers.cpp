/*
 * Lists the registry's drivers, then the section's, into one sink; only the section decides the
 * result.
 */
#include "inventory/inventory.h"

namespace vellorin::inventory {

bool ListInstalledDrivers(RegistrySource& registry, ProfileSource& profile, DriverSink& sink) {
    ListRegistryDrivers(registry, sink);
    return ListIniDrivers(profile, sink);
}

}  // namespace vellorin::inventory

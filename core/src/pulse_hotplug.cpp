#include "output_guard.h"

// The sink watch arrives with output choice and recovery; until then the
// engine simply never learns of a vanished sink by itself.
void sorvane_pulse_hotplug_start() {}
void sorvane_pulse_hotplug_stop() {}

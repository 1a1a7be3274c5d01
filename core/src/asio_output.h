#pragma once

// The engine's side of professional output.

#include "sorvane_core.h"

// Appends the professional-output records (one per channel pair of every
// driver) to out[count..cap); returns the new count.
int sorvaneAppendAsioEndpoints(sorvane_output_endpoint* out, int count, int cap);

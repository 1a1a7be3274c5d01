#pragma once

// The engine's side of professional output.

#include "sorvane_core.h"

#include <string>
#include <vector>

// Appends the professional-output records (one per channel pair of every
// driver that answered) to out[count..cap); returns the new count. The drivers
// that did not answer are named in unanswered (when given), for the user.
int sorvaneAppendAsioEndpoints(sorvane_output_endpoint* out, int count, int cap,
                               std::vector<std::string>* unanswered = nullptr);

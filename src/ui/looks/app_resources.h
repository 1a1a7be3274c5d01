#pragma once

// Registers the embedded icons and style sheet template. The resources live in
// the static application library, whose object the linker would otherwise drop;
// every user of ":/icons" or ":/theme" calls this first. Idempotent.
void initAppResources();

// Start of the platform layer: called first thing in main, before any thread starts.
#pragma once

void plat_init(void);

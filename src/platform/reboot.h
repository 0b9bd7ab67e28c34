// Restarting the phone. The argument ("normal", "recovery") reaches the boot loader.
#pragma once

// Returns only if the platform refuses the reboot (then -1).
int plat_reboot(const char *arg);

// Flushes file systems.
void plat_sync(void);

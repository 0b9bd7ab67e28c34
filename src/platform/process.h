// Starting helper programs of the platform (the log reader). No shell is involved: the
// program is executed directly with the given arguments.
#pragma once

// Starts path (a phone path such as "/system/bin/logcat") with argv (argv[0] first, ended
// by nullptr) in the background and does not wait for it. Arguments are passed as given:
// a caller passing a file name resolves it with plat_path first. Returns 0 once the
// program runs, -1 (errno set) when it could not be started.
// In the virtual handset the path resolves under the handset root, the program runs with
// the root as its working directory, and it ends when this process ends (as a reboot
// would end it on the phone).
int plat_spawn(const char *path, const char *const argv[]);

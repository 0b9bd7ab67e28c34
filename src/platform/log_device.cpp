#include "platform/log.h"

// On the phone liblog's default logger writes to logd.
void plat_log_init(void) {}

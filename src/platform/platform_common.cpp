/*
 * Captures the root before logging starts, because the virtual log opens its file under it.
 */
#include "platform/platform.h"

#include "platform/log.h"
#include "platform/paths.h"

void plat_init(void) {
    plat_paths_init();
    plat_log_init();
}

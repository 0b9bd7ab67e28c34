// Logging: every message goes to the platform log with tag "FACTORY". Formats begin
// with "%s: " and the caller passes __func__, so each line names the function that logged it.
#pragma once

#include <android/log.h>

#define FT_LOG_TAG "FACTORY"

#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, FT_LOG_TAG, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, FT_LOG_TAG, __VA_ARGS__)

// Routes the log to its backend's buffer. Called first thing in main.
void plat_log_init(void);

// System properties. On the phone they come from the platform's property service
// (libcutils); in the virtual handset from "/system/build.prop".
#pragma once

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

// Copies the value of key (at most PROPERTY_VALUE_MAX - 1 bytes) into value, or
// default_value when the key is not set. Returns the length of the value stored.
extern "C" int property_get(const char *key, char *value, const char *default_value);

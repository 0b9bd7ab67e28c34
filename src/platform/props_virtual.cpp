/*
 * Looks up a key by scanning the property file from the top: the first line that matches wins.
 * That line's value, or else the default, goes out through store, which keeps it within the
 * caller's buffer.
 */
#include "platform/props.h"

#include <stdio.h>
#include <string.h>

#include "platform/paths.h"

// build.prop is read afresh on every call: a test may change it while the program runs.
static int store(char *value, const char *text, size_t n) {
    // Of the 92 bytes the last is kept for the terminator, so a text of 100 bytes is cut to 91.
    if (n > PROPERTY_VALUE_MAX - 1)
        n = PROPERTY_VALUE_MAX - 1;
    memcpy(value, text, n);
    value[n] = '\0';
    return (int)n;
}

extern "C" int property_get(const char *key, char *value, const char *default_value) {
    const size_t keylen = strlen(key);
    FILE *f = plat_fopen("/system/build.prop", "re");
    if (f != nullptr) {
        char line[512];
        while (fgets(line, sizeof line, f) != nullptr) {
            const char *p = line;
            while (*p == ' ' || *p == '\t')
                p++;
            if (*p == '#' || strncmp(p, key, keylen) != 0)
                continue;
            const char *q = p + keylen;
            while (*q == ' ' || *q == '\t')
                q++;
            // The comparison above also accepts longer keys: "ro.ab=1" passes for "ro.a" and is
            // turned down here at 'b'.
            if (*q != '=')
                continue;
            q++;
            size_t n = strcspn(q, "\r\n");
            fclose(f);
            return store(value, q, n);
        }
        fclose(f);
    }
    if (default_value == nullptr)
        default_value = "";
    return store(value, default_value, strlen(default_value));
}

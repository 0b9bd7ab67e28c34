// Bluetooth and Wi-Fi MAC addresses: the stacks read them from small text files under
// /data/misc; a factory address may wait in /productinfo. Opening the phone information
// screen makes sure each radio has one, inventing a random address when none exists.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define MAC_LEN 6
#define MAC_TEXT_LEN 18  // "xx:xx:xx:xx:xx:xx" and a terminator

#define BT_MAC_FILE "/data/misc/bluedroid/btmac.txt"
#define BT_MAC_DIR "/data/misc/bluedroid/"
#define BT_FACTORY_MAC_FILE "/productinfo/btmac.txt"
#define WIFI_MAC_FILE "/data/misc/wifi/wifimac.txt"
#define WIFI_MAC_DIR "/data/misc/wifi/"
#define WIFI_FACTORY_MAC_FILE "/productinfo/wifimac.txt"

// Reads count colon-separated numbers of one or two hexadecimal digits (either case) from
// the start of text into out; whatever follows the last number is not looked at.
// Returns 0, or -1 when text does not start with count such numbers (out is then partly
// written). constexpr so that the build can check MAC_OUI_PREFIX.
constexpr int parse_mac_text(const char *text, size_t len, uint8_t *out, int count) {
    size_t i = 0;
    for (int k = 0; k < count; k++) {
        if (k > 0) {
            if (i >= len || text[i] != ':')
                return -1;
            i++;
        }
        int value = 0, digits = 0;
        while (digits < 2 && i < len) {
            char c = text[i];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0)
                break;
            value = value * 16 + d;
            digits++;
            i++;
        }
        if (digits == 0)
            return -1;
        out[k] = (uint8_t)value;
    }
    return 0;
}

// Formats mac as the file holds it: lower-case, colon separated, no line break.
void format_mac(const uint8_t *mac, char *out, size_t outlen);

// Fill mac with the address the radio uses, provisioning one when needed.
void generate_bt_mac(uint8_t *mac);
void generate_wifi_mac(uint8_t *mac);

// An unreadable or malformed file gives all-zero bytes.
void read_mac_from_file(const char *path, uint8_t *mac);
void write_mac_to_file(const char *path, const uint8_t *mac);
// Copies the first line of the factory file src over the system file dst.
void force_replace_file(const char *dst, const char *src);
void create_random_mac(uint8_t *mac);
uint32_t get_seed(void);

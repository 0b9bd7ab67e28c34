// MAC address provisioning for the Bluetooth and Wi-Fi stacks.
#include "tests/mac.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/log.h"
#include "platform/paths.h"

// Gives byte k of the prefix at build time: "00:0A:F5" yields 10 for k = 1. The parser's result is
// not needed here because oui_well_formed asserts it.
static constexpr uint8_t parse_oui(int k) {
    uint8_t oui[3] = {};
    parse_mac_text(MAC_OUI_PREFIX, sizeof MAC_OUI_PREFIX - 1, oui, 3);
    return oui[k];
}

// The parser ignores what follows the third number, so the length is limited as well:
// "00:0A:F5:01" parses but has 11 characters and stops the build.
static constexpr bool oui_well_formed() {
    uint8_t oui[3] = {};
    return parse_mac_text(MAC_OUI_PREFIX, sizeof MAC_OUI_PREFIX - 1, oui, 3) == 0 &&
           sizeof MAC_OUI_PREFIX - 1 <= 8;
}
static_assert(oui_well_formed(), "MAC_OUI_PREFIX must read like \"00:0A:F5\"");

// The prefix must name a unicast address, or the Wi-Fi address would be refused.
static_assert((parse_oui(0) & 1) == 0, "MAC_OUI_PREFIX must not be a group address");

static const uint8_t oui_prefix[3] = {parse_oui(0), parse_oui(1), parse_oui(2)};

void format_mac(const uint8_t *mac, char *out, size_t outlen) {
    snprintf(out, outlen, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
             mac[5]);
}

// All zeros stand for "no address" throughout this code: read_mac_from_file leaves them on
// failure, and the generate functions then try their next source.
static bool mac_is_zero(const uint8_t *mac) {
    for (int i = 0; i < MAC_LEN; i++)
        if (mac[i] != 0)
            return false;
    return true;
}

static bool file_exists(const char *path) {
    return plat_access(path, F_OK) == 0;
}

// Creates dir (and any missing parent, which a freshly wiped /data lacks). The directories
// need search permission, or the stacks could not reach the files inside.
static int make_mac_dir(const char *dir) {
    struct stat st;
    if (plat_stat(dir, &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    char part[128];
    const size_t len = strlen(dir);
    // The longest part is dir itself, which must fit together with its terminator.
    if (len >= sizeof part)
        return -1;
    // Starting at 1 skips the leading slash, so no part is empty. "/data/misc/wifi/" gives
    // "/data", "/data/misc", "/data/misc/wifi" and, at the terminator, the whole string once more,
    // which mkdir answers with EEXIST.
    for (size_t i = 1; i <= len; i++) {
        if (dir[i] != '/' && dir[i] != '\0')
            continue;
        memcpy(part, dir, i);
        part[i] = '\0';
        if (plat_mkdir(part, 0777) != 0 && errno != EEXIST)
            return -1;
    }
    // EEXIST is also the answer when a plain file has the name, so only a final look proves that
    // there is a directory.
    return plat_stat(dir, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

static int make_dir_for(const char *dir) {
    if (make_mac_dir(dir) == 0)
        return 0;
    if (strcmp(dir, BT_MAC_DIR) == 0)
        LOGE("%s: mkdir /data/misc/bluedroid/ failed.\n", __func__);
    else
        LOGE("%s: mkdir /data/misc/wifi/ failed.\n", __func__);
    return -1;
}

void read_mac_from_file(const char *path, uint8_t *mac) {
    // Cleared first, so that every early return below reports "no address".
    memset(mac, 0, MAC_LEN);
    int fd = plat_open(path, O_RDONLY);
    if (fd < 0)
        return;
    char text[64];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return;
    text[n] = '\0';
    // parse_mac_text may fail after writing some bytes. Parsing "00:0A:zz" straight into mac would
    // leave 0A there, and the callers would take that for an address.
    uint8_t value[MAC_LEN];
    if (parse_mac_text(text, (size_t)n, value, MAC_LEN) != 0)
        return;
    memcpy(mac, value, MAC_LEN);
    char shown[MAC_TEXT_LEN];
    format_mac(mac, shown, sizeof shown);
    LOGD("%s: mac from configuration file %s: %s\n", __func__, path, shown);
}

void write_mac_to_file(const char *path, const uint8_t *mac) {
    // Any path other than BT_MAC_FILE is given the Wi-Fi directory, so a further file would need
    // its own case here.
    const char *dir = strcmp(path, BT_MAC_FILE) == 0 ? BT_MAC_DIR : WIFI_MAC_DIR;
    if (make_dir_for(dir) != 0)
        return;
    int fd = plat_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        LOGE("%s: open %s failed.[%d][%s][%d]\n", __func__, path, errno, strerror(errno), __LINE__);
        return;
    }
    char text[MAC_TEXT_LEN];
    format_mac(mac, text, sizeof text);
    const size_t len = strlen(text);
    if (write(fd, text, len) != (ssize_t)len)
        LOGE("%s: write %s failed.[%d][%s][%d]\n", __func__, path, errno, strerror(errno),
             __LINE__);
    else
        LOGD("%s: write mac to configuration file: %s\n", __func__, text);
    close(fd);
    // The file is created 0666, but the umask may have taken bits away.
    plat_chmod(path, 0666);
}

// Copies text, not a parsed address. The source is read before dst is opened, because opening
// truncates dst: a source that cannot be opened leaves dst untouched.
void force_replace_file(const char *dst, const char *src) {
    FILE *in = plat_fopen(src, "re");
    if (in == nullptr)
        return;
    // fgets keeps the line break, so the copy ends as the source line does; at most 99 characters
    // are taken.
    char line[100] = "";
    if (fgets(line, sizeof line, in) == nullptr)
        line[0] = '\0';
    fclose(in);

    // The directory follows from src here, whereas write_mac_to_file goes by its destination.
    const char *dir = strcmp(src, BT_FACTORY_MAC_FILE) == 0 ? BT_MAC_DIR : WIFI_MAC_DIR;
    if (make_dir_for(dir) != 0)
        return;
    int fd = plat_open(dst, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        LOGE("%s: force_replace_config_file open fail.[%d][%s][%d]\n", __func__, errno,
             strerror(errno), __LINE__);
        return;
    }
    const size_t len = strlen(line);
    if (write(fd, line, len) != (ssize_t)len)
        LOGE("%s: write %s failed.[%d][%s][%d]\n", __func__, dst, errno, strerror(errno), __LINE__);
    close(fd);
    plat_chmod(dst, 0666);
    char done[160];
    // This text is only logged; the mode was set by plat_chmod above.
    snprintf(done, sizeof done, "chmod 666 %s", dst);
    LOGD("%s: force_replace_config_file: %s\n", __func__, done);
}

uint32_t get_seed(void) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Wraps on purpose: only the low bits matter for a seed.
    uint32_t seed = (uint32_t)tv.tv_sec * 1000000u + (uint32_t)tv.tv_usec;
    LOGD("%s: generate seed: %lu\n", __func__, (unsigned long)seed);
    return seed;
}

void create_random_mac(uint8_t *mac) {
    LOGD("%s: generate random mac\n", __func__);
    memset(mac, 0, MAC_LEN);
    srand(get_seed());
    for (int k = 0; k < MAC_LEN; k++)
        mac[k] = (uint8_t)(rand() & 0xff);
    // Goes in last, over the first three random bytes, leaving 24 random bits. The assertion on
    // the prefix's first byte thereby makes the result a unicast address.
    memcpy(mac, oui_prefix, sizeof oui_prefix);
}

// Bluetooth: an address already in the system file wins over the factory file.
void generate_bt_mac(uint8_t *mac) {
    if (file_exists(BT_MAC_FILE)) {
        LOGD("%s: bt configuration file exists\n", __func__);
        read_mac_from_file(BT_MAC_FILE, mac);
        // A file that exists but holds no usable address falls through to the next source.
        if (!mac_is_zero(mac))
            return;
    }
    if (file_exists(BT_FACTORY_MAC_FILE)) {
        LOGD("%s: bt factory configuration file exists\n", __func__);
        read_mac_from_file(BT_FACTORY_MAC_FILE, mac);
        if (!mac_is_zero(mac)) {
            // Stores the factory text in the system file, which is the first place the next call
            // looks.
            force_replace_file(BT_MAC_FILE, BT_FACTORY_MAC_FILE);
            return;
        }
    }
    create_random_mac(mac);
    // Saved so that later calls find this address instead of inventing another.
    write_mac_to_file(BT_MAC_FILE, mac);
}

// Wi-Fi: the factory address wins and is copied over the system file every time.
void generate_wifi_mac(uint8_t *mac) {
    if (file_exists(WIFI_FACTORY_MAC_FILE)) {
        LOGD("%s: wifi factory configuration file exists\n", __func__);
        read_mac_from_file(WIFI_FACTORY_MAC_FILE, mac);
        if (!mac_is_zero(mac)) {
            force_replace_file(WIFI_MAC_FILE, WIFI_FACTORY_MAC_FILE);
            return;
        }
    }
    // With no usable factory address, the one an earlier call stored is used again, which keeps a
    // random address stable from one visit to the next.
    if (file_exists(WIFI_MAC_FILE)) {
        LOGD("%s: wifi configuration file exists\n", __func__);
        read_mac_from_file(WIFI_MAC_FILE, mac);
        if (!mac_is_zero(mac))
            return;
    }
    create_random_mac(mac);
    write_mac_to_file(WIFI_MAC_FILE, mac);
}

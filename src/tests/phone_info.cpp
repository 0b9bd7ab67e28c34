// Phone information screen: identity of the phone and the production stations' verdicts.
#include "tests/phone_info.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "modem/modem.h"
#include "tests/modem_texts.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "tests/mac.h"
#include "tests/tests.h"
#include "ui/prompt.h"
#include "ui/surface.h"
#include "ui/ui.h"

// Header as last loaded by read_miscdata; bytes that could not be read are zero.
uint8_t miscdata_buf[MISCDATA_HEADER_LEN];
// 1 while miscdata_buf starts with a known mark. The serial number and station readers look at it
// before they use the buffer, so it must be set anew after each load.
int phase_check_valid = 0;

static bool is_alnum(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Copies a zero-padded field of the header as text. The partition is written by other
// tools: anything but printable ASCII is shown as '?' so that it cannot upset the screen.
static void copy_field(char *out, const uint8_t *field, int len) {
    // Stops at the first zero or after len bytes, so a completely filled field needs no zero of
    // its own. out must have room for len + 1 bytes.
    int i = 0;
    for (; i < len && field[i] != 0; i++)
        out[i] = field[i] >= 0x20 && field[i] < 0x7f ? field[i] : '?';
    out[i] = '\0';
}

// A serial number counts as present when the header is valid and its first byte is a letter or
// digit. The last digit in the log tells the branch: for the first number, sn11 means no valid
// header, sn12 an unusable field and sn13 a copied one.
static void get_sn(char *out, int offset, const char *invalid, const char *func, int which) {
    if (phase_check_valid == 0) {
        snprintf(out, SN_TEXT_LEN, "%s", invalid);
        LOGD("%s: mmitest out of sn%d1\n", func, which);
    } else if (is_alnum(miscdata_buf[offset])) {
        copy_field(out, miscdata_buf + offset, MISCDATA_SN_LEN);
        LOGD("%s: mmitest out of sn%d3\n", func, which);
    } else {
        snprintf(out, SN_TEXT_LEN, "%s", invalid);
        LOGD("%s: mmitest out of sn%d2\n", func, which);
    }
}

void getSn1(char *out) {
    get_sn(out, MISCDATA_SN1_OFFSET, "Invalid sn1", __func__, 1);
}

void getSn2(char *out) {
    get_sn(out, MISCDATA_SN2_OFFSET, "Invalid sn2", __func__, 2);
}

static void read_miscdata(void) {
    // Without this, a failed or short read would leave the header of an earlier visit in place.
    // Zeros fail header_has_magic, so such a phone shows as invalid.
    memset(miscdata_buf, 0, sizeof miscdata_buf);
    int fd = plat_open(MISCDATA_DEVICE, O_RDONLY);
    if (fd < 0) {
        LOGE("%s: mmitest open %s failed[%d][%s][%d]\n", __func__, MISCDATA_DEVICE, errno,
             strerror(errno), __LINE__);
        return;
    }
    size_t got = 0;
    // One read may deliver less than was asked for. The loop goes on until the buffer is full, the
    // data ends or an error other than an interruption occurs.
    while (got < sizeof miscdata_buf) {
        ssize_t n = read(fd, miscdata_buf + got, sizeof miscdata_buf - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
}

// Accepts "90MV" and "50MV" at the start of the header.
static int header_has_magic(void) {
    const uint8_t *m = miscdata_buf;
    return (m[0] == '9' || m[0] == '5') && m[1] == '0' && m[2] == 'M' && m[3] == 'V';
}

// Low byte first, whatever the processor's own order: the bytes 05 01 give 0x0105, or 261. Reading
// by bytes also frees offset from any alignment.
static unsigned read_le16(int offset) {
    return (unsigned)miscdata_buf[offset] | ((unsigned)miscdata_buf[offset + 1] << 8);
}

// The production stations that tested the phone, one row each from row.
static void getTestsAndResult(int row) {
    if (phase_check_valid == 0) {
        LOGD("%s: mmitest out of Result1\n", __func__);
        ui_set_color(COLOR_RED);
        ui_show_text(row, 0, "NOT TEST");
        return;
    }
    if (!is_alnum(miscdata_buf[MISCDATA_STATION_OFFSET])) {
        LOGD("%s: mmitest out of Result2\n", __func__);
        ui_set_color(COLOR_RED);
        ui_show_text(row, 0, "NOT TEST");
        return;
    }
    // Bit i of both masks belongs to station i, and "untested" is looked at first. With untested
    // 0x0004 and failed 0x0006, station 0 shows PASS, station 1 FAILED and station 2 NOT TEST.
    const unsigned untested = read_le16(MISCDATA_UNTESTED_OFFSET);
    const unsigned failed = read_le16(MISCDATA_FAILED_OFFSET);
    for (int i = 0; i < MISCDATA_STATIONS; i++) {
        const uint8_t *field = miscdata_buf + MISCDATA_STATION_OFFSET + i * MISCDATA_STATION_LEN;
        // The list ends at the first station without a name, so the rows drawn have no gaps.
        if (field[0] == 0)
            break;
        char name[MISCDATA_STATION_LEN + 1];
        copy_field(name, field, MISCDATA_STATION_LEN);
        char line[64];
        if (untested & (1u << i)) {
            snprintf(line, sizeof line, "%s %s\n", name, "NOT TEST");
            ui_set_color(COLOR_WHITE);
        } else if (failed & (1u << i)) {
            snprintf(line, sizeof line, "%s %s", name, "FAILED");
            ui_set_color(COLOR_RED);
        } else {
            snprintf(line, sizeof line, "%s %s", name, "PASS");
            ui_set_color(COLOR_GREEN);
        }
        ui_show_text(row + i, 0, line);
    }
}

// Collects all values before drawing the rows. The addresses come first, and getting them may
// create files under /data. The screen only informs: it saves no result and returns 0.
int test_phone_info_show(void) {
    char sn1[SN_TEXT_LEN] = {0}, sn2[SN_TEXT_LEN] = {0};
    ui_clear_screen();
    ui_show_title("- 手机信息测试");
    ui_set_color(COLOR_WHITE);

    char bt_text[MAC_TEXT_LEN] = {0}, wifi_text[MAC_TEXT_LEN] = {0};
    uint8_t mac[MAC_LEN] = {0};
    generate_bt_mac(mac);
    format_mac(mac, bt_text, sizeof bt_text);
    LOGD("%s: mmitest info_show Local MAC address:%s\n", __func__, bt_text);
    // Reuses mac, which from here on holds the Wi-Fi address; the group test below depends on this
    // order.
    generate_wifi_mac(mac);
    format_mac(mac, wifi_text, sizeof wifi_text);
    LOGD("%s: mmitest info_show Local MAC address:%s\n", __func__, wifi_text);
    // A group address cannot be a station's own.
    const bool wifi_group = (mac[0] & 1) != 0;

    read_miscdata();
    char magic[5];
    copy_field(magic, miscdata_buf, 4);
    LOGD("%s: mmitest info_show phrase:%s\n", __func__, magic);
    // Must come after read_miscdata and before getSn1, getSn2 and getTestsAndResult, which all
    // rely on the flag.
    phase_check_valid = header_has_magic();
    LOGD("%s: mmitest phase_check=%s\n", __func__, phase_check_valid ? "Valid" : "Invalid");
    getSn1(sn1);
    getSn2(sn2);
    LOGD("%s: mmitest sn1=%s\n", __func__, sn1);
    LOGD("%s: mmitest sn2=%s\n", __func__, sn2);

    char imeis[MODEM_MAX_CHANNELS][IMEI_LEN + 1] = {};
    // While bring-up holds the lock this yields zeros, and both IMEI rows are drawn as empty
    // strings.
    copy_modem_text(imeis, imei, sizeof imeis);

    int row = 2;
    ui_set_color(COLOR_WHITE);
    row = ui_show_text(row, 0, "Bluetooth Mac Address:");
    ui_set_color(COLOR_GREEN);
    row = ui_show_text(row, 0, bt_text);

    ui_set_color(COLOR_WHITE);
    row = ui_show_text(row, 0, "SN:");
    // getSn1 reports a missing number only through its text, so this string must stay the same as
    // the one passed there; the same goes for sn2.
    ui_set_color(strcmp(sn1, "Invalid sn1") == 0 ? COLOR_RED : COLOR_GREEN);
    row = ui_show_text(row, 0, sn1);
    ui_set_color(strcmp(sn2, "Invalid sn2") == 0 ? COLOR_RED : COLOR_GREEN);
    row = ui_show_text(row, 0, sn2);

    ui_set_color(COLOR_WHITE);
    row = ui_show_text(row, 0, "IMEI:");
    ui_set_color(COLOR_GREEN);
    row = ui_show_text(row, 0, imeis[0]);
    row = ui_show_text(row, 0, imeis[1]);

    ui_set_color(COLOR_WHITE);
    row = ui_show_text(row, 0, "Wifi Mac Address:");
    // Only an address read from a file can get here, since a random one begins with the checked
    // prefix. A first byte of 01 is refused, 02 is not.
    if (wifi_group) {
        ui_set_color(COLOR_RED);
        row = ui_show_text(row, 0, "Invalid WIFI Mac");
    } else {
        ui_set_color(COLOR_GREEN);
        row = ui_show_text(row, 0, wifi_text);
    }

    ui_set_color(COLOR_WHITE);
    row = ui_show_text(row, 0, "Phasecheck Result:");
    getTestsAndResult(row);
    fb_flip();

    // Any answer but BUTTON_FAIL just waits again, without redrawing.
    while (ui_handle_button(nullptr, "下一页", "返回") != BUTTON_FAIL) {
    }
    return 0;
}

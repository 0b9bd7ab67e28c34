#include "ui/vkeys.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string_view>

#include "core/config.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "ui/input.h"
#include "ui/surface.h"
#include "ui/ui.h"

// One record per touch device, taken the first time the device delivers an event and
// never released. Only the input thread uses them.
static struct touch_record touch_records[TOUCH_MAX_DEVICES];
static bool touch_records_ready;

// ---- the key map -------------------------------------------------------------------------

// Fields of virtual key map text, taken six at a time across lines: "0x01", code, centre x,
// centre y, width, height. A group with another marker is skipped whole.
struct vkey_parser {
    int field;  // position in the current group, 0 .. 5
    int marker_ok;
    int values[5];
};

// A field as a decimal number; text that is not one reads as 0, as atoi does.
static int field_number(std::string_view f) {
    char buf[32];
    size_t n = f.size() < sizeof buf - 1 ? f.size() : sizeof buf - 1;
    memcpy(buf, f.data(), n);
    buf[n] = '\0';
    long v = strtol(buf, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

static void parse_field(vkey_parser *p, std::string_view f, struct touch_record *rec) {
    if (p->field == 0) {
        p->marker_ok = f == "0x01";
    } else {
        p->values[p->field - 1] = field_number(f);
    }
    if (++p->field < 6)
        return;
    p->field = 0;
    if (!p->marker_ok || rec->key_count >= VKEY_MAX)
        return;
    struct virtual_key *k = &rec->keys[rec->key_count++];
    k->code = p->values[0];
    k->centerx = p->values[1];
    k->centery = p->values[2];
    k->width = p->values[3];
    k->height = p->values[4];
}

static void parse_line(vkey_parser *p, const char *line, struct touch_record *rec) {
    std::string_view rest(line);
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view f = rest.substr(0, colon);
        if (!f.empty())
            parse_field(p, f, rec);  // "a::b" holds two fields, not three
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
}

// The program's own keys: the three bottom squares, then one per menu row. Rows that do not
// fit the line could never be keys anyway (32 keys at most): only whole groups are written.
static void generated_line(char *buf, size_t len, int w, int h, int rows) {
    const int b = h >> 3, m = h >> 4;
    int n =
        snprintf(buf, len, "0x01:%d:%d:%d:%d:%d:0x01:%d:%d:%d:%d:%d:0x01:%d:%d:%d:%d:%d", VKEY_PASS,
                 m, h - m, b, b, VKEY_FAIL, w - m, h - m, b, b, VKEY_NEXT_PAGE, w / 2, h - m, b, b);
    if (n < 0 || (size_t)n >= len) {
        buf[0] = '\0';
        return;
    }
    size_t used = (size_t)n;
    for (int k = 1; k <= rows; k++) {
        char group[64];
        int g = snprintf(group, sizeof group, ":0x01:%d:%d:%d:%d:%d", k, w / 2, 120 + 80 * (k - 1),
                         w, 80);
        if (g < 0 || used + (size_t)g >= len)
            break;
        memcpy(buf + used, group, (size_t)g + 1);
        used += (size_t)g;
    }
}

static bool menu_key_configured(void) {
    for (int i = 0; i < key_count && i < KEY_INFO_MAX; i++) {
        if (strcmp(key_info[i].name, "Menu") == 0)
            return true;
    }
    return false;
}

// The board's key map file, "/sys/board_properties/virtualkeys." + the device name.
static int parse_board_file(struct touch_record *rec, vkey_parser *p) {
    char name[VKEY_NAME_MAX] = "unknown";
    if (evdev_get_name(rec->fd, name, sizeof name) < 0) {
        LOGE("%s: [Touch] Could not find virtual keys device name[%d][%s][%d]\n", __func__, errno,
             strerror(errno), 203);
        return -1;
    }
    // The name becomes part of a file name; one holding a '/' cannot name a board file and
    // must not lead the open anywhere else.
    if (strchr(name, '/') != nullptr) {
        LOGE("%s: [Touch] virtual keys device name '%s' is not a file name\n", __func__, name);
        return -1;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s%s", VKEY_BOARD_FILE_PREFIX, name);
    FILE *f = plat_fopen(path, "re");
    if (f == nullptr) {
        LOGE("%s: [Touch] Could not open virtual keys file[%d][%s][%d]\n", __func__, errno,
             strerror(errno), 220);
        return -1;
    }
    char line[VKEY_LINE_MAX];
    int lines = 0;
    while (lines < VKEY_FILE_LINES_MAX && fgets(line, sizeof line, f) != nullptr) {
        if (line[0] == '#')
            continue;
        line[strcspn(line, "\n")] = '\0';
        parse_line(p, line, rec);
        lines++;
    }
    fclose(f);
    // A file ending inside a group would shift every generated key by that many fields.
    if (p->field != 0) {
        LOGE("%s: [Touch] %s ends inside a key (%d fields), dropped\n", __func__, path, p->field);
        p->field = 0;
    }
    return 0;
}

int setup_virtual_keys(struct touch_record *rec) {
    rec->key_count = 0;
    vkey_parser parser = {};
    if (menu_key_configured() && parse_board_file(rec, &parser) != 0) {
        rec->key_count = 0;
        return -1;
    }
    char line[VKEY_GENERATED_MAX];
    generated_line(line, sizeof line, rec->screen_w, rec->screen_h, text_tp_rows);
    parse_line(&parser, line, rec);
    LOGD("%s: mmitest %d virtual keys\n", __func__, rec->key_count);
    return 0;
}

// ---- touches -----------------------------------------------------------------------------

// Raw axis value to screen pixels. The raw value is not offset by the minimum.
static int scale(int value, int minimum, int maximum, int screen) {
    const int64_t span = (int64_t)maximum - minimum;
    if (span == 0)
        return 0;
    int64_t v = (int64_t)value * screen / span;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

static bool inside(const struct virtual_key *k, int x, int y) {
    return llabs((int64_t)k->centerx - x) < k->width / 2 &&
           llabs((int64_t)k->centery - y) < k->height / 2;
}

// Every finished touch discards the keys not yet taken, whether it hit a key or not.
static void touch_ended(struct touch_record *rec, struct input_event *ev) {
    for (int i = 0; i < rec->key_count; i++) {
        if (!inside(&rec->keys[i], rec->x, rec->y))
            continue;
        ev->type = EV_KEY;  // the last matching key in the list wins
        ev->code = (uint16_t)rec->keys[i].code;
        ev->value = 2;
    }
    ui_clear_key_queue();
}

static void abs_event(struct touch_record *rec, const struct input_event *ev) {
    if (ev->code == ABS_MT_SLOT) {
        rec->current_slot = ev->value;
        return;
    }
    if (ev->code == ABS_MT_TRACKING_ID) {
        rec->current_slot = 0;
        rec->tracking_id_seen = 1;
        if (ev->value != rec->last_tracking_id) {
            rec->last_tracking_id = ev->value;
            rec->contacts += ev->value >= 0 ? 1 : -1;
        }
        return;
    }
    const bool follow = (rec->contacts != 0 && rec->current_slot == rec->tracked_slot) ||
                        (rec->contacts == 0 && !(rec->x_seen && rec->y_seen));
    if (!follow)
        return;
    if (ev->code == ABS_MT_POSITION_X) {
        rec->x_seen = 1;
        rec->x = scale(ev->value, rec->xmin, rec->xmax, rec->screen_w);
    } else if (ev->code == ABS_MT_POSITION_Y) {
        rec->y_seen = 1;
        rec->y = scale(ev->value, rec->ymin, rec->ymax, rec->screen_h);
    }
}

static void syn_event(struct touch_record *rec, struct input_event *ev) {
    if (ev->code == SYN_MT_REPORT) {
        rec->mt_report_seen = 1;
        return;
    }
    if (ev->code != SYN_REPORT)
        return;
    // Protocol A ends a touch with a frame without positions; protocol B when the finger
    // of slot 0 lifts (tracking id -1).
    const bool ended = (rec->mt_report_seen && !rec->x_seen && !rec->y_seen) ||
                       (!rec->mt_report_seen && rec->tracking_id_seen && rec->current_slot == 0 &&
                        rec->last_tracking_id == -1);
    rec->x_seen = rec->y_seen = 0;
    rec->mt_report_seen = rec->tracking_id_seen = 0;
    if (ended)
        touch_ended(rec, ev);
}

void touch_record_event(struct touch_record *rec, struct input_event *ev) {
    if (!rec->usable)
        return;
    if (ev->type == EV_ABS) {
        abs_event(rec, ev);
    } else if (ev->type == EV_SYN) {
        syn_event(rec, ev);
    }
}

static struct touch_record *new_record(int fd) {
    for (struct touch_record &r : touch_records) {
        if (r.fd != -1)
            continue;
        memset(&r, 0, sizeof r);
        r.fd = fd;
        r.last_tracking_id = -1;
        r.screen_w = fb_width();
        r.screen_h = fb_height();
        struct input_absinfo ax = {}, ay = {};
        evdev_get_abs(fd, ABS_MT_POSITION_X, &ax);  // an axis it lacks reads as 0 .. 0
        evdev_get_abs(fd, ABS_MT_POSITION_Y, &ay);
        r.xmin = ax.minimum;
        r.xmax = ax.maximum;
        r.ymin = ay.minimum;
        r.ymax = ay.maximum;
        // Equal bounds would divide by zero when scaling: such a device is no touch screen.
        r.usable = ax.minimum != ax.maximum && ay.minimum != ay.maximum;
        if (r.usable) {
            r.x = scale(ax.value, r.xmin, r.xmax, r.screen_w);
            r.y = scale(ay.value, r.ymin, r.ymax, r.screen_h);
            setup_virtual_keys(&r);
        }
        return &r;
    }
    return nullptr;
}

void touch_translate_event(int fd, struct input_event *ev) {
    if (!touch_records_ready) {
        for (struct touch_record &r : touch_records)
            r.fd = -1;
        touch_records_ready = true;
    }
    struct touch_record *rec = nullptr;
    for (struct touch_record &r : touch_records) {
        if (r.fd == fd) {
            rec = &r;
            break;
        }
    }
    if (rec == nullptr)
        rec = new_record(fd);
    if (rec != nullptr)
        touch_record_event(rec, ev);
}

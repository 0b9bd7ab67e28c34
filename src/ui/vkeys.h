// Touch as keys: every multi-touch device gets a list of screen areas, each with a key
// code (one per menu row, the three bottom squares, and the board's own keys); a touch
// that ends inside an area is delivered as a press of that key. Runs on the input thread.
#pragma once

#include <linux/input.h>

// Key codes of the bottom squares (left, right, middle); a menu row k delivers k.
enum {
    VKEY_PASS = 105,
    VKEY_FAIL = 106,
    VKEY_NEXT_PAGE = 107,
};

enum {
    TOUCH_MAX_DEVICES = 8,
    VKEY_MAX = 32,
    VKEY_LINE_MAX = 1280,       // one line of a virtual key file
    VKEY_FILE_LINES_MAX = 32,   // lines taken from the board file
    VKEY_GENERATED_MAX = 1024,  // the generated line
    VKEY_NAME_MAX = 256,        // device name buffer
};

#define VKEY_BOARD_FILE_PREFIX "/sys/board_properties/virtualkeys."

// An area in screen pixels; a point is inside when it is less than half the width and half
// the height away from the centre.
struct virtual_key {
    int code;
    int centerx;
    int centery;
    int width;
    int height;
};

struct touch_record {
    int fd;      // -1: free
    int usable;  // both position axes have distinct minimum and maximum
    int tracked_slot;
    int current_slot;
    int contacts;
    int last_tracking_id;
    int x_seen, y_seen;
    int mt_report_seen;    // protocol A frame marker
    int tracking_id_seen;  // protocol B
    int xmin, xmax, ymin, ymax;
    int x, y;                // last position, screen pixels
    int screen_w, screen_h;  // display size the positions are scaled to
    struct virtual_key keys[VKEY_MAX];
    int key_count;
};

// Watches events of device fd; when a touch ends, rewrites *ev into the press of the key
// under the last position (if any) and empties the key queue.
void touch_translate_event(int fd, struct input_event *ev);
// The same for a record already set up (its axes and key list filled).
void touch_record_event(struct touch_record *rec, struct input_event *ev);

// Builds the record's key list: the board file's keys (only when a "Menu" key is
// configured), then the bottom squares and the menu rows for its screen size. Returns 0, or
// -1 when the board file was needed but could not be read (the list stays empty).
int setup_virtual_keys(struct touch_record *rec);

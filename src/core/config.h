// The board configuration file "/productinfo/PCBA.conf": which cases the menus offer,
// which keys the key test expects, and the device names of the touch screen and sensors.
// parse_config fills the tables once at start; afterwards they are only read (the key
// test writes key_info[].pressed).
#pragma once

#include <stdint.h>
#include <stdio.h>

#define CONFIG_FILE "/productinfo/PCBA.conf"

#define CASE_TABLE_SIZE 64  // case enable table entries, one per case line
#define KEY_INFO_MAX 8      // configured keys
#define CONFIG_TEXT_LEN 64  // names and labels: at most 63 characters and a terminator
#define CONFIG_NUM_MAX 9    // digits of a number field

struct case_enable_entry {
    uint8_t id;
    uint8_t enabled;
};

struct key_entry {
    int code;     // Linux input key code, reduced to one byte
    int pressed;  // written by the key test only
    char name[CONFIG_TEXT_LEN];
    char label[CONFIG_TEXT_LEN];  // Chinese label, empty for an unknown name
};

extern struct case_enable_entry case_enable_table[CASE_TABLE_SIZE];
extern struct key_entry key_info[KEY_INFO_MAX];
extern int key_count;

// Device names; an empty name means the device is not configured.
extern char TS_DEV_NAME[CONFIG_TEXT_LEN];
extern char ACC_DEV_NAME[CONFIG_TEXT_LEN];
extern char PXY_DEV_NAME[CONFIG_TEXT_LEN];
extern char LUX_DEV_NAME[CONFIG_TEXT_LEN];

// Reads CONFIG_FILE. 0 after reading to the end, -1 when it cannot be opened or a line
// fails to parse (earlier lines keep their effect).
int parse_config(void);
// The same on an open stream; name is only used in log lines. Does not close f.
int parse_config_stream(FILE *f, const char *name);

// Enabled byte of case enable table entry id (by position); 0 for ids beyond the table.
int case_enabled(unsigned id);

// Line parsing helpers.
// Position just after the first sep in text and any sep that directly follow it, or
// nullptr when text holds no sep.
const char *parse_string_ptr(const char *text, char sep);
// Copies the characters before the first sep into out, cut to outlen - 1 and terminated.
// Copies nothing (out untouched) when there is no sep and returns -1; otherwise returns
// the characters copied.
int copy_until(const char *text, char sep, char *out, size_t outlen);
// Converts the characters before the first sep as a decimal integer (leading sign and
// digits, as atoi) into *out, reduced to one byte, and returns how many characters were
// taken. A field longer than CONFIG_NUM_MAX is cut to its first CONFIG_NUM_MAX
// characters. Returns 0 (nothing stored) when text is absent, holds no sep, or nothing
// stands before it.
int parse_int_field(const char *text, char sep, uint8_t *out);

int parse_case_entries(const char *line, uint8_t *id, uint8_t *enabled);
int parse_sensor_entries(const char *line);
int parse_key_entries(const char *line);

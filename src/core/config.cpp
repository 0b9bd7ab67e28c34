/*
 * Reads the board file line by line into global tables that are looked up later. parse_config
 * opens the file, and parse_config_stream picks a parser by how the line starts: a digit for a
 * case, "sensor" for a device name, "key" for a key. The parsers split the line at tabs with
 * helpers that accept a null text, so a missing tab can be reported as -1. The first such failure
 * ends the read and keeps what was stored. Nothing here locks, so the read must finish before
 * other threads use the tables.
 */
#include "core/config.h"

#include <errno.h>
#include <string.h>

#include <string_view>

#include "platform/log.h"
#include "platform/paths.h"

// Filled in the order of the case lines, and case_enabled looks entries up by that order, not by
// the stored id. The tenth case line therefore decides for case 9, whatever number it carries.
// Entries without a line stay zero, which means disabled.
struct case_enable_entry case_enable_table[CASE_TABLE_SIZE];
struct key_entry key_info[KEY_INFO_MAX];
int key_count;

char TS_DEV_NAME[CONFIG_TEXT_LEN];
char ACC_DEV_NAME[CONFIG_TEXT_LEN];
char PXY_DEV_NAME[CONFIG_TEXT_LEN];
char LUX_DEV_NAME[CONFIG_TEXT_LEN];

// One read of the file: a longer line arrives in pieces, each treated as a line.
#define CONFIG_READ_MAX 255

struct key_label {
    const char *name;
    const char *label;
};

static const struct key_label key_labels[] = {
    {"Power", "电源键"}, {"VolumeDown", "音量下键"}, {"VolumeUp", "音量上键"}, {"Camera", "相机键"},
    {"Home", "主页键"},  {"Menu", "菜单键"},         {"Back", "返回键"},
};

// Ties the type word of a sensor line to the global buffer that takes the name. The buffer must
// have CONFIG_TEXT_LEN bytes, the size parse_sensor_entries writes with.
struct sensor_kind {
    const char *type;
    char *name;
    const char *log_format;
};

static const struct sensor_kind sensor_kinds[] = {
    {"Ts", TS_DEV_NAME, "%s: TS_DEV_NAME:%s\n"},
    {"Acc", ACC_DEV_NAME, "%s: ACC_DEV_NAME:%s\n"},
    {"Pxy", PXY_DEV_NAME, "%s: PXY_DEV_NAME:%s\n"},
    {"Lux", LUX_DEV_NAME, "%s: LUX_DEV_NAME:%s\n"},
};

int case_enabled(unsigned id) {
    if (id >= CASE_TABLE_SIZE)
        return 0;
    return case_enable_table[id].enabled;
}

const char *parse_string_ptr(const char *text, char sep) {
    const char *p = text ? strchr(text, sep) : nullptr;
    if (p == nullptr) {
        LOGD("%s: %s is null!\n", __func__, text ? text : "(null)");
        return nullptr;
    }
    // A run of separators counts as one, so columns may be padded with several tabs. An empty
    // column can't be expressed: the next one would be read in its place.
    while (*p == sep)
        p++;
    return p;
}

int copy_until(const char *text, char sep, char *out, size_t outlen) {
    const char *end = text ? strchr(text, sep) : nullptr;
    if (end == nullptr || outlen == 0)
        return -1;
    size_t n = (size_t)(end - text);
    // One byte is kept for the terminator: with outlen 64, a field of 70 characters is cut to 63,
    // and 63 is returned.
    if (n > outlen - 1)
        n = outlen - 1;
    memcpy(out, text, n);
    out[n] = '\0';
    return (int)n;
}

// Leading white space, an optional sign and the digits that follow, as atoi reads them;
// at most CONFIG_NUM_MAX characters, so the value always fits an int.
static int field_value(std::string_view field) {
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        i++;
    int sign = 1;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) {
        if (field[i] == '-')
            sign = -1;
        i++;
    }
    int value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; i++)
        value = value * 10 + (field[i] - '0');
    return sign * value;
}

// The return value is a character count, not the number: "300" before a tab returns 3 and stores
// 44, the low byte of 300. A field without digits, such as "x", still returns 1 and stores 0.
int parse_int_field(const char *text, char sep, uint8_t *out) {
    const char *end = text ? strchr(text, sep) : nullptr;
    if (end == nullptr || end == text)
        return 0;
    size_t n = (size_t)(end - text);
    if (n > CONFIG_NUM_MAX) {
        LOGE("%s: mmitest number field of %zu characters cut to %d\n", __func__, n, CONFIG_NUM_MAX);
        n = CONFIG_NUM_MAX;
    }
    *out = (uint8_t)(unsigned)field_value(std::string_view(text, n));
    return (int)n;
}

// Both fields need a tab behind them. "9", tab, "1", tab gives id 9 and enabled 1; with a line
// feed straight after the 1 the result is -1, which makes parse_config_stream stop.
int parse_case_entries(const char *line, uint8_t *id, uint8_t *enabled) {
    if (parse_int_field(line, '\t', id) == 0)
        return -1;
    const char *flag = parse_string_ptr(line, '\t');
    if (parse_int_field(flag, '\t', enabled) == 0)
        return -1;
    return 0;
}

// A text field runs to sep, or to the end of the piece when sep is missing (the last line
// of a file without its line break, or a piece of an over-long line); it is cut to fit.
static void copy_field_or_rest(const char *text, char sep, char *out, size_t outlen) {
    if (copy_until(text, sep, out, outlen) >= 0)
        return;
    snprintf(out, outlen, "%s", text);
}

int parse_sensor_entries(const char *line) {
    const char *p = parse_string_ptr(line, '\t');
    if (p == nullptr)
        return -1;
    char type[CONFIG_TEXT_LEN] = "";
    copy_until(p, '\t', type, sizeof type);
    p = parse_string_ptr(p, '\t');
    if (p == nullptr)
        return -1;
    char name[CONFIG_TEXT_LEN] = "";
    copy_field_or_rest(p, '\n', name, sizeof name);
    // A board file edited on another system may end its lines with CR LF.
    size_t len = strlen(name);
    if (len > 0 && name[len - 1] == '\r')
        name[len - 1] = '\0';

    for (const struct sensor_kind &kind : sensor_kinds) {
        if (strcmp(type, kind.type) != 0)
            continue;
        snprintf(kind.name, CONFIG_TEXT_LEN, "%s", name);
        LOGD(kind.log_format, __func__, kind.name);
        break;
    }
    return 0;
}

int parse_key_entries(const char *line) {
    const char *p = parse_string_ptr(line, '\t');
    if (p == nullptr)
        return -1;
    char name[CONFIG_TEXT_LEN] = "";
    copy_until(p, '\t', name, sizeof name);
    p = parse_string_ptr(p, '\t');
    if (p == nullptr)
        return -1;
    // strchr finds the terminator when asked for '\0', so the second try below takes the rest of
    // the string. If the field is empty, both tries store nothing and the key is kept with code 0.
    uint8_t code = 0;
    // The code ends at the line feed, or at the end of a last line without one.
    if (parse_int_field(p, '\n', &code) == 0)
        parse_int_field(p, '\0', &code);

    // Returning 0 here lets the rest of the file be read; -1 would end the read at the first
    // surplus key.
    if (key_count >= KEY_INFO_MAX) {
        LOGE("%s: mmitest more than %d keys, %s ignored\n", __func__, KEY_INFO_MAX, name);
        return 0;
    }
    struct key_entry *entry = &key_info[key_count];
    entry->label[0] = '\0';
    const struct key_label *known = nullptr;
    for (const struct key_label &k : key_labels) {
        if (strcmp(name, k.name) == 0)
            known = &k;
    }
    if (known != nullptr)
        snprintf(entry->label, sizeof entry->label, "%s", known->label);
    else
        LOGD("%s: invalid key\n", __func__);
    snprintf(entry->name, sizeof entry->name, "%s", name);
    entry->code = code;
    LOGD("%s: key_info[%d].key:%s,key_info[%d].key:%d\n", __func__, key_count, entry->name,
         key_count, entry->code);
    key_count++;
    return 0;
}

// The stream form is parse_config's body; its lines carry parse_config's name.
static const char parse_config_name[] = "parse_config";

// Each call counts cases from zero but appends at key_count, so a second read would overwrite the
// case table and add the keys again.
int parse_config_stream(FILE *f, const char *name) {
    char buffer[CONFIG_READ_MAX + 1];
    int cases = 0;
    while (fgets(buffer, sizeof buffer, f) != nullptr) {
        int ret = 0;
        if (buffer[0] == '#') {
            continue;
        } else if (buffer[0] >= '0' && buffer[0] <= '9') {
            uint8_t id = 0, enabled = 0;
            ret = parse_case_entries(buffer, &id, &enabled);
            if (ret == 0) {
                if (cases < CASE_TABLE_SIZE) {
                    case_enable_table[cases].id = id;
                    case_enable_table[cases].enabled = enabled;
                }
                cases++;
            }
        } else if (strncmp(buffer, "sensor", 6) == 0) {
            ret = parse_sensor_entries(buffer);
        } else if (strncmp(buffer, "key", 3) == 0) {
            ret = parse_key_entries(buffer);
        } else {
            continue;
        }
        if (ret != 0) {
            LOGE("%s: mmitest parse %s,buffer=%s return %d.  reload\n", parse_config_name, name,
                 buffer, ret);
            return -1;
        }
    }
    if (cases < CASE_TABLE_SIZE)
        LOGE("%s: mmitest parse slog.conf failed\n", parse_config_name);
    return 0;
}

int parse_config(void) {
    FILE *f = plat_fopen(CONFIG_FILE, "re");
    if (f == nullptr) {
        LOGE("%s: mmitest open %s failed[%d][%s][%d]\n", __func__, CONFIG_FILE, errno,
             strerror(errno), __LINE__);
        return -1;
    }
    int ret = parse_config_stream(f, CONFIG_FILE);
    fclose(f);
    return ret;
}

// Phone information screen: MAC addresses, serial numbers, IMEIs and the production
// stations' history from the miscdata partition.
#pragma once

#include <stdint.h>

#define MISCDATA_DEVICE "/dev/block/platform/sdio_emmc/by-name/miscdata"
#define MISCDATA_HEADER_LEN 300
#define MISCDATA_SN1_OFFSET 4
#define MISCDATA_SN2_OFFSET 28
#define MISCDATA_SN_LEN 24
#define MISCDATA_STATION_OFFSET 56
#define MISCDATA_STATION_LEN 10
#define MISCDATA_STATIONS 15
#define MISCDATA_UNTESTED_OFFSET 252  // 16-bit little-endian: bit i set = station i not tested
#define MISCDATA_FAILED_OFFSET 254    // 16-bit little-endian: bit i set = station i failed
#define SN_TEXT_LEN 32

// The header read by the last opening of the screen (zero when unreadable).
extern uint8_t miscdata_buf[MISCDATA_HEADER_LEN];
// The header starts with "90MV" or "50MV". Kept until the screen opens again.
extern int phase_check_valid;

// Fill out (at least SN_TEXT_LEN bytes, zeroed) with the serial number or "Invalid sn1" /
// "Invalid sn2". Bytes that are not printable ASCII are shown as '?'.
void getSn1(char *out);
void getSn2(char *out);

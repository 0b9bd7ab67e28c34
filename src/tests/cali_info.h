// RF calibration report: the modem's calibration answers cut into one item per calibration
// bit, shown as coloured, paged lists (GSM, WCDMA, LTE).
#pragma once

#include <stddef.h>

#define CALI_ITEM_LEN 64  // an item holds at most 63 characters
#define CALI_MAX_ITEMS 64

enum { CALI_GSM = 0, CALI_WCDMA = 1, CALI_LTE = 2, CALI_SECTIONS = 3 };

// Copies src into dst (capacity dstlen, always terminated, cut when it does not fit) with
// every occurrence of find replaced by repl, searching left to right and going on behind
// each replaced occurrence. Returns the number of replacements.
int str_replace_all(char *dst, size_t dstlen, const char *src, const char *find, const char *repl);

// Cuts a calibration answer into items: each is the text between a ':' and the next
// "BIT" (or the end), with find replaced by repl (both may be null for no rewrite).
// Returns the number of items stored; items beyond max are dropped.
int cali_split_items(const char *text, const char *find, const char *repl,
                     char (*items)[CALI_ITEM_LEN], int max);

// AT command exchange on an opened modem channel: write one command, collect the
// intermediate answer lines until the final "OK" or "ERROR" line.
//
// All exchanges share one receive buffer (text received after the final line of one
// exchange is returned first by the next one, on whatever channel), so exchanges are
// serialised inside these functions: callers may hold modem_lock around them, they never
// need to for safety.
#pragma once

#include <stddef.h>

#define AT_RECV_BUF_SIZE 2048  // receive buffer; a longer line is dropped in pieces
#define AT_DEFAULT_TIMEOUT 5   // seconds, used when the timeout argument is 0 or below

// One exchange on a modem channel opened by bring-up. A negative channel selects
// modem_fd[0] when that channel is open. answer may be null or capacity 0 to drop the
// lines; otherwise the lines are stored back to back without separators or terminator
// (the caller writes the NUL at the returned length, so it provides capacity + 1 bytes).
// timeout: seconds to wait for the first data of the answer (<= 0 means 5).
// Returns the number of bytes stored, or -1: no channel (a descriptor of 0 or below is
// never written to), write error, time-out, "ERROR" line, answer over capacity, read
// error or end of file.
int modem_send_at(int fd, const char *cmd, char *answer, unsigned int capacity, int timeout);

// The same exchange on the telephony channel the call test opens itself.
int tel_send_at(int fd, const char *cmd, char *answer, unsigned int capacity, int timeout);

// Next complete line received on fd, without its terminator; the two-character prompt
// "> " with nothing behind it counts as a line. Null on a read error or end of file.
// The text lives in the shared receive buffer until the next call. Only the exchanges
// use it, under their lock.
char *at_read_line(int fd);

// Forgets any buffered text. For tests that play the modem; the program never calls it.
void at_reset(void);

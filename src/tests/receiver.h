// The audio service's control pipe, used by the receiver test.
#pragma once

#include <stdint.h>

// Writes one command (no terminator) to the audio control pipe. Returns -1 when data is
// null or the pipe cannot be opened (no audio service); otherwise the bytes written, or
// the last write's result when nothing could be written.
int SendAudioTestCmd(const uint8_t *data, int length);

// Worker of the receiver test: plays the sample on route (1 = receiver) until the test
// releases it, then stops playback. Other routes are refused.
void receiver_thread(const uint8_t *route);

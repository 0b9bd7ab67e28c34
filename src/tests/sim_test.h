// SIM test: each modem channel is asked "AT+EUICC?" and its SIM counts as usable when the
// first field of the answer is 0.
#pragma once

#include <string_view>

// Answer parsing on a cursor into the answer text. Each returns 0, or -1 (cursor unchanged).
// Moves the cursor past the first colon.
int at_skip_to_colon(std::string_view *cur);
// Skips white space and takes the next field: a quoted field ends at the closing quote (the
// cursor then moves past the comma after it), any other field at the next comma, which is
// consumed. The last field runs to the end of the text.
int at_next_field(std::string_view *cur, std::string_view *field);
// Reads the next field as a decimal integer (optional sign, then digits); fails when the
// field does not start with digits or does not fit an int.
int at_next_int(std::string_view *cur, int *value);

// SIM state in an "AT+EUICC?" answer: the first field after "EUICC" and its colon, or -1
// when the answer holds no readable state. 0 means the SIM is usable.
int sim_parse_state(std::string_view answer);

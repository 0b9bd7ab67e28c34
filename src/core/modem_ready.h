// Start-up steps around the modem: waiting for the modem control service when the phone
// booted with the modem held off, and draining the two autofeedback channels.
#pragma once

// 1 when the boot command line holds "modem=shutdown", else 0.
int factrory_parse_cmdline(void);

// Blocks until the modem control service reports "Modem Alive" (no time limit).
void detect_modem_control(void);

// Opens the two autofeedback channels and starts a drain thread for each.
void test_tel_init(void);

// Drain thread routine: arg is the address of a channel descriptor. Never returns.
void *test_channel_init(void *arg);

// The modem's voice loop, switched by AT commands on modem channel 0; used by the
// microphone loopback tests and the headset test.
#pragma once

// Loop on (en 1) or off (en 0) on a path (mode); vol is limited to 9. Always returns 0:
// the exchange's result is only logged.
int at_cmd_audio_loop(int en, int mode, int vol, int type, int format, int delay);
// Output and input device of the loop. Always returns 0.
int at_cmd_change_outindevice(int outdevice, int indevice);

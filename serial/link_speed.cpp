#include "serial/port_link.h"

int LinkSpeedFor(int speed) {
    const int chosen = speed == 0 ? g_nBaudRate : speed;
    // The speeds the device understands for its command frame; anything
    // else (the transfer's own speed among them) opens at 115200.
    switch (chosen) {
    case 9600:
    case 19200:
    case 38400:
    case 57600:
        return chosen;
    default:
        return 115200;
    }
}

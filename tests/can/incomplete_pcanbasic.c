/* Looks like an adapter library but cannot write frames. */
#include <stdint.h>

/* Takes every channel and rate, so a loader finds a working entry point here. */
uint32_t CAN_Initialize(uint16_t channel, uint16_t btr, uint8_t type, uint32_t port, uint16_t irq) {
    (void)channel, (void)btr, (void)type, (void)port, (void)irq;
    return 0;
}
uint32_t CAN_Uninitialize(uint16_t channel) {
    return (void)channel, 0;
}
uint32_t CAN_Read(uint16_t channel, void *message, void *timestamp) {
    (void)channel, (void)message, (void)timestamp;
    /* In PCAN-Basic's numbering 0x20 is an empty receive queue, so a reader sees no frame rather
       than a fault. */
    return 0x20;
}
uint32_t CAN_GetErrorText(uint32_t error, uint16_t language, char *buffer) {
    (void)error, (void)language;
    buffer[0] = 0;
    return 0;
}

// The CANlib stand-in (libvelnor_canlib.so): CANlib-style channels over the
// virtual CAN bus. Channel N is a participant of vcan bus N.
//
// Calls take a handle from canOpenChannel (0 or greater; negative values are
// error statuses). A handle may be used by several threads at once: one
// reading (canReadWait, canReadStatus, bus on/off) while others write.
// Every call other than canInitializeLibrary and canGetErrorText fails with
// canERR_NOTINITIALIZED until canInitializeLibrary has been called once.
//
// Faults injected on the bus (platform/vcan) show through as follows:
//   open failure        canOpenChannel returns the injected status
//   transmit queue full canWrite returns canERR_TXBUFOFL
//   read failure        canReadWait returns the injected status at once
//   state failure       canReadStatus returns the injected status, flags untouched
//   wait failure        canWriteSync returns the injected status
//   write-wait time-out canWriteSync waits its full time-out, canERR_TIMEOUT
//   overrun             canSTAT_SW_OVERRUN in canReadStatus until canBusOn
//   error frames        canReadWait delivers them with canMSG_ERROR_FRAME
#pragma once

#include <cstdint>

extern "C" {

typedef int canHandle;

// Statuses: 0 is success, every failure is negative.
typedef enum canStatus : int {
  canOK = 0,
  canERR_PARAM = -1,             // a parameter is invalid
  canERR_NOMSG = -2,             // no message arrived within the wait
  canERR_NOTFOUND = -3,          // no such channel
  canERR_NOMEM = -4,             // out of memory
  canERR_NOCHANNELS = -5,        // the bus has no free participant slot
  canERR_CHANNEL_IN_USE = -6,    // the channel is open for exclusive use
  canERR_TIMEOUT = -7,           // a wait ran out
  canERR_NOTINITIALIZED = -8,    // canInitializeLibrary was not called
  canERR_INVHANDLE = -10,        // the handle is not open
  canERR_NOT_IMPLEMENTED = -11,  // function (canIoCtl) not supported
  canERR_DRIVER = -12,           // the virtual bus failed (segment cannot be mapped)
  canERR_TXBUFOFL = -13,         // the transmit queue is full
  canERR_NOT_ON_BUS = -14,       // the channel is not on the bus (canBusOn missing)
  canERR_BUS_OFF = -15,          // the controller is bus off
  canERR_SILENT = -16,           // the channel is silent and cannot transmit
} canStatus;

// canOpenChannel flags.
#define canOPEN_EXCLUSIVE 0x0008  // no second open of the channel in this process

// canSetBusParams predefined bit rates.
#define canBITRATE_1M (-1)
#define canBITRATE_500K (-2)
#define canBITRATE_250K (-3)
#define canBITRATE_125K (-4)
#define canBITRATE_100K (-5)
#define canBITRATE_62K (-6)
#define canBITRATE_50K (-7)

// canSetBusOutputControl driver types.
#define canDRIVER_SILENT 1  // receive only, no acknowledge
#define canDRIVER_NORMAL 4

// canIoCtl functions.
#define canIOCTL_CLEAR_ERROR_COUNTERS 5

// Message flags: canWrite's flags and canReadWait's message-flag word.
#define canMSG_RTR 0x0001          // remote frame
#define canMSG_STD 0x0002          // 11-bit identifier (set on every standard frame read)
#define canMSG_EXT 0x0004          // 29-bit identifier
#define canMSG_ERROR_FRAME 0x0020  // an error frame (read only)

// Bus-status word of canReadStatus.
#define canSTAT_ERROR_PASSIVE 0x00000001
#define canSTAT_BUS_OFF 0x00000002
#define canSTAT_ERROR_WARNING 0x00000004  // an error counter is at 96 or more
#define canSTAT_ERROR_ACTIVE 0x00000008
#define canSTAT_RX_PENDING 0x00000020  // frames are waiting to be read
#define canSTAT_HW_OVERRUN 0x00000200  // not raised by the virtual bus
#define canSTAT_SW_OVERRUN 0x00000400  // the receive queue dropped frames

// Must be called once before any other call; further calls do nothing.
void canInitializeLibrary(void);

// Opens channel `channel` (0..255, a participant of vcan bus `channel`, off
// the bus until canBusOn). Returns a handle (0 or greater) or a negative
// status: canERR_NOTFOUND for a channel out of range, canERR_CHANNEL_IN_USE
// when this process has the channel open and either open is exclusive,
// canERR_NOCHANNELS when the bus is full, an injected open failure.
canHandle canOpenChannel(int channel, int flags);

// canIOCTL_CLEAR_ERROR_COUNTERS clears both error counters (buf may be null,
// buflen 0); other functions give canERR_NOT_IMPLEMENTED.
canStatus canIoCtl(canHandle handle, unsigned int func, void* buf, unsigned int buflen);

// freq: a canBITRATE_ constant or 1..1000000 bit/s (else canERR_PARAM). The
// timing values are stored but, on the virtual bus, change nothing.
canStatus canSetBusParams(canHandle handle, long freq, unsigned int tseg1, unsigned int tseg2,
                          unsigned int sjw, unsigned int noSamp, unsigned int syncmode);
// The bit rate and timing last set (for tests); canERR_PARAM on a null pointer.
canStatus canGetBusParams(canHandle handle, long* freq, unsigned int* tseg1, unsigned int* tseg2,
                          unsigned int* sjw, unsigned int* noSamp, unsigned int* syncmode);

// canDRIVER_NORMAL or canDRIVER_SILENT; other values give canERR_PARAM.
canStatus canSetBusOutputControl(canHandle handle, unsigned int drivertype);

// Goes on the bus. Also recovers the controller: a bus off ends, the error
// counters and the overrun bits are cleared. The receive queue is kept.
canStatus canBusOn(canHandle handle);
// Leaves the bus: no frames are received or acknowledged until canBusOn.
canStatus canBusOff(canHandle handle);

// Writes one frame: id (11-bit, or 29-bit with canMSG_EXT), dlc 0..8 bytes
// from msg (msg may be null when dlc is 0 or for a remote frame), flags
// canMSG_RTR / canMSG_STD / canMSG_EXT. Returns canOK also when no other
// participant acknowledges the frame (the error counters show it), or
// canERR_TXBUFOFL, canERR_NOT_ON_BUS, canERR_BUS_OFF, canERR_SILENT, canERR_PARAM.
canStatus canWrite(canHandle handle, long id, const void* msg, unsigned int dlc,
                   unsigned int flags);
// Waits up to `timeout` ms for the transmit queue to drain; the virtual bus
// transmits at once, so canOK unless a wait fault is injected.
canStatus canWriteSync(canHandle handle, unsigned long timeout);

// Waits up to `timeout` ms (0xFFFFFFFF: forever) for a frame. canOK with the
// frame: *id, 8 bytes at msg (bytes past *dlc zero), *dlc, *flags (canMSG_STD
// or canMSG_EXT, canMSG_RTR, or canMSG_ERROR_FRAME alone for an error frame),
// *time the frame's bus time in ms (low 32 bits of FILETIME / 10000).
// canERR_NOMSG when none came; an injected read failure at once.
// Any out pointer may be null.
canStatus canReadWait(canHandle handle, long* id, void* msg, unsigned int* dlc, unsigned int* flags,
                      unsigned long* time, unsigned long timeout);

// The bus-status word (canSTAT_ bits). A failure leaves *flags untouched.
canStatus canReadStatus(canHandle handle, unsigned long* flags);

canStatus canClose(canHandle handle);

// A text for every status (unknown ones get "Unknown error (<status>)"),
// truncated to bufsiz - 1 bytes and always terminated. canERR_PARAM when buf
// is null or bufsiz is 0.
canStatus canGetErrorText(int err, char* buf, unsigned int bufsiz);

}  // extern "C"

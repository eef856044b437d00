// The NI-CAN stand-in (libvelnor_nican.so): NI-CAN-style network-interface
// objects over the virtual CAN bus. Object "canN" is a participant of vcan
// bus N.
//
// Sequence: ncConfig(name, ...) sets the attributes the next ncOpenObject of
// that name uses; ncOpenObject attaches to the bus (and starts communication
// when NC_ATTR_START_ON_OPEN is 1, the default). A handle may be used by
// several threads at once (one waiting and reading, others writing).
//
// Status words: 0 success; bit 31 set an error; other non-zero values are
// warnings.
//
// State bits (ncWaitForState): NC_ST_READ_AVAIL while frames, a receive
// queue overflow or an injected read failure wait to be read; NC_ST_WRITE_SUCCESS while the
// transmit queue is empty, which on the virtual bus is always; NC_ST_ERROR while the controller is
// bus off; NC_ST_WARNING while it is error passive. The reported state always carries the current
// error and warning bits.
//
// Faults injected on the bus (platform/vcan) show through as follows:
//   open failure         ncOpenObject returns the injected status
//   transmit queue full  ncWrite returns NICAN_ERR_WRITE_QUEUE_FULL
//   read failure         ncRead returns the injected status
//   wait failure         a wait whose mask has NC_ST_WRITE_SUCCESS returns the status
//   state failure        a wait whose mask lacks NC_ST_WRITE_SUCCESS returns the status
//   write-wait time-out  a wait with NC_ST_WRITE_SUCCESS runs its full time-out,
//                        then NICAN_ERR_TIMEOUT
//   pending transmits    NC_ATTR_WRITE_PENDING reads N, N-1, ..., 1, then 0
//   overrun              ncRead returns NICAN_ERR_READ_QUEUE_OVERFLOW once
//   error frames         ncRead returns NICAN_ERR_BUS_ERROR_FRAME, one per error frame
#pragma once

#include <cstdint>

extern "C" {

typedef std::int32_t NCTYPE_STATUS;
typedef std::uint32_t NCTYPE_OBJH;  // 0 is no object
typedef std::uint32_t NCTYPE_ATTRID;
typedef std::uint32_t NCTYPE_STATE;
typedef std::uint32_t NCTYPE_OPCODE;

// Status words. The values with a meaning fixed for callers:
#define NICAN_WARN_OLD_DATA ((NCTYPE_STATUS)0x3FF62009)      // ncRead: no new frame
#define NICAN_ERR_WRITE_PENDING ((NCTYPE_STATUS)0xBFF62008)  // wait: transmits still pending
// The others:
#define NICAN_SUCCESS ((NCTYPE_STATUS)0)
#define NICAN_ERR_TIMEOUT ((NCTYPE_STATUS)0xBFF62001)         // a wait ran out
#define NICAN_ERR_DRIVER ((NCTYPE_STATUS)0xBFF62002)          // the virtual bus failed
#define NICAN_ERR_BAD_NAME ((NCTYPE_STATUS)0xBFF62003)        // object name is not canN
#define NICAN_ERR_BAD_PARAM ((NCTYPE_STATUS)0xBFF62004)       // size, pointer, frame or opcode
#define NICAN_ERR_BAD_HANDLE ((NCTYPE_STATUS)0xBFF62005)      // handle not open
#define NICAN_ERR_BAD_ATTRIBUTE ((NCTYPE_STATUS)0xBFF62006)   // unknown attribute id
#define NICAN_ERR_BAD_ATTR_VALUE ((NCTYPE_STATUS)0xBFF62007)  // attribute value out of range
#define NICAN_ERR_ALREADY_OPEN ((NCTYPE_STATUS)0xBFF6200A)    // object open in this process
#define NICAN_ERR_NO_SLOT ((NCTYPE_STATUS)0xBFF6200B)  // the bus has no free participant slot
#define NICAN_ERR_WRITE_QUEUE_FULL ((NCTYPE_STATUS)0xBFF6200C)
#define NICAN_ERR_READ_QUEUE_OVERFLOW ((NCTYPE_STATUS)0xBFF6200D)  // frames were lost
#define NICAN_ERR_BUS_OFF ((NCTYPE_STATUS)0xBFF6200E)
#define NICAN_ERR_NOT_STARTED ((NCTYPE_STATUS)0xBFF6200F)      // communication not started
#define NICAN_ERR_BUS_ERROR_FRAME ((NCTYPE_STATUS)0xBFF62010)  // an error frame was seen
#define NICAN_WARN_ERROR_PASSIVE ((NCTYPE_STATUS)0x3FF62011)   // controller is error passive

// Attribute ids.
#define NC_ATTR_START_ON_OPEN 0x80000006u  // 1: communicate from the open on (default 1)
#define NC_ATTR_BAUD_RATE 0x80000007u      // bit/s, 10000..1000000 (default 125000)
#define NC_ATTR_STATUS 0x8000000Au         // read only: the current error status word
#define NC_ATTR_WRITE_PENDING 0x80000011u  // read only: frames waiting for transmission
#define NC_ATTR_READ_Q_LEN 0x80000013u     // 0..4096 (default 140); advisory
#define NC_ATTR_WRITE_Q_LEN 0x80000014u    // 0..4096 (default 10); advisory
#define NC_ATTR_COMP_STD 0x80010001u       // standard identifier comparator
#define NC_ATTR_MASK_STD 0x80010002u       // standard identifier mask (0: all pass)
#define NC_ATTR_COMP_XTD 0x80010003u       // extended identifier comparator
#define NC_ATTR_MASK_XTD 0x80010004u       // extended identifier mask (0: all pass)

// Bit in an identifier that marks a 29-bit identifier.
#define NC_FL_CAN_ARBID_XTD 0x20000000u

// State bits.
#define NC_ST_READ_AVAIL 0x00000001u
#define NC_ST_WRITE_SUCCESS 0x00000002u
#define NC_ST_ERROR 0x00000010u
#define NC_ST_WARNING 0x00000020u

// Action opcodes.
#define NC_OP_START 0x80000001u  // start communication (go on the bus)
#define NC_OP_STOP 0x80000002u   // stop communication
#define NC_OP_RESET 0x80000003u  // stop, reset the controller, empty the read queue

// Frame types of the receive record.
#define NC_FRMTYPE_DATA 0
#define NC_FRMTYPE_REMOTE 1

#pragma pack(push, 1)
// The transmit frame given to ncWrite.
typedef struct NCTYPE_CAN_FRAME {
  std::uint32_t ArbitrationId;  // with NC_FL_CAN_ARBID_XTD for a 29-bit identifier
  std::uint8_t IsRemote;        // 0 data frame, 1 remote frame
  std::uint8_t DataLength;      // 0..8
  std::uint8_t Data[8];
} NCTYPE_CAN_FRAME;

// The receive record filled by ncRead.
typedef struct NCTYPE_CAN_STRUCT {
  std::uint32_t TimestampLow;  // FILETIME of the frame on the bus, low half
  std::uint32_t TimestampHigh;
  std::uint32_t ArbitrationId;  // with NC_FL_CAN_ARBID_XTD for a 29-bit identifier
  std::uint8_t FrameType;       // NC_FRMTYPE_DATA or NC_FRMTYPE_REMOTE
  std::uint8_t DataLength;
  std::uint8_t Data[8];  // bytes past DataLength are zero
} NCTYPE_CAN_STRUCT;
#pragma pack(pop)

static_assert(sizeof(NCTYPE_CAN_FRAME) == 14, "transmit frame is 14 bytes");
static_assert(sizeof(NCTYPE_CAN_STRUCT) == 22, "receive record is 22 bytes");

// Sets attributes for the next open of `obj_name`. Every id must be one of
// the settable NC_ATTR_ ids and its value in range, else nothing is stored
// (NICAN_ERR_BAD_ATTRIBUTE / NICAN_ERR_BAD_ATTR_VALUE). NICAN_ERR_ALREADY_OPEN
// while the object is open; NICAN_ERR_BAD_NAME for a name that is not canN.
NCTYPE_STATUS ncConfig(const char* obj_name, std::uint32_t num_attrs, const NCTYPE_ATTRID* attr_ids,
                       const std::uint32_t* attr_values);

// Opens "canN" (N 0..255 in decimal). NICAN_ERR_BAD_NAME for any other
// name, NICAN_ERR_ALREADY_OPEN when this process has it open, an injected
// open failure, NICAN_ERR_NO_SLOT when the bus is full.
NCTYPE_STATUS ncOpenObject(const char* obj_name, NCTYPE_OBJH* handle);

NCTYPE_STATUS ncCloseObject(NCTYPE_OBJH handle);

// Waits up to timeout_ms (0xFFFFFFFF: forever) until one of the states in
// `desired` holds. NC_ST_READ_AVAIL and NC_ST_WRITE_SUCCESS count while they
// hold; NC_ST_ERROR and NC_ST_WARNING count when the error/warning bits differ
// from those this handle's last such wait reported (so a lasting error state
// does not return at once every time, and its end is seen). 0 with *state
// set; NICAN_ERR_TIMEOUT with *state the current state; injected failures.
NCTYPE_STATUS ncWaitForState(NCTYPE_OBJH handle, NCTYPE_STATE desired, std::uint32_t timeout_ms,
                             NCTYPE_STATE* state);

// size must be sizeof(NCTYPE_CAN_STRUCT). 0 with the oldest frame;
// NICAN_WARN_OLD_DATA when none is waiting; errors as listed above.
NCTYPE_STATUS ncRead(NCTYPE_OBJH handle, std::uint32_t size, void* data);

// size must be sizeof(NCTYPE_CAN_FRAME). 0 also when no other participant
// acknowledges; NICAN_ERR_WRITE_QUEUE_FULL, NICAN_ERR_BUS_OFF,
// NICAN_ERR_NOT_STARTED, NICAN_ERR_BAD_PARAM.
NCTYPE_STATUS ncWrite(NCTYPE_OBJH handle, std::uint32_t size, const void* data);

// size must be 4. Any NC_ATTR_ id above.
NCTYPE_STATUS ncGetAttribute(NCTYPE_OBJH handle, NCTYPE_ATTRID attr_id, std::uint32_t size,
                             void* value);

// NC_OP_START, NC_OP_STOP, NC_OP_RESET; param is ignored.
NCTYPE_STATUS ncAction(NCTYPE_OBJH handle, NCTYPE_OPCODE opcode, std::uint32_t param);

// A text for every status ("Unknown status 0x%08X" for others), truncated to
// size - 1 bytes and always terminated; nothing written when size is 0.
void ncStatusToString(NCTYPE_STATUS status, std::uint32_t size, char* buf);

}  // extern "C"

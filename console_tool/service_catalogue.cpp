// The constant catalogue data. Ranges and template bytes are as the CANopen
// predefined connection set (CiA 301) uses them.
#include "console_tool/service_catalogue.h"

namespace {

// Largest values of 1-, 2-, 3- and 4-byte parameters, used as each parameter's max so that a value
// passing the range check fits its byte count.
constexpr std::uint32_t k8 = 0xFFu;
constexpr std::uint32_t k16 = 0xFFFFu;
constexpr std::uint32_t k24 = 0xFFFFFFu;
constexpr std::uint32_t k32 = 0xFFFFFFFFu;

// A remote-frame option: the dlc of -1 makes buildRequest send a remote frame of length 0. With no
// parameters, a service with only this option sends as soon as it is chosen.
constexpr ServiceOption remoteOption(const char* name) {
  return {name, -1, {}, 0, {}};
}

}  // namespace

// Each option holds the command byte and a 0 placeholder. The NMT rule in buildRequest writes the
// node into byte 1 and clears the node part, so Reset_Node for node 5 goes out on identifier 0
// with data 81 05.
const Service serviceNmt = {"NMT",
                            0x000,
                            5,
                            {
                                {"NMT Start_Remote_Node", 2, {0x01, 0x00}, 0, {}},
                                {"NMT Stop_Remote_Node", 2, {0x02, 0x00}, 0, {}},
                                {"NMT Enter_Preoperational_State", 2, {0x80, 0x00}, 0, {}},
                                {"NMT Reset_Node", 2, {0x81, 0x00}, 0, {}},
                                {"NMT Reset_Communication", 2, {0x82, 0x00}, 0, {}},
                            }};

// A data frame with no bytes; the SYNC rule clears the node part, so it goes out on 080h whichever
// node is selected.
const Service serviceSync = {"SYNC", 0x080, 1, {{"send SYNC", 0, {}, 0, {}}}};

// The four parameters add up to 2+1+4+1 = 8 bytes, the most buildRequest takes: the code fills
// bytes 0-1, the register byte 2, then bytes 3-6 and byte 7, each lowest byte first.
const Service serviceEmergency = {"EMERGENCY",
                                  0x080,
                                  1,
                                  {{"received EMGCY",
                                    0,
                                    {},
                                    4,
                                    {
                                        {"Emergency Error Code", 0, k16, 2},
                                        {"Error Register Object", 0, k8, 1},
                                        {"Manufacturer Spec Err (0-3)", 0, k32, 4},
                                        {"Manufacturer Spec Err (4)", 0, k8, 1},
                                    }}}};

// A remote frame on 700h plus the node: node 5 gives 705h.
const Service serviceNodeguard = {"NODEGUARD", 0x700, 1, {remoteOption("send NODEGUARD")}};
// The same identifier and frame as NODEGUARD under another name.
const Service serviceBootup = {"BOOTUP", 0x700, 1, {remoteOption("send BOOTUP")}};
// With no options, executeService prints the service line and returns InvalidInput before any
// prompt.
const Service serviceSdoServer = {"SDOserver", 0x580, 0, {}};

// The parameter names keep their trailing blanks: they line the prompts up.
const Service serviceSdoClient = {
    "SDOclient",
    0x600,
    9,
    {
        {"read : SDO Upload Request",
         1,
         {0x40},
         2,
         {{"OD-index ", 0, k16, 2}, {"OD-subindex", 0, k8, 1}}},
        {"read : SDO Upload Segment", 1, {0x60}, 1, {{"Toggle bit", 0, 1, 1}}},
        {"write: SDO Expedited Download 1 byte",
         1,
         {0x22},
         3,
         {{"OD-index ", 0, k16, 2}, {"OD-subindex", 0, k8, 1}, {"OD-data    ", 0, k8, 1}}},
        {"write: SDO Expedited Download 2 bytes",
         1,
         {0x22},
         3,
         {{"OD-index ", 0, k16, 2}, {"OD-subindex", 0, k8, 1}, {"OD-data  ", 0, k16, 2}}},
        {"write: SDO Expedited Download 4 bytes",
         1,
         {0x22},
         3,
         {{"OD-index ", 0, k16, 2}, {"OD-subindex", 0, k8, 1}, {"OD-data    ", 0, k32, 4}}},
        {"write: SDO Initiate Download segmented+counter",
         1,
         {0x21},
         3,
         {{"OD-index  ", 0, k16, 2}, {"OD-subindex ", 0, k8, 1}, {"byte-counter", 0, k32, 4}}},
        {"write: SDO Download Segment 1 byte",
         1,
         {0x00},
         2,
         {{"OD-data", 0, k8, 1}, {"Last segment", 0, 1, 1}}},
        {"write: SDO Download Segment 2 bytes",
         1,
         {0x00},
         2,
         {{"OD-data", 0, k16, 2}, {"Last segment", 0, 1, 1}}},
        {"write: SDO Download Segment 4 bytes",
         1,
         {0x00},
         2,
         {{"OD-data", 0, k32, 4}, {"Last segment", 0, 1, 1}}},
    }};

// 73 61 76 65 = "save", 6C 6F 61 64 = "load": CiA 301 store and restore signatures.
const Service serviceVariousOd = {
    "Various OD items",
    0x600,
    7,
    {
        {"Get Manufacturer Status Register (OD: 1002,0)", 4, {0x40, 0x02, 0x10, 0x00}, 0, {}},
        {"ADC reset and calibrate (OD: 2110,0)", 5, {0x22, 0x10, 0x21, 0x00, 0x00}, 0, {}},
        {"Set Dig.Input debounce timer (OD: 2200,0)",
         4,
         {0x22, 0x00, 0x22, 0x00},
         1,
         {{"Timer value", 0, k8, 1}}},
        {"Save parameters (OD: 1010,1)",
         8,
         {0x22, 0x10, 0x10, 0x01, 0x73, 0x61, 0x76, 0x65},
         0,
         {}},
        {"Save communication parameters, e.g. PDO transm type (OD: 1010,2)",
         8,
         {0x22, 0x10, 0x10, 0x02, 0x73, 0x61, 0x76, 0x65},
         0,
         {}},
        {"Save application parameters, e.g ADC-config (OD: 1010,3)",
         8,
         {0x22, 0x10, 0x10, 0x03, 0x73, 0x61, 0x76, 0x65},
         0,
         {}},
        {"Invalidate all stored parameters (OD: 1011,1)",
         8,
         {0x22, 0x11, 0x10, 0x01, 0x6C, 0x6F, 0x61, 0x64},
         0,
         {}},
    }};

// Remote requests on the base ORed with the node, as sendFrame builds the identifier: 180h with
// node 10 gives 18Ah.
const Service servicePdo1Tx = {"PDO1-Tx", 0x180, 1, {remoteOption("TPDO1 Remote Frame")}};
const Service servicePdo2Tx = {"PDO2-Tx", 0x280, 1, {remoteOption("TPDO2 Remote Frame")}};
const Service servicePdo3Tx = {"PDO3-Tx", 0x380, 1, {remoteOption("TPDO3 Remote Frame")}};
const Service servicePdo4Tx = {"PDO4-Tx", 0x480, 1, {remoteOption("TPDO4 Remote Frame")}};
const Service servicePdo5Tx = {"PDO5-Tx", 0x300, 1, {remoteOption("TPDO5 Remote Frame")}};
const Service servicePdo6Tx = {"PDO6-Tx", 0x400, 1, {remoteOption("TPDO6 Remote Frame")}};
const Service servicePdo7Tx = {"PDO7-Tx", 0x500, 1, {remoteOption("TPDO7 Remote Frame")}};

// Options for 1 to 8 data bytes without template bytes. A parameter holds at most 4 bytes, so 5 to
// 8 bytes split into bytes 0-3 and the rest: 6 bytes with 11223344h and 5566h give 44 33 22 11 66
// 55. The length stays 6 because only the SDO rule pads. #n puts the PDO number into each name.
#define RPDO_BYTES_OPTIONS(n)                                                               \
  {                                                                                         \
    {"RPDO" #n " 1 bytes", 0, {}, 1, {{"byte0", 0, k8, 1}}},                                \
        {"RPDO" #n " 2 bytes", 0, {}, 1, {{"byte0-1", 0, k16, 2}}},                         \
        {"RPDO" #n " 3 bytes", 0, {}, 1, {{"byte0-2", 0, k24, 3}}},                         \
        {"RPDO" #n " 4 bytes", 0, {}, 1, {{"byte0-3", 0, k32, 4}}},                         \
        {"RPDO" #n " 5 bytes", 0, {}, 2, {{"byte0-3", 0, k32, 4}, {"byte4", 0, k8, 1}}},    \
        {"RPDO" #n " 6 bytes", 0, {}, 2, {{"byte0-3", 0, k32, 4}, {"byte4-5", 0, k16, 2}}}, \
        {"RPDO" #n " 7 bytes", 0, {}, 2, {{"byte0-3", 0, k32, 4}, {"byte4-6", 0, k24, 3}}}, \
        {"RPDO" #n " 8 bytes", 0, {}, 2, {{"byte0-3", 0, k32, 4}, {"byte4-7", 0, k32, 4}}}, \
  }

// Two options of 2-byte parameters, giving 2 or 4 data bytes.
#define RPDO_WORDS_OPTIONS(n)                                                                 \
  {                                                                                           \
    {"RPDO" #n " 1x2-bytes", 0, {}, 1, {{"byte0-1", 0, k16, 2}}},                             \
        {"RPDO" #n " 2x2-bytes", 0, {}, 2, {{"byte0-1", 0, k16, 2}, {"byte2-3", 0, k16, 2}}}, \
  }

// Each optionCount equals the number of options its macro gives, 8 or 2, since executeService
// lists and indexes options up to that count.
const Service servicePdo1Rx = {"PDO1-Rx", 0x200, 8, RPDO_BYTES_OPTIONS(1)};
const Service servicePdo2Rx = {"PDO2-Rx", 0x300, 8, RPDO_BYTES_OPTIONS(2)};
const Service servicePdo3Rx = {"PDO3-Rx", 0x400, 2, RPDO_WORDS_OPTIONS(3)};
const Service servicePdo4Rx = {"PDO4-Rx", 0x500, 2, RPDO_WORDS_OPTIONS(4)};

#undef RPDO_BYTES_OPTIONS
#undef RPDO_WORDS_OPTIONS

// Each count equals its list's length (13, 14 and 6) and bounds the service index; the second set
// adds TPDO5-7 and keeps only RPDO1-2.
const ServiceSet serviceSets[3] = {
    {"CANopen Predefined Connection Set",
     13,
     {&serviceNmt, &serviceSync, &serviceSdoClient, &serviceNodeguard, &serviceVariousOd,
      &servicePdo1Tx, &servicePdo2Tx, &servicePdo3Tx, &servicePdo4Tx, &servicePdo1Rx,
      &servicePdo2Rx, &servicePdo3Rx, &servicePdo4Rx}},
    {"CANopen Predefined Connection Set",
     14,
     {&serviceNmt, &serviceSync, &serviceSdoClient, &serviceNodeguard, &serviceVariousOd,
      &servicePdo1Tx, &servicePdo2Tx, &servicePdo3Tx, &servicePdo4Tx, &servicePdo5Tx,
      &servicePdo6Tx, &servicePdo7Tx, &servicePdo1Rx, &servicePdo2Rx}},
    {"CANopen Predefined Connection Set (for XXX-modules DS-xxx)",
     6,
     {&serviceNmt, &serviceSync, &servicePdo1Tx, &servicePdo2Tx, &servicePdo1Rx, &servicePdo2Rx}},
};

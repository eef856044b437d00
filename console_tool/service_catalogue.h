// The console tool's catalogue of CANopen service templates: every service
// with its options, template bytes and typed parameters, the service sets
// that the menu offers, and the name table that the decoder uses to name
// received frames. All of it is constant data, defined once.
#pragma once

#include <cstdint>

struct ServiceParam {
  const char* name;  // prompt name, printed as stored (trailing blanks included)
  std::uint32_t min;
  std::uint32_t max;
  std::int32_t size;  // bytes the value adds to the frame, 1 to 4
};

struct ServiceOption {
  const char* name;
  std::int32_t dlc;  // template bytes that open the frame; -1 = remote frame
  std::uint8_t data[8];
  std::int32_t paramCount;  // 0 to 4
  ServiceParam params[4];
};

struct Service {
  const char* name;
  std::int32_t cobBase;  // CANopen function code: the identifier without its node part
  std::int32_t optionCount;
  ServiceOption options[20];
};

struct ServiceSet {
  const char* name;
  std::int32_t serviceCount;
  const Service* services[20];
};

// Catalogue rows.
extern const Service serviceNmt;
extern const Service serviceSync;
extern const Service serviceEmergency;
extern const Service serviceNodeguard;
extern const Service serviceBootup;
extern const Service serviceSdoServer;
extern const Service serviceSdoClient;
extern const Service serviceVariousOd;
extern const Service servicePdo1Tx;
extern const Service servicePdo2Tx;
extern const Service servicePdo3Tx;
extern const Service servicePdo4Tx;
extern const Service servicePdo5Tx;
extern const Service servicePdo6Tx;
extern const Service servicePdo7Tx;
extern const Service servicePdo1Rx;
extern const Service servicePdo2Rx;
extern const Service servicePdo3Rx;
extern const Service servicePdo4Rx;

// The three menus; set 0 is the one in use.
extern const ServiceSet serviceSets[3];

// A tiny in-process server for the activation tests, written directly
// against the COM runtime: one class with a factory that refuses
// aggregation. Its DllRegisterServer writes the ProgIDs below.
#pragma once

#include "platform/com/com.h"

// {6B1E2C3D-4A5F-4E60-9B71-2C83D4E5F601}
constexpr CLSID CLSID_TestObject = {
    0x6B1E2C3D, 0x4A5F, 0x4E60, {0x9B, 0x71, 0x2C, 0x83, 0xD4, 0xE5, 0xF6, 0x01}};
// {6B1E2C3D-4A5F-4E60-9B71-2C83D4E5F602}
constexpr IID IID_ITestObject = {
    0x6B1E2C3D, 0x4A5F, 0x4E60, {0x9B, 0x71, 0x2C, 0x83, 0xD4, 0xE5, 0xF6, 0x02}};

constexpr const char* kTestProgId = "Velnor.TestObject";
constexpr const char* kTestVersionedProgId = "Velnor.TestObject.1";

struct ITestObject : IUnknown {
  STDMETHOD(Add)(LONG a, LONG b, LONG* sum) = 0;

 protected:
  ~ITestObject() = default;
};

// Exported for the tests: live objects and factory locks of the library.
extern "C" LONG TestServerLockCount();

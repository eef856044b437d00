// CComPtr under the ATL header name; it lives in the COM layer
// (platform/com/com_ptr.h), so code below ATL holds references with it too.
#pragma once

#include "platform/com/com_ptr.h"

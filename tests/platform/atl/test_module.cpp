// The one module object of the test binary.
#include "platform/atl/atl.h"

CComModule _Module;

#pragma once

// The JSON lookups moved to core so that modules below download share them.
#include "core/json_access.h"

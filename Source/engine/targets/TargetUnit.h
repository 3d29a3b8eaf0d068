#pragma once

// What a target unit includes before its region opens: the standard headers the lane code uses, the dispatch's declarations and the stages' state, all built for the baseline. The unit defines
// ORLENZA_TARGET_NAMESPACE first, so the engine headers it includes inside its region put their
// code in that target's namespace.

#ifndef ORLENZA_TARGET_NAMESPACE
 #error "a target unit names its target first"
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>


#include "../Buses.h"
#include "../Compressor.h"
#include "../FilterBands.h"
#include "../Kernels.h"
#include "../Routing.h"
#include "../Width.h"
#include "../platform/Compiler.h"

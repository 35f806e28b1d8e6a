// Decimal numbers grouped by thousands, the way the replace prompt shows sizes.
#pragma once

#include "fs/base.h"

namespace zoq {

constexpr int NumberTextSize = 20;

// value in decimal digits, groups of three separated by separator (none when it
// is 0), into out[NumberTextSize].
void formatNumber(u32 value, char separator, char* out);

}  // namespace zoq

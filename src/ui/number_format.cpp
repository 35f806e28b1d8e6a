/*
 * Writes value's decimal digits, most significant first, with the separator before each later
 * group of three: 1234567 with ',' gives "1,234,567".
 */
#include "ui/number_format.h"

namespace zoq {

void formatNumber(u32 value, char separator, char* out) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  int n = 0;
  while (count > 0) {
    out[n++] = digits[--count];
    if (separator != 0 && count > 0 && count % 3 == 0) out[n++] = separator;
  }
  out[n] = 0;
}

}  // namespace zoq

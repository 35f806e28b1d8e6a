// Keys from passwords for the reader's decryption seam.
#include "archive/password_decryptor.h"

namespace zoq {

bool PasswordDecryptor::setKey(const char* password, const u8* salt, bool copyBlocks) {
  keyed = password != nullptr && password[0] != 0;
  if (keyed) cipher.setKey(password, salt, copyBlocks, false);
  return keyed;
}

void PasswordDecryptor::decryptBlocks(u8* data, size_t size) {
  // Without a key the bytes are left as stored; their CRC check then fails.
  if (!keyed) return;
  while (size > 0) {
    // decrypt takes an int length; headers and pipeline reads are far below this.
    const size_t step = size < (size_t(1) << 30) ? size : (size_t(1) << 30);
    cipher.decrypt(data, int(step));
    data += step;
    size -= step;
  }
}

}  // namespace zoq

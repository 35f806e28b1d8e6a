#include "fs/message_ids.h"

namespace zoq {

const char* englishText(int id) {
  switch (id) {
#define ZOQ_MSG(name, id, text) \
  case id:                      \
    return text;
#include "res/messages.def"
#undef ZOQ_MSG
  }
  return "";
}

}  // namespace zoq

// Message ids of the string table. The texts live in res/messages.def.
#pragma once

namespace zoq {

enum class Msg : int {
#define ZOQ_MSG(name, id, text) name = id,
#include "res/messages.def"
#undef ZOQ_MSG
  // Ids that have no text: reports made with them log nothing.
  SeekError = 0,
};

// The built-in English text of a message; "" for an id without text.
const char* englishText(int id);

}  // namespace zoq

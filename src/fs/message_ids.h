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
// The English text of `id` with its "%s" replaced by arg (null reads as "") and
// "%%" by "%", cut to fit out[size]. Texts hold at most one "%s"; any other '%'
// is copied as it stands, so a name can never act as a format.
void formatMessage(char* out, int size, int id, const char* arg);
// The same over any text: its first "%s" replaced by arg, "%%" by "%", any other
// '%' kept. Safe for texts from outside the program (translations).
void formatText(char* out, int size, const char* format, const char* arg);

}  // namespace zoq

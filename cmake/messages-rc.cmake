# Turns res/messages.def (C string literals) into an .rc STRINGTABLE.
# Usage: cmake -DIN=messages.def -DOUT=messages.rc -P messages-rc.cmake
file(STRINGS "${IN}" lines REGEX "^ZOQ_MSG\\(")
set(rc "STRINGTABLE\nBEGIN\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^ZOQ_MSG\\([A-Za-z0-9_]+, ([0-9]+), (\".*\")\\)$" "\\1;\\2" parts "${line}")
  list(GET parts 0 id)
  list(GET parts 1 text)
  # .rc strings write a double quote as two; the other C escapes (\n) carry over.
  string(REGEX REPLACE "^\"(.*)\"$" "\\1" body "${text}")
  string(REPLACE "\\\"" "\"\"" body "${body}")
  string(APPEND rc "  ${id}, \"${body}\"\n")
endforeach()
string(APPEND rc "END\n")
file(WRITE "${OUT}.tmp" "${rc}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)

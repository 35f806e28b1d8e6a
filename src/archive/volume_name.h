// Names of the volumes of a set: the name of the volume that follows a given one,
// in the numbered-part scheme (name.part1.zoq, name.part2.zoq, ...) or the
// extension-counter scheme (name.zoq, name.z00, name.z01, ...). Both rules work in
// place within a PathSize buffer and step over double-byte characters.
#pragma once

#include "fs/base.h"

namespace zoq {

// Rewrites name[PathSize] into the name of the next volume; extensionCounter selects
// the extension-counter scheme. An installer's own extension ("exe", "sfx") or a
// missing or empty one becomes "zoq" first. False, with name unchanged, when the
// result would not fit the buffer.
bool nextVolumeName(char* name, bool extensionCounter);

}  // namespace zoq

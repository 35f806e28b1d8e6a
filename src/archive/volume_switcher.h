// VolumeSwitcher: leaves the current volume of a set and reopens the same reader
// on the next one, asking the user for it while it cannot be found. It checks the
// packed-data CRC of an entry part that ends in the volume being left, and leaves
// the reader (and the pipeline, when one reads through the switch) on the entry's
// continuation. When the user gives up, the previous volume is open again at its
// old position.
#pragma once

namespace zoq {

class ArchiveReader;
class PackedDataIO;

// True when the reader stands in the next volume. pipeline (may be null) is the one
// reading an entry across the switch; it is set on the continuation part. headerSize
// (when given) receives the size of the block read in the new volume, 0 when none
// was found there. A next file that is no archive is a stop with exit code 2.
bool switchVolume(ArchiveReader& reader, PackedDataIO* pipeline, int* headerSize = nullptr);

}  // namespace zoq

// What kind of image a file is: found from its contents, with the extension
// as a hint.
//
// How this works: the contents decide where they are clear. A disk image has
// room for the 35 tracks of the file system in a layout its header allows,
// and a granule table whose bytes (68 on 35 tracks, more on a longer disk)
// all mean something (free, another granule, a last granule of at most 9
// sectors). A cassette image opens with leader bytes (or none) and a name
// block whose checksum holds, or is a WAV recording ("RIFF", a size,
// "WAVE"). Where the contents are not clear, the extension (".dsk" for a
// disk, ".cas" or ".wav" for a tape, any letter case) decides, so that a
// file named as an image is read as one and its listing says what is
// wrong (72): a ".dsk" too short for 35 tracks, a ".cas" with no tape in
// it, a ".wav" that is no recording. Clear contents of both kinds go by the
// extension, else to the disk. Anything else is a plain file, no image.
// Reads the header, the granule table and the first 4 KiB at most; raises
// only the read errors of ImageBytes.
//
//   KindOfImage(bytes, file_name)   kDisk, kCassette or kNone
//   KindOfExtension(file_name)      the kind the extension hints at
#pragma once

#include <string_view>

#include "services/files/images/image_bytes.h"
#include "services/files/images/image_member.h"

namespace coco {

ImageKind KindOfImage(const ImageBytes& bytes, std::string_view file_name);
ImageKind KindOfExtension(std::string_view file_name);

}  // namespace coco

// What kind of image a file is: found from its contents, with the extension
// as a hint.
//
// How this works: the contents decide where they are clear. A disk image has
// room for the 35 tracks of the file system in a layout its header allows,
// and a granule table whose 68 bytes all mean something (free, another
// granule, a last granule of at most 9 sectors). A cassette image opens with
// leader bytes (or none) and a name block whose checksum holds. Where the
// contents are not clear, the extension (".dsk", ".cas", any letter case)
// decides, so that a damaged image is still read as one and its listing or
// its members say what is wrong: any ".dsk" file (one too short for 35
// tracks fails as a disk, 72), and a ".cas" file with a sync byte at the
// start or after a leader byte within its first 4 KiB. Clear contents of
// both kinds go by the extension, else to the disk. Anything else is a plain
// file, no image. Reads the header, the granule table and the first 4 KiB
// at most; raises only the read errors of ImageBytes.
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

// Copies of files kept before they are replaced, in a hidden folder beside
// them, so that nothing a program writes over is lost.
//
// How this works: the folder is made (mode 0700) when it is missing and then
// opened without following a link, so that a folder that is a link, or no
// folder, is refused rather than written through. The copy is written to a
// hidden new file in the folder and only then given its name, with a rename
// that never replaces: a copy is never half-written, and an earlier copy of
// the same name (two in the same second) is never overwritten; the next
// free name gets "-2", "-3" ... after the stamp.
//
//   KeepCopyOf(name, folder, stamp)
//       copies the ordinary file of the DOS name `name` into `folder` (one
//       name, no path) in the file's own directory, as "HOSTNAME.stamp" (or
//       "HOSTNAME.stamp-N"); returns that name as "folder/HOSTNAME.stamp".
//       75 when the file or the folder is a link or not of its kind; the
//       errors of HostPathOf; file system errors by errno (61 disk full,
//       70 permission ...); 51 when 99 names of that stamp are taken.
//       A failure leaves no new file behind.
#pragma once

#include "services/text.h"

namespace coco {

Text KeepCopyOf(const Text& name, const Text& folder, const Text& stamp);

}  // namespace coco

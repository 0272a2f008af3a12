// Drives, current directories and wildcard listings of ordinary files.
//
// Drive C: is the host's root directory "/" (or COCO_DRIVE_C); any letter may
// be mapped to a host directory by COCO_DRIVE_<letter>. At start the current
// drive is C: and its current directory the process's working directory.
// Listings return ordinary files only (regular files and links to them; no
// directories, devices or hidden names), in byte order of the host names, as
// DOS short names (see dos_names.h).
//
// A disk or cassette image is a read-only directory (images/
// image_directory.h): a drive may be mapped to an image file, and a path
// component that names an image file enters it, so \GAMES\ARCADE.DSK can be
// the current directory. An image holds no directories; its listing gives
// its members' names, and ".." leaves it. An image that cannot be listed is
// 72; a drive whose root is neither a directory nor an image is 71.
//
//   FirstDirectoryMatch(mask, attributes)  the first matching name or ""
//       the mask's drive and path name the directory, its last part the
//       names ("*", "?"); "*.*" matches every file; a mask ending in ":",
//       "\" or "/" gets "*.*"; a mask matches a file by its short name or its
//       host name; "" for an empty mask; only ordinary files are listed,
//       whatever the attributes; 76 path missing, 71 drive root missing,
//       68 drive not mapped, 64 bad name. A failed search keeps the last one.
//   NextDirectoryMatch()     the next name, or "" (again and again); 5 with no
//                            search
//   CurrentDirectoryText(drive)  "C:\COCO", "C:\" at the root; "" = current
//                            drive; 68 no such drive
//   ChangeDirectory(path)    the current directory of the path's drive (or of
//                            the current drive); ".." stops at the root;
//                            76 when it does not exist, 68 no such drive
//   ChangeDrive(drive)       5 for "" or an unmapped letter
//   HostPathOf(name)         76 missing directory, 68 no such drive, 64 bad
//                            name; the file itself need not exist. A name
//                            that a listing finds opens that very file; 70
//                            for a name inside an image, which has no host
//                            path
//   LocateFile(name)         the host file, or the image and the member name
//   IsImageDirectory(path)   true when the directory (a DOS path, "" the
//                            current one) is an image; the errors of
//                            ChangeDirectory
#pragma once

#include <optional>
#include <string>

#include "services/text.h"

namespace coco {

Text FirstDirectoryMatch(const Text& mask, int attributes);
Text NextDirectoryMatch();
Text CurrentDirectoryText(const Text& drive);
void ChangeDirectory(const Text& path);
void ChangeDrive(const Text& drive);

// The host path of a DOS name, resolved against the drives and current
// directories; existing components match without regard to letter case and
// listed short names (aliases) open their host files. The last component
// is an ordinary file where one matches (the one a listing with the name as
// its mask finds), else any entry of that name. For a file to be created,
// the last component keeps the caller's letter case, spelled as the host
// spells names (UTF-8, see dos_names.h).
std::string HostPathOf(const Text& dos_name);

// Where a file of a DOS name lies: a host file, or a member of an image.
struct FileLocation {
  std::string host_path;              // the host file, or the image file
  std::optional<std::string> member;  // inside an image: the name given ("" for
                                      // the image itself named as a directory)
};
FileLocation LocateFile(const Text& dos_name);
bool IsImageDirectory(const Text& path);

// For tests: forget drives and current directories; read the environment and
// the working directory again.
void ResetDrivesForTesting();

}  // namespace coco

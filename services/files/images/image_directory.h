// A disk or cassette image as a directory of the file services: what a
// drive or a directory that is an image lists and opens.
//
// How this works: the file services (directories.h, channels.h) meet an
// image where a path names an ordinary file that is one (a drive mapped to
// it, or a path component such as ARCADE.DSK). They ask here. An image is
// listed once and kept while its host file stays the same file of the same
// size and time; a changed file is listed afresh, so a catalogue read again
// sees what the image now holds. A listing gives the members' served names
// (image.h), and a mask matches a member by its served name or, for an
// aliased one, by its own name too. A member is opened by its served name
// (letter case aside) or else its own name ("NAME." names NAME, as in DOS,
// so a tape's names can be typed where an extension would be added), and
// read whole and checked in
// its host form (what the CoCo is owed, image.h HostFileOf) before anything
// of it is handed out, so a damaged member is an error at its open and
// never a file cut short. Nothing here writes: an image is read-only, and
// writing into one is the callers' error 70.
//
//   IsImageFile(host_path)      true for an ordinary file that is a disk or
//                               cassette image by its contents and
//                               extension (image_kind.h); false for anything
//                               else, also for a file that cannot be read
//   ListedImage(host_path)      the listed image; 72 when it cannot be listed
//                               (the detail starts "image NAME: "), the
//                               errors of opening it
//   MatchingMembers(host_path, mask)  the served names that the mask matches,
//                               in the image's order
//   ReadMemberFile(host_path, name)   the member's CoCo facts and its bytes
//                               in host form; 53 no such member, 72 a
//                               damaged one (the detail says what is wrong)
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/images/image.h"

namespace coco {

struct MemberFile {
  std::string name;             // the served name
  unsigned char file_type = 0;  // as its bytes make it (member_form.h)
  bool ascii = false;
  std::string bytes;  // the host form
};

bool IsImageFile(const std::string& host_path);
std::shared_ptr<const Image> ListedImage(const std::string& host_path);
std::vector<std::string> MatchingMembers(const std::string& host_path, std::string_view mask);
MemberFile ReadMemberFile(const std::string& host_path, std::string_view name);

}  // namespace coco

// Cassette images: the block walk, the listing and the member reader.
#include "services/files/images/cassette_image.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "services/errors.h"
#include "services/files/images/member_names.h"
#include "services/files/images/record_fields.h"

namespace coco {
namespace {

// Reads a tape image as a run of blocks, each opened by a sync byte and closed by a checksum.
// ListCassette searches for name blocks and walks the data behind each one, recording a member and
// the offset where its data starts. Damage in one file is stored with that member, and the search
// goes on. OpenCassetteMember later starts a reader at the recorded offset, which checks the
// blocks again and compares their total with the listed size.
constexpr std::size_t kChunkSize = 4096;

// The name block's fields.
constexpr std::size_t kNameLength = 8;
constexpr std::size_t kTypeOffset = 8;
constexpr std::size_t kAsciiOffset = 9;
constexpr std::size_t kExecOffset = 11;
constexpr std::size_t kLoadOffset = 13;

}  // namespace

// The leading blank lets the result follow a word directly, as in "the block at byte 512 fails its
// checksum".
std::string ByteOffsetText(std::uint64_t offset) {
  return " at byte " + std::to_string(offset);
}

namespace {

// The image's bytes in order, a chunk at a time.
class ByteCursor {
 public:
  ByteCursor(const ImageBytes& bytes, std::uint64_t offset) : bytes_(&bytes), offset_(offset) {}

  std::uint64_t offset() const { return offset_; }
  // Moves the position without reading. The loaded chunk is kept, so a short step back usually
  // needs no new read.
  void Seek(std::uint64_t offset) { offset_ = offset; }

  std::optional<unsigned char> Peek() {
    // The test uses the bytes actually received, so a short chunk near the end of the image works.
    // The chunk starts empty, which forces a load on the first call.
    if (offset_ < chunk_start_ || offset_ >= chunk_start_ + chunk_.size()) {
      chunk_start_ = offset_;
      chunk_ = bytes_->ReadAt(offset_, kChunkSize);
      if (chunk_.empty()) return std::nullopt;
    }
    return static_cast<unsigned char>(chunk_[offset_ - chunk_start_]);
  }

  std::optional<unsigned char> Next() {
    const std::optional<unsigned char> byte = Peek();
    // At the end of the image the offset stays put, so repeated calls keep returning nothing.
    if (byte) ++offset_;
    return byte;
  }

  // Whatever stands between two blocks of a file (leader, a gap of zeros
  // some tools write, noise), as the CoCo skips it looking for a sync byte.
  void SkipToSync() {
    for (std::optional<unsigned char> byte = Peek(); byte && *byte != kSyncByte; byte = Peek())
      ++offset_;
  }

 private:
  const ImageBytes* bytes_;
  std::uint64_t offset_;
  std::uint64_t chunk_start_ = 0;
  std::string chunk_;
};

enum class BlockState { kGood, kBadChecksum, kCutOff };

struct Block {
  // Starts as cut off, so each early return in ReadBlock reports that state without setting it.
  // Data read up to that point is kept.
  BlockState state = BlockState::kCutOff;
  unsigned char type = 0;
  std::string data;
};

// The block whose sync byte is at the cursor; the cursor ends after it.
Block ReadBlock(ByteCursor& cursor) {
  Block block;
  cursor.Next();  // the sync byte
  const std::optional<unsigned char> type = cursor.Next();
  // A block is the sync byte, type, length, data and checksum, so a length of 255 takes 259 bytes
  // in all. Without a type there is no attempt to read a length.
  const std::optional<unsigned char> length = type ? cursor.Next() : std::nullopt;
  if (!length) return block;
  block.type = *type;
  for (unsigned i = 0; i < *length; ++i) {
    const std::optional<unsigned char> byte = cursor.Next();
    if (!byte) return block;
    block.data.push_back(static_cast<char>(*byte));
  }
  const std::optional<unsigned char> checksum = cursor.Next();
  if (!checksum) return block;
  block.state = *checksum == BlockChecksum(block.type, block.data) ? BlockState::kGood
                                                                   : BlockState::kBadChecksum;
  return block;
}

// Moves the cursor to the next sync byte that opens a name block: at the
// start of the image or after a leader byte, so noise seldom passes for one.
bool FindNameBlock(ByteCursor& cursor, bool& blocks_seen) {
  std::optional<unsigned char> previous;
  // Steps back one byte to learn what stands before the cursor. Without this, a sync byte right at
  // the cursor would be missed even when a leader byte precedes it.
  if (cursor.offset() > 0) {
    cursor.Seek(cursor.offset() - 1);
    previous = cursor.Next();
  }
  for (;;) {
    const std::optional<unsigned char> byte = cursor.Next();
    if (!byte) return false;
    // The offset is already past the byte just read, so 1 means the very first byte of the image,
    // which has nothing before it.
    const bool after_leader = cursor.offset() == 1 || previous == kLeaderByte;
    // Noted for blocks of any type, so that the caller can tell a tape without files from an image
    // that is no tape. It is never cleared here.
    if (*byte == kSyncByte && after_leader) blocks_seen = true;
    if (*byte == kSyncByte && after_leader && cursor.Peek() == kNameBlock) {
      // Goes back onto the sync byte, because ReadBlock expects to consume it.
      cursor.Seek(cursor.offset() - 1);
      return true;
    }
    previous = byte;
  }
}

// The header fields of a name block, and what is wrong with it.
std::string ReadNameBlock(const Block& block, ImageMember& member) {
  // Taken before the checks, so that a damaged file is still listed under whatever part of its
  // name was read. A block shorter than the name just gives fewer characters.
  member.name = PaddedName(std::string_view(block.data).substr(0, kNameLength));
  if (block.state == BlockState::kCutOff) return "the image ends inside its name block";
  if (block.state == BlockState::kBadChecksum) return "its name block fails its checksum";
  // The fields below are read at offsets up to 13, so a short block has to be turned away first. A
  // longer one is accepted.
  if (block.data.size() < kNameBlockLength)
    return "its name block holds " + std::to_string(block.data.size()) + " bytes";
  member.file_type = ByteAt(block.data, kTypeOffset);
  const unsigned ascii_flag = ByteAt(block.data, kAsciiOffset);
  member.ascii = ascii_flag == kAsciiFlag;
  member.exec_address = WordAt(block.data, kExecOffset);
  member.load_address = WordAt(block.data, kLoadOffset);
  if (member.file_type > kTextFile) return "file type " + std::to_string(member.file_type);
  if (ascii_flag != kBinaryFlag && ascii_flag != kAsciiFlag)
    return "ASCII flag " + HexByte(ascii_flag);
  return {};
}

// Tells ListCassette how to go on: search for the next name block, or list the one already under
// the cursor.
enum class FileEnd { kDone, kNameBlockFollows };

// Walks one file's data blocks up to its end-of-file block; the size or
// what is wrong. The cursor ends where the search for the next file goes on.
FileEnd WalkDataBlocks(ByteCursor& cursor, const PlaceText& place, ImageMember& member,
                       std::string& problem) {
  std::uint64_t size = 0;
  for (;;) {
    cursor.SkipToSync();
    const std::uint64_t start = cursor.offset();
    // SkipToSync stops at a sync byte or at the end of the image, and this tells the two apart.
    if (!cursor.Peek()) {
      problem = "the image ends before its end-of-file block";
      return FileEnd::kDone;
    }
    const Block block = ReadBlock(cursor);
    if (block.state == BlockState::kCutOff) {
      problem = "the image ends inside the block" + place(start);
      return FileEnd::kDone;
    }
    // Comes before the checksum test, so even a damaged name block ends the current file. The
    // cursor returns to its start for ListFile to read it again as a file of its own.
    if (block.type == kNameBlock) {
      problem = "a new file starts" + place(start) + " before its end-of-file block";
      cursor.Seek(start);
      return FileEnd::kNameBlockFollows;
    }
    if (block.state == BlockState::kBadChecksum) {
      problem = "the block" + place(start) + " fails its checksum";
      cursor.Seek(start + 1);  // its length may be wrong too
      return FileEnd::kDone;
    }
    if (block.type == kEndOfFileBlock) {
      // This block passed its checksum, so its length is believed and the cursor stays behind it
      // even when it wrongly holds data.
      if (!block.data.empty()) problem = "its end-of-file block holds data";
      member.size = problem.empty() ? static_cast<std::uint32_t>(size) : 0;
      return FileEnd::kDone;
    }
    if (block.type != kDataBlock) {
      problem = "a block of unknown type " + HexByte(block.type) + place(start);
      cursor.Seek(start + 1);
      return FileEnd::kDone;
    }
    // Only data blocks that passed every test above count: blocks of 255, 255 and 10 bytes give a
    // size of 520.
    size += block.data.size();
  }
}

// Lists the file whose name block is at the cursor.
FileEnd ListFile(ByteCursor& cursor, CassetteListing& listing) {
  // Tested before the file is added, so the list never grows past the limit. Unlike damage in a
  // single file, this gives up the whole listing.
  if (listing.members.size() == kMostCassetteMembers)
    Fail(kDiskMediaError, "more than " + std::to_string(kMostCassetteMembers) + " files on tape");
  ImageMember member;
  const std::uint64_t start = cursor.offset();
  std::string problem = ReadNameBlock(ReadBlock(cursor), member);
  FileEnd end = FileEnd::kDone;
  if (problem.empty()) {
    // Each path through this function adds one data start and one member, which keeps the two
    // lists in step by index.
    listing.data_starts.push_back(cursor.offset());
    end = WalkDataBlocks(cursor, listing.place, member, problem);
  } else {
    // Fills the place of a member whose data was not walked, so that later members keep their
    // index.
    listing.data_starts.push_back(start);
    cursor.Seek(start + 1);  // a damaged length may hide the next file
  }
  if (!problem.empty()) {
    member.error = kDiskMediaError;
    member.problem = std::move(problem);
    member.size = 0;
  }
  listing.members.push_back(std::move(member));
  return end;
}

// Delivers one member's data in order, holding one block at a time. It has its own copies of the
// member and the place text, so it does not need the listing after it is made.
class CassetteMemberReader : public MemberReader {
 public:
  CassetteMemberReader(std::shared_ptr<const ImageBytes> bytes, std::uint64_t start,
                       ImageMember member, PlaceText place)
      : bytes_(std::move(bytes)),
        cursor_(*bytes_, start),
        member_(std::move(member)),
        place_(std::move(place)) {}

  std::uint32_t size() const override { return member_.size; }

  // Returns fewer bytes than asked only at the end of the file. With blocks of 255 and 100 bytes,
  // Read(300) takes 255 and 45, and the next Read(300) returns the last 55.
  std::string Read(std::size_t count) override {
    std::string out;
    while (out.size() < count) {
      if (used_ == block_.size()) {
        // Once the end is reached no further block is read, as the cursor then stands before
        // whatever follows on the tape. The loop tests again after loading, because a data block
        // may be empty.
        if (ended_ || !NextBlock()) break;
        continue;
      }
      const std::size_t take = std::min(count - out.size(), block_.size() - used_);
      out.append(block_, used_, take);
      used_ += take;
    }
    return out;
  }

 private:
  [[noreturn]] void Damaged(const std::string& what) const {
    Fail(kDiskMediaError, member_.name + ": " + what);
  }

  // Loads the next data block; false at the end-of-file block.
  bool NextBlock() {
    cursor_.SkipToSync();
    const std::uint64_t start = cursor_.offset();
    // After SkipToSync this can differ only when the image has ended, which here means the
    // end-of-file block is gone.
    if (cursor_.Peek() != kSyncByte) Damaged("no block" + place_(start));
    Block block = ReadBlock(cursor_);
    if (block.state != BlockState::kGood) Damaged("the block" + place_(start) + " cannot be read");
    // The end counts only if exactly the listed number of bytes came before it. An early or
    // non-empty end-of-file block falls through to the error below.
    if (block.type == kEndOfFileBlock && block.data.empty() && delivered_ == member_.size) {
      ended_ = true;
      return false;
    }
    if (block.type != kDataBlock || delivered_ + block.data.size() > member_.size)
      Damaged("the tape has changed since it was listed");
    // Counts bytes when their block is loaded, not when Read hands them out, so it may run ahead
    // of the caller.
    delivered_ += block.data.size();
    block_ = std::move(block.data);
    used_ = 0;
    return true;
  }

  std::shared_ptr<const ImageBytes> bytes_;
  // Must stay declared after bytes_: members are initialised in this order, and the cursor keeps a
  // plain pointer to the image that bytes_ keeps alive.
  ByteCursor cursor_;
  ImageMember member_;
  std::string block_;
  std::size_t used_ = 0;
  std::uint64_t delivered_ = 0;
  bool ended_ = false;
  PlaceText place_;
};

}  // namespace

// Adds type, length and data bytes and keeps the low 8 bits; the sync byte is left out. Type 1
// with the two bytes 200 and 100 sums to 303, which gives 47.
unsigned char BlockChecksum(unsigned char type, std::string_view data) {
  unsigned sum = type + static_cast<unsigned>(data.size());
  for (char byte : data) sum += static_cast<unsigned char>(byte);
  return static_cast<unsigned char>(sum);
}

CassetteListing ListCassette(const ImageBytes& bytes, PlaceText place) {
  if (bytes.Size() > kLargestCassetteImage)
    Fail(kDiskMediaError, "no cassette image: larger than any tape");
  CassetteListing listing;
  listing.place = std::move(place);
  ByteCursor cursor(bytes, 0);
  bool blocks_seen = false;
  while (FindNameBlock(cursor, blocks_seen)) {
    // A name block that cuts off the previous file is listed straight away. FindNameBlock would
    // pass over it if no leader byte stood before it.
    while (ListFile(cursor, listing) == FileEnd::kNameBlockFollows) {
    }
  }
  // A tape with blocks but no name block gives an empty listing, not an error.
  if (listing.members.empty() && !blocks_seen)
    Fail(kDiskMediaError, "no cassette tape: no leader and sync byte in it");
  MarkNamesForAlias(listing.members);
  return listing;
}

std::unique_ptr<MemberReader> OpenCassetteMember(std::shared_ptr<const ImageBytes> bytes,
                                                 const CassetteListing& listing,
                                                 std::size_t index) {
  if (index >= listing.members.size()) Fail(kIllegalArgument, "no such member");
  const ImageMember& member = listing.members[index];
  // Damage noted while listing is raised only now, when that member is opened, so the other files
  // on the tape stay usable.
  if (!member.readable()) Fail(member.error, member.name + ": " + member.problem);
  return std::make_unique<CassetteMemberReader>(std::move(bytes), listing.data_starts[index],
                                                member, listing.place);
}

}  // namespace coco

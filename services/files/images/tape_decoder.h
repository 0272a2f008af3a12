// The sound of a CoCo tape turned back into its bytes, as the CoCo's
// cassette input hears it.
//
// How this works: the CoCo writes a 1 bit as one cycle of about 2,400 Hz
// and a 0 bit as one cycle of about 1,200 Hz, each byte's bits from the
// lowest, and every block after leader bytes 0x55 (bits 1,0,1,0 ...) and
// the sync byte 0x3C. The decoder takes the samples as they come:
//   1. a DC blocker takes any offset out, and a zero crossing counts only
//      once the signal has gone a fifth of its recent peak past zero (so
//      noise near zero makes no crossings); its time is interpolated
//      between the two samples around zero;
//   2. the time from one upward crossing to the next, and from one downward
//      crossing to the next, are the cycles of the two polarities;
//   3. until it has a leader, it looks in both for 24 cycles that alternate
//      short, long as a leader does, each within a fifth of the others of
//      its kind and the long ones at least 1.4 times the short ones; the
//      polarity that shows them is the one used, and the threshold between
//      a 1 and a 0 lies midway between the two lengths, so a tape played a
//      few percent fast or slow decodes alike; the two lengths follow the
//      tape slowly as it plays; a cycle far outside both (silence, a
//      dropout) loses the leader, and the search starts again;
//   4. with a leader, the bits are searched for a leader byte followed by
//      the sync byte; then come the block type, its length, the data and
//      the checksum, written out as cassette bytes (cassette_image.h): a
//      leader byte, the sync byte and the block, a block at a time.
// So a recording becomes what a .CAS file holds, and the same block reader
// lists it. The tape bytes grow to 16 MiB at most.
//
//   TapeDecoder(rate)            for samples at `rate` a second
//   Feed(samples, first)         the next samples; `first` is the index of
//                                samples[0] in the recording
//   tape()                       the cassette bytes so far
//   BlockStarts()                for each block, the offset of its leader
//                                byte in tape() and the sample where its
//                                sync byte began
//   leader_found(), name_blocks(), first_bad_block()  what was heard: any
//                                leader, name blocks whose checksum holds,
//                                the sample of the first block that fails
//                                its checksum (or none)
//   DecodeRecording(bytes)       a WAV file (wav_samples.h) decoded whole, a
//                                piece of samples at a time; 72 when it is
//                                no recording read here, holds no leader,
//                                no name block whose checksum holds
//                                ("checksum errors from byte N of the
//                                recording"), or more than 16 MiB of tape
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/files/images/image_bytes.h"

namespace coco {

struct BlockStart {
  std::uint64_t tape_offset = 0;
  std::uint64_t sample = 0;
};

class TapeDecoder {
 public:
  explicit TapeDecoder(double sample_rate);
  void Feed(const std::vector<float>& samples, std::uint64_t first);

  const std::string& tape() const { return tape_; }
  const std::vector<BlockStart>& BlockStarts() const { return starts_; }
  bool leader_found() const { return leader_found_; }
  int name_blocks() const { return name_blocks_; }
  std::optional<std::uint64_t> first_bad_block() const { return first_bad_; }
  bool overflowed() const { return overflowed_; }

 private:
  struct Phase {
    double last_edge = -1;
    std::vector<double> cycles;  // the latest, while no leader is held
  };
  void Sample(double value, double time);
  void Edge(int phase, double time);
  void Search(int phase);
  void Cycle(double length);
  void Bit(int bit);
  void Byte(unsigned char byte);

  double rate_;
  double dc_in_ = 0, dc_out_ = 0, dc_pole_;
  double peak_ = 0, peak_decay_;
  double previous_ = 0, previous_time_ = -1;
  bool high_ = false;
  double up_crossing_ = -1, down_crossing_ = -1;
  Phase phases_[2];
  int locked_ = -1;  // the phase in use, or -1 while searching
  double short_ = 0, long_ = 0;
  // Bits: the last 16 while looking for a sync; a byte's worth in a block.
  unsigned history_ = 0;
  bool in_block_ = false;
  unsigned byte_ = 0;
  int bits_in_byte_ = 0;
  std::size_t block_bytes_ = 0, block_length_ = 0;
  unsigned block_type_ = 0, block_sum_ = 0;
  std::uint64_t block_sample_ = 0;
  double time_ = 0;
  std::string tape_;
  std::vector<BlockStart> starts_;
  bool leader_found_ = false;
  bool overflowed_ = false;
  int name_blocks_ = 0;
  std::optional<std::uint64_t> first_bad_;
};

struct DecodedTape {
  std::string tape;
  std::vector<BlockStart> starts;
  std::uint64_t bytes_per_frame = 1;
  std::uint64_t data_offset = 0;
  // " at byte N of the recording" for an offset in `tape`.
  std::string PlaceOf(std::uint64_t tape_offset) const;
};

DecodedTape DecodeRecording(const ImageBytes& bytes);

}  // namespace coco

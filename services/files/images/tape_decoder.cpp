// Tape recordings: zero crossings, cycles, the leader, bits and blocks.
#include "services/files/images/tape_decoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "services/errors.h"
#include "services/files/images/cassette_image.h"
#include "services/files/images/wav_samples.h"

namespace coco {
namespace {

// Turns sound samples into cassette bytes by a chain of calls: Sample filters and finds zero
// crossings, Edge measures cycles, Search looks for a leader, Cycle makes bits, and Bit and Byte
// build blocks in tape_. The member locked_ steers the chain: at -1 the cycles of both phases go
// to Search, otherwise those of the chosen phase go to Cycle until one of a wild length drops the
// lock. Samples must come in recording order, because filter, crossings and bits carry over from
// one Feed to the next. DecodeRecording drives this over a WAV file and decides whether the result
// counts as a tape.
constexpr double kOneBitHz = 2400;
constexpr double kDcCornerHz = 20;
constexpr double kPeakSeconds = 0.005;
constexpr double kHysteresis = 0.2;  // of the recent peak
constexpr double kQuietest = 0.003;  // of full scale: below it, silence
constexpr std::size_t kLeaderCycles = 24;
constexpr double kSpread = 0.2;  // of the mean of its kind
constexpr double kLongestRatio = 2.8;
constexpr double kShortestRatio = 1.4;
// How far the short cycles of a leader may be from 2,400 Hz.
constexpr double kSlowestTape = 1.6;
constexpr double kFastestTape = 0.6;
// Cycles outside these, measured in the leader's lengths, lose the leader.
constexpr double kLongestCycle = 1.75;  // of a 0 bit
constexpr double kShortestCycle = 0.5;  // of a 1 bit
constexpr double kFollow = 1.0 / 32;    // how fast the lengths follow the tape
// The leader is the low byte although it comes first: Bit shifts new bits in at the top, so the
// older byte ends up below. With 0x55 and 0x3C this is 0x3C55.
constexpr unsigned kLeaderThenSync = kSyncByte << 8 | kLeaderByte;
constexpr std::size_t kBlockOverhead = 3;  // type, length, checksum

}  // namespace

// Both factors apply once per sample, so they depend on the rate: at 44,100 the pole is about
// 0.997, and the peak takes some 220 samples to fall to 1/e.
TapeDecoder::TapeDecoder(double sample_rate)
    : rate_(sample_rate),
      dc_pole_(1 - 2 * std::numbers::pi * kDcCornerHz / sample_rate),
      peak_decay_(std::exp(-1 / (sample_rate * kPeakSeconds))) {}

void TapeDecoder::Feed(const std::vector<float>& samples, std::uint64_t first) {
  for (std::size_t i = 0; i < samples.size() && !overflowed_; ++i) {
    Sample(samples[i], static_cast<double>(first + i));
  }
}

void TapeDecoder::Sample(double value, double time) {
  const double y = value - dc_in_ + dc_pole_ * dc_out_;
  dc_in_ = value;
  dc_out_ = y;
  peak_ = std::max(std::abs(y), peak_ * peak_decay_);
  if (previous_time_ >= 0) {
    // Linear interpolation: from -1 to 3 the crossing lies a quarter of a sample after the earlier
    // one. Equal values would divide by zero, but the sign tests below then ignore the result.
    const double crossing = previous_time_ + previous_ / (previous_ - y);
    if (previous_ <= 0 && y > 0) up_crossing_ = crossing;
    if (previous_ >= 0 && y < 0) down_crossing_ = crossing;
  }
  previous_ = y;
  previous_time_ = time;
  // A peak of 0.5 asks for 0.1 past zero; the floor keeps faint noise from counting once the peak
  // has decayed. Crossings before the threshold overwrite one another, so Edge gets the latest.
  const double threshold = std::max(kHysteresis * peak_, kQuietest);
  if (!high_ && y > threshold) {
    high_ = true;
    if (up_crossing_ >= 0) Edge(0, up_crossing_);
  } else if (high_ && y < -threshold) {
    high_ = false;
    if (down_crossing_ >= 0) Edge(1, down_crossing_);
  }
}

void TapeDecoder::Edge(int phase, double time) {
  Phase& edges = phases_[phase];
  // The first edge of a phase has nothing to be measured from, so it gets -1 and just sets the
  // starting point. Both phases keep last_edge current even under a lock, so a search can resume
  // at once after a loss.
  const double length = edges.last_edge >= 0 ? time - edges.last_edge : -1;
  edges.last_edge = time;
  if (length <= 0) return;
  time_ = time;
  if (locked_ == phase) {
    Cycle(length);
  } else if (locked_ < 0) {
    edges.cycles.push_back(length);
    if (edges.cycles.size() > kLeaderCycles) edges.cycles.erase(edges.cycles.begin());
    Search(phase);
  }
}

// A leader: short and long cycles in turn, each like the others of its kind.
void TapeDecoder::Search(int phase) {
  const std::vector<double>& cycles = phases_[phase].cycles;
  if (cycles.size() < kLeaderCycles) return;
  const auto [low, high] = std::minmax_element(cycles.begin(), cycles.end());
  const double middle = (*low + *high) / 2;
  double shorts = 0, longs = 0;
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    const bool is_short = cycles[i] < middle;
    // Two neighbours of one kind end the attempt. Cycles of equal length fail here too, as none is
    // below the middle; past this loop there are as many shorts as longs, which makes half the
    // right divisor for both.
    if (i > 0 && is_short == (cycles[i - 1] < middle)) return;
    (is_short ? shorts : longs) += cycles[i];
  }
  const double half = static_cast<double>(cycles.size()) / 2;
  const double mean_short = shorts / half;
  const double mean_long = longs / half;
  for (double cycle : cycles) {
    const double mean = cycle < middle ? mean_short : mean_long;
    if (std::abs(cycle - mean) > kSpread * mean) return;
  }
  const double ratio = mean_long / mean_short;
  const double nominal = rate_ / kOneBitHz;
  if (ratio < kShortestRatio || ratio > kLongestRatio) return;
  // At 44,100 samples a second a 2,400 Hz cycle is 18.4 samples, so short means from about 11 to
  // 29 pass.
  if (mean_short < kFastestTape * nominal || mean_short > kSlowestTape * nominal) return;
  locked_ = phase;
  short_ = mean_short;
  long_ = mean_long;
  leader_found_ = true;
  for (Phase& other : phases_) other.cycles.clear();
  history_ = 0;
  in_block_ = false;
}

void TapeDecoder::Cycle(double length) {
  // Measured against the lengths as they have followed the tape, not the nominal ones. The bytes
  // of a cut block stay in tape_.
  if (length > kLongestCycle * long_ || length < kShortestCycle * short_) {
    // Silence or a dropout: a block it cuts is damaged.
    if (in_block_ && !first_bad_) first_bad_ = block_sample_;
    locked_ = -1;
    in_block_ = false;
    return;
  }
  const bool one = length < (short_ + long_) / 2;
  double& kind = one ? short_ : long_;
  // Moves the matching length by 1/32 of the difference: a cycle of 20 against a short length of
  // 18 makes it 18.0625.
  kind += (length - kind) * kFollow;
  Bit(one ? 1 : 0);
}

void TapeDecoder::Bit(int bit) {
  if (!in_block_) {
    // The oldest bit sits lowest. As the pattern's lowest bit is 1, it cannot match until 16 bits
    // have come in since history_ was cleared, and the match itself sets the byte boundaries for
    // the block.
    history_ = (history_ >> 1 | static_cast<unsigned>(bit) << 15) & 0xFFFF;
    if (history_ != kLeaderThenSync) return;
    if (tape_.size() + 2 > kLargestCassetteImage) {
      overflowed_ = true;
      return;
    }
    starts_.push_back({tape_.size(), static_cast<std::uint64_t>(time_)});
    tape_ += static_cast<char>(kLeaderByte);
    tape_ += static_cast<char>(kSyncByte);
    in_block_ = true;
    block_sample_ = static_cast<std::uint64_t>(time_);
    byte_ = 0;
    bits_in_byte_ = 0;
    block_bytes_ = 0;
    block_length_ = 0;
    block_sum_ = 0;
    return;
  }
  byte_ |= static_cast<unsigned>(bit) << bits_in_byte_;
  if (++bits_in_byte_ < 8) return;
  Byte(static_cast<unsigned char>(byte_));
  byte_ = 0;
  bits_in_byte_ = 0;
}

void TapeDecoder::Byte(unsigned char byte) {
  if (tape_.size() + 1 > kLargestCassetteImage) {
    overflowed_ = true;
    return;
  }
  tape_ += static_cast<char>(byte);
  const std::size_t index = block_bytes_++;
  if (index == 0) block_type_ = byte;
  if (index == 1) block_length_ = byte;
  // The length byte must be stored before this test. At index 0 the length is still 0 and 1 < 3
  // holds; with a length of 15, indexes 0 to 16 are summed and 17 is the checksum.
  if (index + 1 < block_length_ + kBlockOverhead) {  // not yet the checksum
    block_sum_ += byte;
    return;
  }
  const bool good = byte == (block_sum_ & 0xFF);
  if (good && block_type_ == kNameBlock) ++name_blocks_;
  if (!good && !first_bad_) first_bad_ = block_sample_;
  in_block_ = false;
  history_ = 0;
}

std::string DecodedTape::PlaceOf(std::uint64_t tape_offset) const {
  auto after = std::upper_bound(
      starts.begin(), starts.end(), tape_offset,
      [](std::uint64_t offset, const BlockStart& start) { return offset < start.tape_offset; });
  if (after == starts.begin()) return " at the start of the recording";
  // Steps back to the last block starting at or before the offset: with blocks at 0 and 20, offset
  // 19 belongs to the first and 20 to the second.
  --after;
  return " at byte " + std::to_string(data_offset + after->sample * bytes_per_frame) +
         " of the recording";
}

DecodedTape DecodeRecording(const ImageBytes& bytes) {
  const WavFormat format = WavFormatOf(bytes);
  WavSamples samples(bytes, format);
  TapeDecoder decoder(format.sample_rate);
  std::vector<float> piece;
  std::uint64_t index = 0;
  while (samples.Next(piece)) {
    decoder.Feed(piece, index);
    index += piece.size();
    if (decoder.overflowed()) Fail(kDiskMediaError, "the recording holds more than any tape");
  }
  DecodedTape decoded{decoder.tape(), decoder.BlockStarts(), format.frame_size(),
                      format.data_offset};
  if (!decoder.leader_found()) Fail(kDiskMediaError, "no leader found in the recording");
  // One good name block is enough to accept the recording; damaged blocks elsewhere do not fail it
  // then.
  if (decoder.name_blocks() == 0) {
    if (decoder.first_bad_block()) {
      Fail(kDiskMediaError, "checksum errors from byte " +
                                std::to_string(samples.ByteOf(*decoder.first_bad_block())) +
                                " of the recording");
    }
    Fail(kDiskMediaError, "no name block found in the recording");
  }
  return decoded;
}

}  // namespace coco

/*
 * Common ground for the picture decoders: words for their faults, one memory limit for the whole
 * process, and the size to which a picture may be reduced while decoding. The limit starts as a
 * default worked out for one worker per hardware thread and stays until SetDecoderMemoryLimit
 * replaces it. Error texts and the metadata cap read it at the moment of the call, so a later
 * change shows in them at once.
 */
#include "formats/decoder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

namespace pixlette {
namespace {

// A function's static is initialised once, on first use, even when several threads arrive
// together. hardware_concurrency may answer 0 when it cannot tell, hence the floor of 1.
std::atomic<size_t>& DecoderMemoryLimitStore() {
  static std::atomic<size_t> limit{
      DefaultDecoderMemoryLimit(std::max(1u, std::thread::hardware_concurrency()))};
  return limit;
}

// The words of each fault, the format's name and the library's reason put in.
Words FaultWords(const InputFormat& format, const std::string& reason, PictureFault fault) {
  switch (fault) {
    case PictureFault::kCutShort:
      return Words("cut short: the file ends before its %s picture does (a copy that did not "
                   "finish?): %s",
                   {format.name, reason});
    case PictureFault::kUnsupported:
      return Words("a %s picture of a kind that Pixlette's library does not read: %s",
                   {format.name, reason});
    case PictureFault::kTooLarge:
      // 0 stands for an unknown need, which selects the wording that gives the reason instead of a
      // figure.
      return TooLargeWords(0, reason);
    case PictureFault::kDamaged:
      break;
  }
  return Words("damaged or unreadable %s data: %s", {format.name, reason});
}

}  // namespace

EPictureError::EPictureError(const InputFormat& format, const std::string& reason,
                             PictureFault fault)
    : EInvalidGraphic(std::string(format.name) + " エラー: " + reason,
                      FaultWords(format, reason, fault)) {}

// Here the reason reaches only the exception's message; the words for the user give the amounts
// instead.
EPictureError::EPictureError(const InputFormat& format, const std::string& reason,
                             uint64_t needed)
    : EInvalidGraphic(std::string(format.name) + " エラー: " + reason,
                      TooLargeWords(needed)) {}

// Rounds up in every branch, so a need is never understated: 1.25 GiB gives "1.3G", or "2G" with
// up, which asks for whole units. The unit is chosen before rounding, so 1048000 bytes (1023.4 K)
// give "1024K", not "1.0M".
std::string MemorySize(uint64_t bytes, bool up) {
  static constexpr const char* kUnits[] = {"", "K", "M", "G", "T"};
  int unit = 0;
  double value = static_cast<double>(bytes);
  while (unit < 4 && value >= 1024) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (up) {
    std::snprintf(text, sizeof text, "%.0f%s", std::ceil(value), kUnits[unit]);
  } else if (unit >= 3 && value < 100) {
    std::snprintf(text, sizeof text, "%.1f%s", std::ceil(value * 10) / 10, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.0f%s", std::ceil(value), kUnits[unit]);
  }
  return text;
}

Words TooLargeWords(uint64_t needed, const std::string& reason) {
  const std::string limit = MemorySize(DecoderMemoryLimit());
  if (needed == 0) {
    return Words("too large to read with the %s of memory a picture may take (pixlette-batch's "
                 "--max-memory): %s",
                 {limit, reason});
  }
  // With a limit of 1 GiB and a need of 2.5 GiB this says 2.5G, 1.0G and, as the value to pass,
  // 3G.
  return Words("too large to read: it needs %s of memory, more than the %s a picture may take "
               "(pixlette-batch's --max-memory %s reads it)",
               {MemorySize(needed), limit, MemorySize(needed, true)});
}

size_t DecoderMemoryLimit() { return DecoderMemoryLimitStore().load(); }

size_t LargestMetadataBlock() { return std::min(kLargestMetadataBlock, DecoderMemoryLimit()); }

void SetDecoderMemoryLimit(size_t bytes) { DecoderMemoryLimitStore() = std::max<size_t>(bytes, 1); }

// An equal share of physical memory for each worker, at most 1 GiB: 4 GiB among 8 workers gives
// 512 MiB, 16 GiB among 8 gives 1 GiB. No workers count as one.
size_t DefaultDecoderMemoryLimit(unsigned workers) {
  constexpr size_t kPerWorker = size_t{1} << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  // sysconf answers -1 on failure, which must be caught before the cast to an unsigned type.
  if (pages <= 0 || page_size <= 0) return kPerWorker;
  const size_t physical = static_cast<size_t>(pages) * static_cast<size_t>(page_size);
  return std::max<size_t>(std::min(kPerWorker, physical / std::max(workers, 1u)), 1);
}

void PictureDecoder::DecodeFor(PixelRect part, ThumbSize target, Resample resample, int margin,
                               FrameSink& sink) {
  // Nearest takes single pixels and averages none, so it needs no spare resolution and the margin
  // is dropped.
  Decode(ReducedDecodeSize(Size(), part, target, resample == Resample::kNearest ? 1 : margin),
         sink);
}

// Scales the whole picture so that part comes out factor times the target. For 4000 x 3000 with a
// part of 2000 x 1500, a target of 200 x 150 and factor 2, the result is 800 x 600, in which the
// part covers 400 x 300. The upper clamp prevents enlarging. Sides of full and part must be at
// least 1, for the clamp's bounds and the division.
ThumbSize ReducedDecodeSize(ThumbSize full, PixelRect part, ThumbSize target, int factor) {
  const auto side = [factor](int32_t full_side, int32_t part_side, int32_t target_side) {
    const double wanted =
        std::ceil(static_cast<double>(full_side) * factor * target_side / part_side);
    return static_cast<int32_t>(std::clamp<double>(wanted, 1, full_side));
  };
  return {side(full.width, part.width, target.width),
          side(full.height, part.height, target.height)};
}

}  // namespace pixlette

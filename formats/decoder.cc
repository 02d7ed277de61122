#include "formats/decoder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace pixlette {
namespace {

std::atomic<size_t>& DecoderMemoryLimitStore() {
  static std::atomic<size_t> limit{
      DefaultDecoderMemoryLimit(std::max(1u, std::thread::hardware_concurrency()))};
  return limit;
}

}  // namespace

EPictureError::EPictureError(const InputFormat& format, const std::string& reason)
    : EInvalidGraphic(std::string(format.name) + " エラー: " + reason,
                      Words("damaged or unreadable %s data: %s", {format.name, reason})) {}

size_t DecoderMemoryLimit() { return DecoderMemoryLimitStore().load(); }

size_t LargestMetadataBlock() { return std::min(kLargestMetadataBlock, DecoderMemoryLimit()); }

void SetDecoderMemoryLimit(size_t bytes) { DecoderMemoryLimitStore() = std::max<size_t>(bytes, 1); }

size_t DefaultDecoderMemoryLimit(unsigned workers) {
  constexpr size_t kPerWorker = size_t{1} << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return kPerWorker;
  const size_t physical = static_cast<size_t>(pages) * static_cast<size_t>(page_size);
  return std::max<size_t>(std::min(kPerWorker, physical / std::max(workers, 1u)), 1);
}

void PictureDecoder::DecodeFor(PixelRect part, ThumbSize target, Resample resample, int margin,
                               FrameSink& sink) {
  Decode(ReducedDecodeSize(Size(), part, target, resample == Resample::kNearest ? 1 : margin),
         sink);
}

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

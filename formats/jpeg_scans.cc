#include "formats/jpeg_scans.h"

#include <algorithm>
#include <cstddef>

namespace pixlette::jpeg {
namespace {

constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kProgressiveHuffmanFrame = 0xC2;

// Markers without a length: the restart markers and TEM. Between segments
// they would be out of place.
bool StandsAlone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// SOF0..SOF15, apart from DHT, JPG and DAC, which share the range.
bool IsFrameHeader(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

struct Component {
  uint8_t id = 0;
  bool full_resolution = false;  // sampled as often as the most sampled one
};

// The components of an SOF2 body; empty when it does not hold them.
std::vector<Component> ReadComponents(std::span<const uint8_t> frame) {
  // Precision, height (2), width (2), then 3 bytes for each component.
  if (frame.size() < 6) return {};
  const size_t count = frame[5];
  if (count == 0 || frame.size() < 6 + 3 * count) return {};
  int most_h = 0;
  int most_v = 0;
  for (size_t i = 0; i < count; ++i) {
    most_h = std::max(most_h, frame[7 + 3 * i] >> 4);
    most_v = std::max(most_v, frame[7 + 3 * i] & 0x0F);
  }
  std::vector<Component> components(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t sampling = frame[7 + 3 * i];
    components[i].id = frame[6 + 3 * i];
    components[i].full_resolution = (sampling >> 4) == most_h && (sampling & 0x0F) == most_v;
  }
  return components;
}

// Where the entropy-coded data that begins at `from` ends: at the first
// marker that is neither a stuffed zero nor a restart marker, or at the end
// of the data.
size_t EndOfEntropyCodedData(std::span<const uint8_t> data, size_t from) {
  for (size_t at = from; at + 1 < data.size(); ++at) {
    if (data[at] != 0xFF) continue;
    const uint8_t next = data[at + 1];
    if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) return at;
    ++at;
  }
  return data.size();
}

enum class ScanUse { kNeeded, kLeftOut, kUnknown };

// Whether a decode at 1/8 reads the scan whose header body this is.
ScanUse UseOfScan(std::span<const uint8_t> header, const std::vector<Component>& components) {
  if (header.empty()) return ScanUse::kUnknown;
  const size_t count = header[0];
  // The component selectors and table choices, then Ss, Se and Ah/Al.
  if (count == 0 || header.size() < 1 + 2 * count + 3) return ScanUse::kUnknown;
  const uint8_t spectral_start = header[1 + 2 * count];
  // A DC scan, or one the decoder will refuse: both stay as they are.
  if (spectral_start == 0 || count != 1) return ScanUse::kNeeded;
  const auto component = std::find_if(components.begin(), components.end(),
                                      [&](const Component& c) { return c.id == header[1]; });
  if (component == components.end()) return ScanUse::kUnknown;
  return component->full_resolution ? ScanUse::kLeftOut : ScanUse::kNeeded;
}

}  // namespace

std::vector<uint8_t> WithoutDetailScans(std::span<const uint8_t> data) {
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
  std::vector<uint8_t> kept(data.begin(), data.begin() + 2);
  std::vector<Component> components;
  bool left_out = false;
  size_t at = 2;
  while (at < data.size()) {
    // A marker, after any number of fill bytes (0xFF).
    size_t marker_at = at;
    while (marker_at < data.size() && data[marker_at] == 0xFF) ++marker_at;
    if (marker_at == at || marker_at >= data.size()) return {};
    const uint8_t marker = data[marker_at];
    if (marker == kEndOfImage) {
      kept.insert(kept.end(), data.begin() + at, data.begin() + marker_at + 1);
      break;
    }
    if (marker == 0x00 || StandsAlone(marker) || marker_at + 2 >= data.size()) return {};
    const size_t length = size_t{data[marker_at + 1]} << 8 | data[marker_at + 2];
    const size_t segment_end = marker_at + 1 + length;
    if (length < 2 || segment_end > data.size()) return {};
    const std::span<const uint8_t> body = data.subspan(marker_at + 3, length - 2);

    size_t end = segment_end;
    bool keep = true;
    if (IsFrameHeader(marker)) {
      if (marker != kProgressiveHuffmanFrame || !components.empty()) return {};
      components = ReadComponents(body);
      if (components.empty()) return {};
    } else if (marker == kStartOfScan) {
      if (components.empty()) return {};
      const ScanUse use = UseOfScan(body, components);
      if (use == ScanUse::kUnknown) return {};
      keep = use == ScanUse::kNeeded;
      end = EndOfEntropyCodedData(data, segment_end);
    }
    if (keep) {
      kept.insert(kept.end(), data.begin() + at, data.begin() + end);
    } else {
      left_out = true;
    }
    at = end;
  }
  if (!left_out) return {};
  return kept;
}

}  // namespace pixlette::jpeg

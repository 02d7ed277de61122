// The few boxes of a HEIF file's ISO-BMFF structure that are read here by
// hand, beside libheif: the brands of its ftyp box, which tell the format,
// and the canvases its grids and overlays describe. libheif 1.15 allocates a
// grid's or an overlay's canvas at the size the item's own description
// gives, checked against nothing but its side limit: a damaged file may
// declare a small picture whose grid asks for 30000 x 30000 pixels. libheif
// offers no access to that description, so the few boxes that lead to it
// are read here, every read bounds-checked.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pixlette {

// Whether the file starts with an "ftyp" box whose major brand or one of
// whose compatible brands is one that libheif reads: HEVC-coded HEIF (HEIC),
// the plain HEIF image brands, AV1-coded AVIF. head: the file's first bytes.
bool HasHeifBrand(std::span<const uint8_t> head);

// Whether the file ends inside one of its top-level boxes (a box whose size
// runs past the end, or a header cut in two): a file cut short, whatever
// libheif makes of what is left.
bool EndsInsideABox(std::span<const uint8_t> file);

// The canvas a grid or an overlay asks for, in pixels.
struct DerivedCanvas {
  uint64_t width = 0;
  uint64_t height = 0;
};

// The canvases that the file's grid and overlay items describe, in the order
// its iinf box lists them, each description read as libheif 1.15 reads it;
// an item whose description cannot be read is left out (libheif then fails
// on it too).
std::vector<DerivedCanvas> DerivedCanvases(std::span<const uint8_t> file);

// The ids of the items made of other items (grids, overlays and identity
// items), which libheif does not decode as one coded picture.
std::vector<uint64_t> DerivedItemIds(std::span<const uint8_t> file);

}  // namespace pixlette

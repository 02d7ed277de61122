// What a file is that none of Pixlette's decoders takes, told by its first
// bytes, so that a failure can name it ("a TIFF picture", "a video (MP4)",
// "text beginning ...") rather than leave the user with a decoder's number.
// Asked once no decoder has recognised the bytes, and of a file the window
// reads by its *.jpg name whose bytes are not JPEG: TIFF, GIF and JPEG XL,
// which decoders read by their bytes, are named here for that one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/errors.h"

namespace pixlette {

// The words of what the bytes are, a noun phrase to be said into another
// text's %s; nullopt for bytes of no format known here. Only the first 4,096
// bytes are looked at.
std::optional<Words> ForeignFormat(std::span<const uint8_t> head);

// The first count bytes in hexadecimal, "6e 6f 74 20 61 20 4a 50", for a
// message about bytes of no known format; "" for none.
std::string FirstBytes(std::span<const uint8_t> head, size_t count = 8);

}  // namespace pixlette

// The PNG encoder: the one file that writes with libpng.
//
// As in the decoder, libpng's fatal errors come back through a longjmp to a
// setjmp taken right around the library calls in Guarded(); only plain
// pointers and libpng's own frames lie between the two, and the exception is
// thrown once control is back in ordinary C++. The write structures live
// under an owner whose destructor frees them in any state.
#include "formats/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>

#include "formats/registry.h"
#include "metadata/policy.h"

namespace pixlette {

extern const OutputFormat kPngOutput;

namespace {

struct WriterState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::jmp_buf jump;
  char error[200] = "";
  std::vector<uint8_t>* out = nullptr;

  ~WriterState() { png_destroy_write_struct(&png, &info); }
};

void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriterState*>(png_get_error_ptr(png));
  std::strncpy(state->error, message ? message : "unknown error", sizeof state->error - 1);
  std::longjmp(state->jump, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Appends what libpng writes. A vector that cannot grow is out of memory,
// which libpng then reports as its own error.
void OnWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriterState*>(png_get_io_ptr(png));
  try {
    state->out->insert(state->out->end(), data, data + length);
  } catch (...) {
    png_error(png, "out of memory");
  }
}

void OnFlush(png_structp) {}

[[noreturn]] void Refuse(const std::string& reason) { throw EEncodeError(kPngOutput, reason); }

// Runs the library calls of step; false when libpng raised an error. The
// step creates nothing that needs destroying and calls nothing that throws.
template <typename Step>
[[nodiscard]] bool Guarded(WriterState& state, const Step& step) {
  if (setjmp(state.jump) != 0) return false;
  step();
  return true;
}

// A keyword as PNG defines one: 1..79 printable Latin-1 characters, no
// space at either end and no two in a row. libpng would cut a longer one
// short and write it all the same.
bool ValidKeyword(const std::string& keyword) {
  if (keyword.empty() || keyword.size() > 79 || keyword.front() == ' ' || keyword.back() == ' ')
    return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    const auto c = static_cast<unsigned char>(keyword[i]);
    if (c < 32 || (c > 126 && c < 161)) return false;
    if (c == ' ' && keyword[i + 1] == ' ') return false;
  }
  return true;
}

void Discard(png_structp, png_bytep, png_size_t) {}

// Whether libpng takes the ICC profile for an image of the colour type. A
// profile it finds malformed (cut short, of another colour space, its tags
// past its end) is refused with a warning by some of its versions (1.6.39,
// Debian 12's, as it is set) and with an error that ends the whole write by
// others (1.6.48, Debian 13's, as it is written): it is set and written,
// with the header before it, by a write structure of its own whose bytes go
// nowhere, so that either way it is left out and the thumbnail is written.
// A profile of another colour space than the samples' (a grey photograph's,
// whose thumbnail is RGB) has no place in the file either, which Debian 12's
// libpng says and Debian 13's no longer checks.
bool ProfileTaken(const std::string& icc, png_uint_32 width, png_uint_32 height, int colour_type) {
  if (icc.size() < 20 || icc.compare(16, 4, "RGB ") != 0) return false;
  WriterState probe;
  probe.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &probe, OnError, OnWarning);
  if (!probe.png) Refuse("out of memory");
  probe.info = png_create_info_struct(probe.png);
  if (!probe.info) Refuse("out of memory");
  bool taken = false;
  const bool set = Guarded(probe, [&] {
    png_set_IHDR(probe.png, probe.info, width, height, 8, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_benign_errors(probe.png, 1);
    png_set_iCCP(probe.png, probe.info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                 reinterpret_cast<png_const_bytep>(icc.data()),
                 static_cast<png_uint_32>(icc.size()));
    taken = png_get_valid(probe.png, probe.info, PNG_INFO_iCCP) != 0;
    if (!taken) return;
    png_set_write_fn(probe.png, nullptr, Discard, OnFlush);
    png_write_info(probe.png, probe.info);
  });
  return set && taken;
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbImage& image, const MetadataBlocks& metadata,
                               std::span<const PngText> text, const PngTuning& tuning,
                               MetadataNotes* notes) {
  const size_t pixels = static_cast<size_t>(image.width > 0 ? image.width : 0) *
                        static_cast<size_t>(image.height > 0 ? image.height : 0);
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != pixels * 3 ||
      (!image.alpha.empty() && image.alpha.size() != pixels)) {
    Refuse("bad dimension");
  }
  const bool alpha = tuning.always_alpha || !image.alpha.empty();
  const int channels = alpha ? 4 : 3;
  // The rows as libpng takes them: the colours with the alpha between them.
  std::vector<uint8_t> interleaved;
  if (alpha) {
    interleaved.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
      std::memcpy(&interleaved[i * 4], &image.pixels[i * 3], 3);
      interleaved[i * 4 + 3] = image.alpha.empty() ? 255 : image.alpha[i];
    }
  }
  const uint8_t* samples = alpha ? interleaved.data() : image.pixels.data();
  const size_t row_bytes = static_cast<size_t>(image.width) * channels;
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(samples + y * row_bytes);

  // The text chunks as libpng takes them, over the caller's strings.
  std::vector<png_text> chunks(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (!ValidKeyword(text[i].keyword)) Refuse("invalid keyword '" + text[i].keyword + "'");
    if (text[i].text.find('\0') != std::string::npos)
      Refuse("a NUL in the text of " + text[i].keyword);
    chunks[i] = {};
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<png_charp>(text[i].keyword.c_str());
    chunks[i].text = const_cast<png_charp>(text[i].text.c_str());
    chunks[i].text_length = text[i].text.size();
  }
  png_text xmp{};
  xmp.compression = PNG_ITXT_COMPRESSION_NONE;
  xmp.key = const_cast<png_charp>("XML:com.adobe.xmp");
  xmp.text = const_cast<png_charp>(metadata.xmp.c_str());
  xmp.itxt_length = metadata.xmp.size();
  xmp.lang = const_cast<png_charp>("");
  xmp.lang_key = const_cast<png_charp>("");

  std::vector<uint8_t> out;
  out.reserve(pixels + 1024);
  auto state = std::make_unique<WriterState>();
  state->out = &out;
  state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state.get(), OnError, OnWarning);
  if (!state->png) Refuse("out of memory");
  state->info = png_create_info_struct(state->png);
  if (!state->info) Refuse("out of memory");

  const int colour_type = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  const bool icc_refused =
      !metadata.icc.empty() && !ProfileTaken(metadata.icc, static_cast<png_uint_32>(image.width),
                                             static_cast<png_uint_32>(image.height), colour_type);
  WriterState* const s = state.get();
  const bool written = Guarded(*s, [&] {
    png_set_write_fn(s->png, s, OnWrite, OnFlush);
    png_set_compression_level(s->png, tuning.compression);
    if (tuning.filter >= 0) {
      static constexpr int kFilters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP,
                                         PNG_FILTER_AVG, PNG_FILTER_PAETH};
      png_set_filter(s->png, PNG_FILTER_TYPE_BASE, kFilters[tuning.filter]);
    }
    png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A profile libpng refuses is left out, as a block too large for JPEG's
    // segments is, rather than failing the thumbnail.
    if (!metadata.icc.empty() && !icc_refused) {
      png_set_benign_errors(s->png, 1);  // as the profile was tried
      png_set_iCCP(s->png, s->info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                   reinterpret_cast<png_const_bytep>(metadata.icc.data()),
                   static_cast<png_uint_32>(metadata.icc.size()));
      png_set_benign_errors(s->png, 0);
    }
    if (!metadata.exif.empty()) {
      png_set_eXIf_1(s->png, s->info, static_cast<png_uint_32>(metadata.exif.size()),
                     reinterpret_cast<png_bytep>(const_cast<char*>(metadata.exif.data())));
    }
    // The caller's text ahead of the packet: a reader that stops at the
    // first chunk of another kind once it has what it looks for (GLib's
    // check of a cached thumbnail) still finds all of it.
    if (!chunks.empty()) {
      png_set_text(s->png, s->info, chunks.data(), static_cast<int>(chunks.size()));
    }
    if (!metadata.xmp.empty()) png_set_text(s->png, s->info, &xmp, 1);
    png_write_info(s->png, s->info);
    png_write_image(s->png, rows.data());
    // Without the info: libpng would write the EXIF chunk a second time,
    // after the pixels, where nothing else of ours belongs either.
    png_write_end(s->png, nullptr);
  });
  if (!written) Refuse(s->error);
  if (icc_refused && notes) notes->LeftOut("ICC");
  return out;
}

namespace {

std::vector<uint8_t> EncodePngThumbnail(const RgbImage& image, int /*quality*/,
                                        const MetadataBlocks& metadata, MetadataNotes& notes) {
  return EncodePng(image, metadata, {}, {}, &notes);
}

}  // namespace

// Lossless PNG, 8-bit RGB or RGBA: the quality does not apply; the metadata
// in eXIf, iTXt and iCCP chunks; the picture's transparency kept.
extern const OutputFormat kPngOutput = {"png", "PNG", "png", "", 3, EncodePngThumbnail, true};

}  // namespace pixlette

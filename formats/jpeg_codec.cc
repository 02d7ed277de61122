// The one file that calls libjpeg.
//
// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours longjmps back to a setjmp taken in Guarded(), right around the library
// call: only the lambda's plain pointers and C frames lie between the two, so
// nothing with a destructor is jumped over. Guarded() then reports failure and
// the caller, back in ordinary C++, throws EJPEG. The libjpeg objects live on
// the heap under owners whose destructors call jpeg_destroy_*, which is safe
// in any state, even after a failed jpeg_create_*.
#include "formats/jpeg_codec.h"

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "core/errors.h"
#include "formats/decoder.h"
#include "formats/jpeg_scans.h"

namespace pixlette::jpeg {
namespace {

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so that cinfo->err can be cast back
  std::jmp_buf jump;
  // The data ending before the picture does is fatal (see DecodeStretched).
  bool stop_at_end_of_data = false;
  // The data ended before the picture did: the library made up the rest.
  bool data_ended = false;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(error->jump, 1);
}

// Warnings (corrupt data, a file that ends early) are not shown: the library
// fills in what is missing and the picture is still drawn. A file that ends
// early is noted, for the caller to tell. Only where the data ending early
// has been made fatal does the warning end the work, as a fatal error would,
// with its own message code.
void EmitMessage(j_common_ptr cinfo, int msg_level) {
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (msg_level >= 0) return;
  if (error->pub.msg_code == JWRN_JPEG_EOF) error->data_ended = true;
  const bool end_of_data =
      error->pub.msg_code == JWRN_HIT_MARKER || error->pub.msg_code == JWRN_JPEG_EOF;
  if (end_of_data && error->stop_at_end_of_data) std::longjmp(error->jump, 1);
}
void OutputMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager& error) {
  jpeg_std_error(&error.pub);
  error.pub.error_exit = ErrorExit;
  error.pub.emit_message = EmitMessage;
  error.pub.output_message = OutputMessage;
}

// Runs one step of library calls; false when the library raised a fatal
// error. The step must create nothing that needs destroying (a longjmp may
// leave it at any point), and what it assigns is read only after it returned
// normally.
template <typename Step>
[[nodiscard]] bool Guarded(ErrorManager& error, const Step& step) {
  if (setjmp(error.jump) != 0) return false;
  step();
  return true;
}

// The memory a multi-scan decode keeps for the whole picture: every
// component's DCT coefficients, 64 of 2 bytes a block.
uint64_t WholePictureBytes(const jpeg_decompress_struct& info) {
  uint64_t bytes = 0;
  for (int c = 0; c < info.num_components && info.comp_info != nullptr; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    bytes += uint64_t{component.width_in_blocks} * component.height_in_blocks * 64 * sizeof(JCOEF);
  }
  return bytes;
}

// What pixlette-batch says of libjpeg's fatal error: what is wrong with the
// file, and libjpeg's message number. info, where given, is the decoder
// that failed.
Words WordsOf(const ErrorManager& error, j_common_ptr cinfo,
              const jpeg_decompress_struct* info) {
  const int code = error.pub.msg_code;
  const std::string number = std::to_string(code);
  switch (code) {
    case JERR_NO_SOI:
      return Words("not a JPEG file: it does not begin as one (libjpeg #%s)", {number});
    case JERR_BAD_PRECISION:
      return Words("a JPEG of %s-bit samples, which Pixlette does not read: it reads 8-bit JPEG "
                   "(libjpeg #%s)",
                   {std::to_string(error.pub.msg_parm.i[0]), number});
    case JERR_SOF_UNSUPPORTED: {
      const int sof = error.pub.msg_parm.i[0];
      if (sof == 0xC3 || sof == 0xC7 || sof == 0xCB || sof == 0xCF) {
        return Words("a lossless JPEG, which Pixlette does not read (libjpeg #%s)", {number});
      }
      if (sof == 0xC5 || sof == 0xC6 || sof == 0xCD || sof == 0xCE) {
        return Words("a hierarchical JPEG, which Pixlette does not read (libjpeg #%s)", {number});
      }
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X", sof & 0xFF);
      return Words("a JPEG of a kind Pixlette does not read, SOF %s (libjpeg #%s)", {hex, number});
    }
    case JERR_NO_BACKING_STORE:
      // The whole-picture buffer does not fit under the decoder memory limit.
      return TooLargeWords(info != nullptr ? WholePictureBytes(*info) : 0);
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
      if (info != nullptr) {
        return Words("too large: %s x %s pixels, more than libjpeg reads (libjpeg #%s)",
                     {std::to_string(info->image_width), std::to_string(info->image_height),
                      number});
      }
      break;
    default:
      break;
  }
  const bool end_of_data = code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER;
  if (end_of_data && error.stop_at_end_of_data && info != nullptr) {
    return Words("cut short, or damaged: its header claims %s x %s pixels, far more than its "
                 "data hold (libjpeg #%s)",
                 {std::to_string(info->image_width), std::to_string(info->image_height), number});
  }
  if (error.data_ended) {
    return Words("cut short: the file ends before its JPEG picture begins (a copy that did not "
                 "finish?) (libjpeg #%s)",
                 {number});
  }
  char message[JMSG_LENGTH_MAX] = {};
  if (cinfo != nullptr) (*error.pub.format_message)(cinfo, message);
  if (code == JERR_OUT_OF_MEMORY) return TooLargeWords(0, message);
  return Words("damaged JPEG data: %s (libjpeg #%s)", {message, number});
}

// A decoder's failure, said with what its state tells.
[[noreturn]] void RaiseDecodeError(const ErrorManager& error, jpeg_decompress_struct* info) {
  const std::string code = std::to_string(error.pub.msg_code);
  throw EJPEG("JPEG エラー #" + code, WordsOf(error, reinterpret_cast<j_common_ptr>(info), info));
}

// An encoder's failure.
[[noreturn]] void RaiseEncodeError(const ErrorManager& error, jpeg_compress_struct* info) {
  const std::string code = std::to_string(error.pub.msg_code);
  char message[JMSG_LENGTH_MAX] = {};
  (*error.pub.format_message)(reinterpret_cast<j_common_ptr>(info), message);
  throw EJPEG("JPEG エラー #" + code,
              Words("the JPEG encoder failed: %s (libjpeg #%s)", {message, code}));
}

struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorManager error{};

  Decompressor() { info.err = &error.pub; }
  ~Decompressor() { jpeg_destroy_decompress(&info); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

struct Compressor {
  jpeg_compress_struct info{};
  ErrorManager error{};
  // jpeg_mem_dest's buffer: malloc'ed and grown by the library, ours to free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;

  Compressor() { info.err = &error.pub; }
  ~Compressor() {
    jpeg_destroy_compress(&info);
    std::free(buffer);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

// A decompressor over the bytes with the header read. It keeps no marker:
// the ICC profile is read from the bytes (IccProfileOf).
std::unique_ptr<Decompressor> OpenDecompressor(std::span<const uint8_t> data) {
  auto d = std::make_unique<Decompressor>();
  InstallErrorManager(d->error);
  jpeg_decompress_struct* info = &d->info;
  const unsigned char* bytes = data.data();
  const unsigned long size = data.size();
  if (!Guarded(d->error, [=] {
        jpeg_create_decompress(info);
        jpeg_mem_src(info, bytes, size);
        jpeg_read_header(info, TRUE);
      })) {
    RaiseDecodeError(d->error, &d->info);
  }
  return d;
}

// What the decoder puts out per pixel, and how it becomes red, green, blue.
enum class OutputKind {
  kRgb,           // 3 samples
  kPalette,       // 1 sample: an index into the library's colour map (grayscale)
  kCmyk,          // 4 samples, stored as written
  kInvertedCmyk,  // 4 samples, 255 meaning no ink (Adobe applications)
};

// Writes the red, green and blue of source pixel x of a decoded row.
class PixelReader {
 public:
  PixelReader(const jpeg_decompress_struct& info, OutputKind kind)
      : kind_(kind), colormap_(kind == OutputKind::kPalette ? info.colormap[0] : nullptr) {}

  void Read(const JSAMPLE* row, int32_t x, uint8_t* out) const {
    switch (kind_) {
      case OutputKind::kRgb: {
        const JSAMPLE* p = row + 3 * static_cast<size_t>(x);
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        return;
      }
      case OutputKind::kPalette:
        out[0] = out[1] = out[2] = colormap_[row[x]];
        return;
      case OutputKind::kCmyk:
      case OutputKind::kInvertedCmyk:
        InkToRgb(
            row + 4 * static_cast<size_t>(x),
            kind_ == OutputKind::kInvertedCmyk ? SampleLayout::kInvertedCmyk : SampleLayout::kCmyk,
            out);
        return;
    }
  }

 private:
  OutputKind kind_;
  const JSAMPLE* colormap_;
};

// Applies the fixed decoder settings; answers how the output is to be read.
OutputKind ConfigureDecoder(jpeg_decompress_struct& info) {
  info.scale_num = 1;
  info.scale_denom = 1;
  info.do_block_smoothing = TRUE;
  switch (info.out_color_space) {
    case JCS_GRAYSCALE:
      // A grayscale picture is drawn through a 236-entry palette, as an
      // 8-bit picture; the library's dithering decides each grey.
      info.quantize_colors = TRUE;
      info.desired_number_of_colors = 236;
      return OutputKind::kPalette;
    case JCS_CMYK:  // also YCCK files, which the library turns into CMYK
      // Adobe's applications write CMYK inverted and mark the file with their
      // APP14 marker; a file without it holds CMYK as the standard has it.
      return info.saw_Adobe_marker ? OutputKind::kInvertedCmyk : OutputKind::kCmyk;
    default:
      // YCbCr and RGB files; any other colour space makes
      // jpeg_start_decompress fail with the library's own error.
      info.out_color_space = JCS_RGB;
      return OutputKind::kRgb;
  }
}

// A progressive picture is decoded through its whole coefficient array, tens of
// megabytes for a photo. glibc maps a block that large afresh for every
// picture and the kernel then faults it in page by page, which costs a tenth
// of a batch; kept in the heap instead, the next picture reuses the pages.
// Up to the limit below, freed memory stays with the process for the next
// picture; blocks beyond it are still mapped apart and given back.
void KeepDecoderMemoryForTheNextPicture() {
  static const bool kept = [] {
    constexpr int kLimit = 128 << 20;
    return mallopt(M_MMAP_THRESHOLD, kLimit) == 1 && mallopt(M_TRIM_THRESHOLD, kLimit) == 1;
  }();
  (void)kept;
}

// A photograph holds far more than a byte for every thousand pixels, even
// when it is cut off well before its end. A file that holds less claims a size
// it has no data for (a damaged or crafted header): once its data end, the
// library would make up every remaining row, some 4 billion pixels of work for
// the largest header, so such a file stops where its data end.
constexpr uint64_t kMostPixelsPerByte = 1000;

bool FarTooSmallForItsSize(const jpeg_decompress_struct& info, size_t bytes) {
  const uint64_t pixels = uint64_t{info.image_width} * info.image_height;
  return pixels / kMostPixelsPerByte > bytes;
}

// The ICC profile of the APP2 "ICC_PROFILE" segments of the file's header,
// put together by libjpeg's own rules (jpeg_read_icc_profile): segments 1..N
// in any order, each there once and each telling the same N; empty for none,
// or where they do not fit together, or where the profile would be larger
// than LargestMetadataBlock(). The markers are found as libjpeg finds them,
// bytes that are no marker passed over, up to the first scan. Read from the
// bytes rather than from markers libjpeg kept: a header of thousands of APP2
// segments then costs no copy of them, and the profile itself is the only
// one (at most 255 segments of 65,519 bytes, under 16 MiB).
std::vector<uint8_t> IccProfileOf(std::span<const uint8_t> data) {
  static constexpr uint8_t kIccId[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  constexpr size_t kOverhead = sizeof kIccId + 2;  // the id, sequence number and count
  if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) return {};
  std::span<const uint8_t> pieces[256];  // by sequence number
  bool present[256] = {};
  int count = 0;
  size_t at = 2;
  for (;;) {
    // The next marker: whatever is not 0xFF is passed over, as is a stuffed
    // zero (0xFF 0x00), and any number of fill bytes come before the code.
    while (at < data.size() && data[at] != 0xFF) ++at;
    while (at < data.size() && data[at] == 0xFF) ++at;
    if (at >= data.size()) break;
    const uint8_t marker = data[at++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) break;  // SOI again, EOI, SOS
    if (data.size() - at < 2) break;
    const size_t length = size_t{data[at]} << 8 | data[at + 1];
    if (length < 2 || length > data.size() - at) break;
    const std::span<const uint8_t> payload = data.subspan(at + 2, length - 2);
    at += length;
    if (marker != 0xE2 || payload.size() < kOverhead ||
        !std::equal(std::begin(kIccId), std::end(kIccId), payload.begin())) {
      continue;
    }
    if (count == 0) count = payload[13];
    const int sequence = payload[12];
    if (payload[13] != count || sequence < 1 || sequence > count || present[sequence]) return {};
    present[sequence] = true;
    pieces[sequence] = payload.subspan(kOverhead);
  }
  if (count == 0) return {};
  size_t total = 0;
  for (int i = 1; i <= count; ++i) {
    if (!present[i]) return {};
    total += pieces[i].size();
  }
  if (total == 0 || total > LargestMetadataBlock()) return {};
  std::vector<uint8_t> profile;
  profile.reserve(total);
  for (int i = 1; i <= count; ++i)
    profile.insert(profile.end(), pieces[i].begin(), pieces[i].end());
  return profile;
}

}  // namespace

std::vector<uint8_t> ReadIccProfile(std::span<const uint8_t> data) {
  OpenDecompressor(data);  // a header that cannot be read raises
  return IccProfileOf(data);
}

int32_t ScaledSide(int32_t side, int eighths) {
  return std::max<int32_t>(1, static_cast<int32_t>((int64_t{side} * eighths + 7) / 8));
}

int DecodeEighths(ThumbSize part, ThumbSize target, int margin) {
  for (int eighths = 1; eighths < 8; ++eighths) {
    if (ScaledSide(part.width, eighths) >= int64_t{margin} * target.width &&
        ScaledSide(part.height, eighths) >= int64_t{margin} * target.height) {
      return eighths;
    }
  }
  return 8;
}

void DecodeScaled(std::span<const uint8_t> data, int eighths, FrameSink& sink,
                  DecodeNotes* notes) {
  if (eighths < 1 || eighths > 8) throw std::invalid_argument("DecodeScaled: eighths 1..8");
  KeepDecoderMemoryForTheNextPicture();
  // At 1/8 a progressive file is read without the scans that the reduction
  // throws away: most of its data, and most of the time it takes.
  const std::vector<uint8_t> fewer_scans =
      eighths == 1 ? WithoutDetailScans(data) : std::vector<uint8_t>();
  const bool scans_left_out = !fewer_scans.empty();
  const auto d = OpenDecompressor(scans_left_out ? fewer_scans : data);
  jpeg_decompress_struct* info = &d->info;
  DecodedFrame frame;
  frame.icc_profile = IccProfileOf(data);
  frame.jpeg_eighths = eighths;
  info->scale_num = static_cast<unsigned int>(eighths);
  info->scale_denom = 8;
  // Smoothing makes up the AC coefficients of blocks whose scans never came;
  // the reduction reads none of those it would make up.
  if (scans_left_out) info->do_block_smoothing = FALSE;
  switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE:
      info->out_color_space = JCS_GRAYSCALE;
      frame.channels = 1;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      info->out_color_space = JCS_CMYK;
      frame.channels = 4;
      frame.ink =
          info->saw_Adobe_marker ? DecodedFrame::Ink::kInvertedCmyk : DecodedFrame::Ink::kCmyk;
      break;
    default:
      // YCbCr and RGB; another colour space fails in jpeg_start_decompress.
      info->out_color_space = JCS_RGB;
      frame.channels = 3;
      break;
  }
  info->mem->max_memory_to_use =
      static_cast<long>(std::min<size_t>(DecoderMemoryLimit(), LONG_MAX));
  d->error.stop_at_end_of_data = FarTooSmallForItsSize(*info, data.size());
  if (!Guarded(d->error, [=] { jpeg_start_decompress(info); })) RaiseDecodeError(d->error, &d->info);
  frame.width = static_cast<int32_t>(info->output_width);
  frame.height = static_cast<int32_t>(info->output_height);

  auto [first, end] = sink.Start(frame);
  first = std::clamp(first, 0, frame.height);
  end = std::clamp(end, first, frame.height);
  // Only whole iMCU rows are skipped: the library then moves its upsampling
  // context itself, and the rows it hands out after the skip are those of a
  // full decode.
  const auto imcu_rows = static_cast<int32_t>(info->max_v_samp_factor * info->min_DCT_scaled_size);
  const int32_t skip = first / imcu_rows * imcu_rows;
  if (skip > 0) {
    if (!Guarded(d->error, [=] { jpeg_skip_scanlines(info, static_cast<JDIMENSION>(skip)); })) {
      RaiseDecodeError(d->error, &d->info);
    }
  }
  std::vector<JSAMPLE> buffer(static_cast<size_t>(frame.width) * info->output_components);
  JSAMPROW row = buffer.data();
  JSAMPARRAY rows = &row;
  for (int32_t y = 0; y < skip; ++y) sink.Row(row);  // skipped: ignored by the sink
  for (int32_t y = skip; y < end; ++y) {
    JDIMENSION got = 0;
    if (!Guarded(d->error, [=, &got] { got = jpeg_read_scanlines(info, rows, 1); })) {
      RaiseDecodeError(d->error, &d->info);
    }
    if (got == 0) break;  // cannot happen with an in-memory source
    sink.Row(row);
  }
  if (notes != nullptr && d->error.data_ended) notes->cut_short = true;
  // The rows below are not wanted: the decoder is put down without them.
  if (!Guarded(d->error, [=] { jpeg_abort_decompress(info); })) RaiseDecodeError(d->error, &d->info);
}

HeaderInfo ReadHeader(std::span<const uint8_t> data) {
  const auto d = OpenDecompressor(data);
  HeaderInfo header;
  header.width = static_cast<int32_t>(d->info.image_width);
  header.height = static_cast<int32_t>(d->info.image_height);
  header.grayscale = d->info.out_color_space == JCS_GRAYSCALE;
  header.multi_scan = jpeg_has_multiple_scans(&d->info) != 0;
  return header;
}

int32_t NearestSource(int32_t target, int32_t target_size, int32_t source_size) {
  return static_cast<int32_t>((2 * static_cast<int64_t>(target) + 1) * source_size /
                              (2 * static_cast<int64_t>(target_size)));
}

RgbImage DecodeStretched(std::span<const uint8_t> data, int32_t width, int32_t height,
                         RowSkipping skipping, DecodeNotes* notes) {
  RgbImage image;
  image.width = std::max(width, 0);
  image.height = std::max(height, 0);

  KeepDecoderMemoryForTheNextPicture();
  const auto d = OpenDecompressor(data);
  jpeg_decompress_struct* info = &d->info;
  const OutputKind kind = ConfigureDecoder(d->info);
  // Without backing store, a whole-image buffer that does not fit under the
  // limit makes jpeg_start_decompress fail (JERR_NO_BACKING_STORE) before
  // the buffer is allocated.
  info->mem->max_memory_to_use =
      static_cast<long>(std::min<size_t>(DecoderMemoryLimit(), LONG_MAX));
  d->error.stop_at_end_of_data = FarTooSmallForItsSize(*info, data.size());
  if (!Guarded(d->error, [=] { jpeg_start_decompress(info); })) RaiseDecodeError(d->error, &d->info);

  const auto source_width = static_cast<int32_t>(info->output_width);
  const auto source_height = static_cast<int32_t>(info->output_height);
  const bool draws = image.width > 0 && image.height > 0 && source_width > 0;
  const PixelReader reader(*info, kind);

  std::vector<int32_t> columns(draws ? image.width : 0);
  for (int32_t x = 0; x < static_cast<int32_t>(columns.size()); ++x) {
    columns[x] = NearestSource(x, image.width, source_width);
  }
  if (draws) image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);

  // The library hands out at most one row group a call; a buffer of that
  // many rows takes whatever it gives.
  const int buffer_rows = std::max(info->rec_outbuf_height, info->max_v_samp_factor);
  const size_t row_bytes = static_cast<size_t>(info->output_width) * info->output_components;
  std::vector<JSAMPLE> buffer(row_bytes * buffer_rows);
  std::vector<JSAMPROW> rows(buffer_rows);
  for (int i = 0; i < buffer_rows; ++i) rows[i] = buffer.data() + row_bytes * i;
  JSAMPARRAY row_array = rows.data();

  // Skipping is exact only where no state crosses the skipped rows. Dithering
  // (the grayscale palette) carries its error from row to row, so it never
  // skips. Elsewhere only whole iMCU rows are skipped, from one iMCU boundary
  // to another and never into the last iMCU row: the library then moves its
  // upsampling context and entropy decoder itself, and the last rows are still
  // read, so jpeg_finish_decompress meets the same data as after a full decode.
  const bool may_skip = skipping == RowSkipping::kWhereExact && kind != OutputKind::kPalette;
  const auto imcu_rows = static_cast<int32_t>(info->max_v_samp_factor * info->min_DCT_scaled_size);
  const int32_t last_imcu_start = (source_height - 1) / imcu_rows * imcu_rows;

  int32_t next_row = 0;  // the source row the library hands out next
  // Decodes the rows before `end`; the last of them is then at rows[0].
  auto read_until = [&](int32_t end) {
    while (next_row < end) {
      // Never past `end`: the caller samples the last row read.
      const auto wanted = static_cast<JDIMENSION>(std::min<int32_t>(end - next_row, buffer_rows));
      JDIMENSION got = 0;
      if (!Guarded(d->error, [=, &got] { got = jpeg_read_scanlines(info, row_array, wanted); })) {
        RaiseDecodeError(d->error, &d->info);
      }
      if (got == 0) break;  // cannot happen with an in-memory source
      next_row += static_cast<int32_t>(got);
      if (next_row >= end) std::swap(rows[0], rows[got - 1]);
    }
  };
  // Decodes up to and including `row`, skipping what may be skipped before it.
  auto read_through = [&](int32_t row) {
    if (may_skip) {
      const int32_t skip_to = std::min(row / imcu_rows * imcu_rows, last_imcu_start);
      const int32_t boundary = (next_row + imcu_rows - 1) / imcu_rows * imcu_rows;
      if (skip_to > boundary) {
        read_until(boundary);
        const auto count = static_cast<JDIMENSION>(skip_to - boundary);
        if (!Guarded(d->error, [=] { jpeg_skip_scanlines(info, count); })) {
          RaiseDecodeError(d->error, &d->info);
        }
        next_row = skip_to;
      }
    }
    read_until(row + 1);
  };

  if (draws) {
    int32_t y = 0;
    while (y < image.height) {
      const int32_t source_row = NearestSource(y, image.height, source_height);
      read_through(source_row);
      uint8_t* out = image.pixels.data() + static_cast<size_t>(y) * image.width * 3;
      for (int32_t x = 0; x < image.width; ++x) reader.Read(rows[0], columns[x], out + 3 * x);
      // An enlarged picture repeats the row for the targets that share it.
      for (++y; y < image.height && NearestSource(y, image.height, source_height) == source_row;
           ++y) {
        std::memcpy(image.pixels.data() + static_cast<size_t>(y) * image.width * 3, out,
                    static_cast<size_t>(image.width) * 3);
      }
    }
  }
  if (source_height > 0) read_through(source_height - 1);
  if (!Guarded(d->error, [=] { jpeg_finish_decompress(info); })) RaiseDecodeError(d->error, &d->info);
  if (notes != nullptr && d->error.data_ended) notes->cut_short = true;
  return image;
}

std::vector<uint8_t> Encode(const RgbImage& image, int quality) {
  if (image.width <= 0 || image.height <= 0) return {};
  const size_t stride = static_cast<size_t>(image.width) * 3;
  if (image.pixels.size() != stride * static_cast<size_t>(image.height)) {
    throw std::invalid_argument("EncodeJpeg: pixels do not match width x height");
  }

  const auto c = std::make_unique<Compressor>();
  InstallErrorManager(c->error);
  jpeg_compress_struct* info = &c->info;
  unsigned char** buffer = &c->buffer;
  unsigned long* size = &c->size;
  const auto width = static_cast<JDIMENSION>(image.width);
  const auto height = static_cast<JDIMENSION>(image.height);
  if (!Guarded(c->error, [=] {
        jpeg_create_compress(info);
        jpeg_mem_dest(info, buffer, size);
        info->image_width = width;
        info->image_height = height;
        info->input_components = 3;
        info->in_color_space = JCS_RGB;
        jpeg_set_defaults(info);
        jpeg_set_quality(info, quality, TRUE);
        jpeg_start_compress(info, TRUE);
      })) {
    RaiseEncodeError(c->error, &c->info);
  }
  // libjpeg only reads the rows it is given.
  auto* pixels = const_cast<JSAMPLE*>(image.pixels.data());
  if (!Guarded(c->error, [=] {
        for (JDIMENSION y = 0; y < height; ++y) {
          JSAMPROW row = pixels + stride * y;
          jpeg_write_scanlines(info, &row, 1);
        }
        jpeg_finish_compress(info);
      })) {
    RaiseEncodeError(c->error, &c->info);
  }
  return std::vector<uint8_t>(c->buffer, c->buffer + c->size);
}

}  // namespace pixlette::jpeg

#include "formats/registry.h"

#include <cstring>

// Each line of the lists below names the descriptor that a decoder's or an
// encoder's file defines (`extern const InputFormat kPngInput = {...};`):
// declared here, where it is listed, so that a new format is that one line.
#define PIXLETTE_FORMAT(Type, descriptor) \
  [] {                                    \
    extern const Type descriptor;         \
    return &descriptor;                   \
  }()

namespace pixlette {

// (The lists are outside an unnamed namespace: a descriptor declared in them
// is pixlette's own.)

// The input formats, in the order a file's first bytes are tried against
// them: the signatures at the start of the file first (a camera's RAW before
// TIFF, whose signature most RAW files begin with), HEIF's box, whose type is
// only at its fifth byte, last.
static const std::vector<const InputFormat*>& InputList() {
  static const std::vector<const InputFormat*> formats = {
      PIXLETTE_FORMAT(InputFormat, kJpegInput),
      PIXLETTE_FORMAT(InputFormat, kPngInput),
      PIXLETTE_FORMAT(InputFormat, kWebpInput),
      PIXLETTE_FORMAT(InputFormat, kJxlInput),
      PIXLETTE_FORMAT(InputFormat, kRawInput),
      PIXLETTE_FORMAT(InputFormat, kTiffInput),
      PIXLETTE_FORMAT(InputFormat, kGifInput),
      PIXLETTE_FORMAT(InputFormat, kHeifInput),
  };
  return formats;
}

// The output formats, in the order --format lists them.
static const std::vector<const OutputFormat*>& OutputList() {
  static const std::vector<const OutputFormat*> formats = {
      PIXLETTE_FORMAT(OutputFormat, kJpegOutput),
      PIXLETTE_FORMAT(OutputFormat, kWebpOutput),
      PIXLETTE_FORMAT(OutputFormat, kAvifOutput),
      PIXLETTE_FORMAT(OutputFormat, kPngOutput),
  };
  return formats;
}

bool HeadHolds(std::span<const uint8_t> head, size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() &&
         std::memcmp(head.data() + offset, bytes.data(), bytes.size()) == 0;
}

std::span<const InputFormat* const> InputFormats() { return InputList(); }

// The formats whose files their first bytes cannot always tell, with the
// reading of the open file that does (the format's own file defines it).
struct FileRecogniser {
  const InputFormat* format;
  bool (*recognise)(std::span<const uint8_t> head, int fd, DiskInterface& disk);
};
static const std::vector<FileRecogniser>& FileRecognisers() {
  static const std::vector<FileRecogniser> recognisers = {
      {PIXLETTE_FORMAT(InputFormat, kRawInput), [] {
         extern bool RecogniseRawFile(std::span<const uint8_t>, int, DiskInterface&);
         return &RecogniseRawFile;
       }()},
  };
  return recognisers;
}

const InputFormat* SniffOpenFile(std::span<const uint8_t> head, int fd, DiskInterface& disk) {
  for (const FileRecogniser& recogniser : FileRecognisers()) {
    if (recogniser.recognise(head, fd, disk)) return recogniser.format;
  }
  return nullptr;
}

const InputFormat* SniffFormat(std::span<const uint8_t> head) {
  for (const InputFormat* format : InputList()) {
    if (format->recognise(head)) return format;
  }
  return nullptr;
}

const InputFormat* FindInputFormat(std::string_view name) {
  for (const InputFormat* format : InputList()) {
    if (name == format->name) return format;
  }
  return nullptr;
}

std::string AllPicturesMask() {
  std::string mask;
  for (const InputFormat* format : InputList()) {
    if (!mask.empty()) mask += ';';
    mask += format->masks;
  }
  return mask;
}

std::string OriginalsMask(bool every_format) { return every_format ? AllPicturesMask() : "*.JPG"; }

std::span<const OutputFormat* const> OutputFormats() { return OutputList(); }

const OutputFormat* FindOutputFormat(std::string_view keyword) {
  for (const OutputFormat* format : OutputList()) {
    if (keyword == format->keyword) return format;
  }
  return nullptr;
}

const OutputFormat* OutputFormatNumbered(int record_number) {
  for (const OutputFormat* format : OutputList()) {
    if (format->record_number == record_number) return format;
  }
  return nullptr;
}

EEncodeError::EEncodeError(const OutputFormat& format, const std::string& reason)
    : Exception(std::string(format.name) + " エンコードエラー: " + reason,
                Words("the %s encoder failed: %s", {format.name, reason})) {}

}  // namespace pixlette

// pixlette-thumbnailer: one file's thumbnail, for the file managers' own
// thumbnail makers (GNOME's thumbnail factory, Thunar's tumbler), which run
// it once for each file they show, as its .thumbnailer file says:
//
//   pixlette-thumbnailer -s SIZE INPUT OUTPUT
//
// INPUT is a path or a file: URI, read by its content whatever its name;
// OUTPUT becomes a PNG of at most SIZE x SIZE pixels, upright, in sRGB,
// reduced smoothly, with the picture's transparency. Nothing else is
// written: no record, no settings, no other file. It runs inside GNOME's
// sandbox (bubblewrap and a seccomp filter: only /usr and the two files
// there, no network, no home folder), so it reads nothing else either.
//
// Exit status: 0 once OUTPUT is written whole (renamed into place from a
// temporary file beside it), 1 when the picture cannot be read or OUTPUT
// cannot be written (OUTPUT is then as it was), 2 for a usage error.
#include <getopt.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "cli/messages.h"
#include "core/convert.h"
#include "core/errors.h"
#include "core/files.h"
#include "desktop/desktop_thumbnail.h"
#include "desktop/file_uri.h"
#include "formats/png_encoder.h"

namespace pixlette {
namespace {

using cli::_;
using cli::N_;

constexpr const char* kProgram = "pixlette-thumbnailer";
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// The largest thumbnail asked for: past the file managers' largest cache
// size (1024) with room to spare, and far below what a decoder may take.
constexpr int32_t kMaxSize = 8192;

// TRANSLATORS: pixlette-thumbnailer's --help: keep the options' names and
// the columns, and no line longer than 80 columns.
constexpr const char* kUsage = N_(
    "Usage: pixlette-thumbnailer -s SIZE INPUT OUTPUT\n"
    "Write a PNG thumbnail of the picture INPUT (a path or a file: URI) to OUTPUT,\n"
    "at most SIZE x SIZE pixels: upright, in sRGB, reduced smoothly, its\n"
    "transparency kept, never larger than the picture. Any picture Pixlette reads\n"
    "(JPEG, HEIC/HEIF, AVIF, WebP, PNG, camera RAW), told by its content, whatever\n"
    "its name.\n"
    "File managers run it for each file, as /usr/share/thumbnailers/pixlette.thumbnailer\n"
    "says.\n"
    "\n"
    "  -s, --size SIZE  the largest side, 1..8192 pixels\n"
    "  -h, --help       show this help and exit\n"
    "  -V, --version    show the version and exit\n"
    "\n"
    "Exit status: 0 when OUTPUT was written whole, 1 when INPUT cannot be read as\n"
    "a picture or OUTPUT cannot be written (OUTPUT is then left as it was), 2 for\n"
    "a usage error.\n");

struct UsageError {
  std::string message;
};

struct Request {
  int32_t size = 0;
  std::string input;
  std::string output;
};

std::optional<Request> ParseArguments(int argc, char** argv) {
  static const option kLongOptions[] = {{"size", required_argument, nullptr, 's'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'V'},
                                        {nullptr, 0, nullptr, 0}};
  opterr = 0;
  Request request;
  bool sized = false;
  for (int letter; (letter = getopt_long(argc, argv, ":s:hV", kLongOptions, nullptr)) != -1;) {
    switch (letter) {
      case 's': {
        int32_t size = 0;
        try {
          size = StrToInt(optarg);
        } catch (const EConvertError&) {
          throw UsageError{cli::Format(_("the size must be a number, not '%s'"), {optarg})};
        }
        if (size < 1 || size > kMaxSize) {
          throw UsageError{cli::Format(_("the size must be 1 to %s, not %s"),
                                       {std::to_string(kMaxSize), std::to_string(size)})};
        }
        request.size = size;
        sized = true;
        break;
      }
      case 'h':
        std::fputs(_(kUsage), stdout);
        return std::nullopt;
      case 'V':
        std::printf("Pixlette %s\n", PIXLETTE_VERSION);
        return std::nullopt;
      case ':':
        throw UsageError{cli::Format(_("option '%s' needs a value"), {argv[optind - 1]})};
      default:
        throw UsageError{cli::Format(
            _("unknown option '%s'"), {optopt ? std::string{'-', static_cast<char>(optopt)}
                                              : std::string(argv[optind - 1])})};
    }
  }
  if (!sized) throw UsageError{_("missing -s SIZE")};
  if (argc - optind != 2) throw UsageError{_("needs INPUT and OUTPUT, and nothing else")};
  request.input = argv[optind];
  request.output = argv[optind + 1];
  if (request.output.empty()) throw UsageError{_("OUTPUT is empty")};
  return request;
}

// The file INPUT names: a file: URI's path, or the text itself. Another
// scheme (sftp://, smb://) names no local file: the file manager then
// hands on a copy, or thumbnails it by other means.
std::string InputPath(const std::string& input) {
  if (std::optional<std::string> path = PathOfFileUri(input)) return *path;
  const size_t colon = input.find(':');
  const size_t slash = input.find('/');
  if (colon != std::string::npos && colon > 0 && (slash == std::string::npos || colon < slash) &&
      input.compare(colon, 3, "://") == 0) {
    throw EFileUriError("not the URI of a local file", Words(N_("not the URI of a local file")));
  }
  return input;
}

void MakeThumbnail(const Request& request) {
  const std::string path = InputPath(request.input);
  SetDecoderMemoryLimit(DefaultDecoderMemoryLimit(1));
  const PictureFile picture = PictureFile::Load(path, RealDisk(), nullptr, PictureReading::kByContent);
  if (picture.Width() == 0 || picture.Height() == 0) {
    throw EInvalidGraphic("an empty picture", Words(N_("an empty picture")));
  }
  const std::vector<uint8_t> png = EncodePng(DrawDesktopThumbnail(picture, request.size));
  ReplaceOptions options;
  options.mode = NewFileMode();
  // A refused mode is no reason to lose the thumbnail.
  options.mode_may_fail = true;
  try {
    ReplaceFile(RealDisk(), request.output,
                std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), options);
  } catch (const EDiskError& e) {
    throw Exception(request.output + ": " + e.Message(),
                    Words(N_("%s cannot be written: %s"),
                          {request.output, cli::SystemErrorWords(e.Errno())}));
  }
}

}  // namespace
}  // namespace pixlette

int main(int argc, char** argv) {
  using namespace pixlette;
  cli::SetUpMessages();
  try {
    const std::optional<Request> request = ParseArguments(argc, argv);
    if (!request) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kExitFailed;
    try {
      MakeThumbnail(*request);
      return 0;
    } catch (...) {
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, request->input.c_str(),
                   cli::Say(std::current_exception()).c_str());
    }
    return kExitFailed;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\n%s\n", kProgram, e.message.c_str(),
                 cli::Format(_("Try '%s --help' for more information."), {kProgram}).c_str());
    return kExitUsage;
  }
}

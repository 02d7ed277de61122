#include "cli/options.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "cli/messages.h"
#include "core/convert.h"
#include "core/paths.h"
#include "core/processors.h"
#include "formats/registry.h"
#include "settings/ini_file.h"
#include "settings/settings_set.h"

namespace pixlette::cli {

namespace {

// The help text, a part a translation, in the order they are shown.
// TRANSLATORS: the lines of --help: keep each option's name and the columns
// of the English text (options from column 3, their texts from column 22),
// and no line longer than 80 columns.
constexpr const char* kUsageParts[] = {
    N_("Usage: pixlette-batch [OPTION]... ORIGINALS [DEST]\n"
       "  or:  pixlette-batch --files-from FILE [OPTION]... ORIGINALS [DEST]\n"
       "  or:  pixlette-batch --set NAME [OPTION]... [ORIGINALS [DEST]]\n"
       "  or:  pixlette-batch --thumbnail-cache SIZE [OPTION]... ORIGINALS\n"
       "  or:  pixlette-batch --list-sets\n"
       "Write a thumbnail of every photo of the folder ORIGINALS into the folder DEST\n"
       "(default: ORIGINALS), named by the prefix and the photo's name: smooth,\n"
       "upright, of every picture Pixlette reads (JPEG, HEIC/HEIF, AVIF, WebP, PNG,\n"
       "JPEG XL, TIFF, GIF, camera RAW), as a JPEG file. --window writes the Pixlette\n"
       "window's very files instead.\n"),
    N_("\n"
       "Thumbnails:\n"
       "  -s, --size WxH     the largest thumbnail, width x height, each 1..8192\n"
       "                     (default: 128x128); --size N is N x N\n"
       "      --width N      the largest width alone, 1..8192 (default: 128)\n"
       "      --height N     the largest height alone, 1..8192 (default: 128)\n"
       "      --prefix TEXT  file-name prefix of the thumbnails (default: tny; may be\n"
       "                     empty; no '/')\n"
       "      --quality N    quality, brought into 1..100 (default: 80): libjpeg's JPEG\n"
       "                     quality; for WebP libwebp's lossy quality; for AVIF\n"
       "                     libheif's: aom's cq-level (100 - N) x 63 / 100, rounded;\n"
       "                     PNG is lossless and takes none\n"
       "      --format jpeg|webp|avif|png  the thumbnails' format (default: jpeg):\n"
       "                     webp, lossy WebP; avif, 8-bit 4:2:0 AVIF; png, 8-bit RGB,\n"
       "                     with its alpha where the picture is transparent (not laid\n"
       "                     on --background); the thumbnail's name takes the format's\n"
       "                     extension (IMG_0001.JPG: tnyIMG_0001.webp)\n"
       "      --crop         fill the box exactly (width x height): the photo's centre\n"
       "                     is cut to the box's aspect ratio before it is scaled\n"
       "      --background #RRGGBB  what transparent parts (PNG, WebP, HEIF, JPEG XL,\n"
       "                     TIFF, GIF) are laid on (default: #ffffff, white)\n"
       "      --metadata none|keep|public  what of the original's metadata the\n"
       "                     thumbnail carries: none (default), keep (EXIF, XMP, IPTC;\n"
       "                     the ICC profile unless converted; without EXIF's own\n"
       "                     thumbnail; orientation and pixel size the thumbnail's), or\n"
       "                     public (only copyright, artist, date taken and camera\n"
       "                     settings from EXIF: no GPS, serial numbers, maker notes,\n"
       "                     XMP or IPTC)\n"),
    N_("\n"
       "Drawing (each on by default):\n"
       "      --auto-orient  turn each thumbnail upright as the photo's EXIF orientation\n"
       "                     says\n"
       "      --resample lanczos|nearest  how the photo is reduced: lanczos, a\n"
       "                     Lanczos-3 filter over a reduced decode (default), or\n"
       "                     nearest, the window's sampling; the sizes are the same\n"
       "      --to-srgb      convert a photo with an embedded ICC profile (Adobe RGB,\n"
       "                     Display P3, CMYK) to sRGB, as the thumbnail carries none\n"
       "      --smooth       short for --resample lanczos --to-srgb\n"
       "      --all-formats  every picture Pixlette reads, not only *.JPG: *.jpg,\n"
       "                     *.jpeg, *.heic, *.heif, *.hif, *.avif, *.webp, *.png,\n"
       "                     *.jxl, *.tif, *.tiff, *.gif and camera RAW files (*.dng,\n"
       "                     *.cr2, *.cr3, *.crw, *.nef, *.nrw, *.arw, *.sr2, *.srf,\n"
       "                     *.raf, *.orf, *.rw2, *.rwl, *.pef, *.srw, *.3fr, *.fff,\n"
       "                     *.iiq, *.x3f, *.erf, *.mef, *.mos, *.mrw, *.kdc, *.dcr),\n"
       "                     any letter case; a file is read as what its bytes hold,\n"
       "                     whatever its name; a JPEG thumbnail of a name not ending\n"
       "                     in .jpg or .jpeg is named with .jpg in its place\n"
       "      --no-auto-orient\n"
       "      --no-to-srgb\n"
       "      --no-crop\n"
       "      --no-all-formats  that option off (of the two forms the last given\n"
       "                     counts)\n"
       "      --no-smooth    short for --resample nearest --no-to-srgb\n"
       "      --window       the Pixlette window's thumbnails, byte for byte: short for\n"
       "                     --no-smooth --no-auto-orient --no-crop --no-all-formats\n"),
    N_("\n"
       "Collections:\n"
       "  -r, --recursive    also every folder below ORIGINALS, each thumbnail in the\n"
       "                     same relative folder below DEST (made as needed); hidden\n"
       "                     folders, links to folders and DEST itself are not entered\n"
       "      --files-from FILE  the originals are the paths listed in FILE, one a line\n"
       "                     ('-': standard input), instead of a folder's photos; each\n"
       "                     must lie below ORIGINALS and keeps its relative folder\n"
       "                     below DEST\n"
       "  -0, --null         the --files-from list's paths end with a NUL byte, not a\n"
       "                     line break (as find -print0 writes them)\n"
       "  -u, --update       skip each original whose thumbnail is not older than it and\n"
       "                     was made by an earlier --update run with the same size,\n"
       "                     quality, format, drawing, background and metadata (kept in\n"
       "                     a hidden file .pixlette-batch in each thumbnail folder)\n"
       "      --shard K/N    only the K-th of N shares of the originals (K from 0 to\n"
       "                     N - 1), by their relative paths: the N runs of a job array\n"
       "                     make every thumbnail once between them\n"
       "      --thumbnail-cache normal|large|x-large|xx-large  put the thumbnails into\n"
       "                     the thumbnail cache that file managers share (GNOME Files,\n"
       "                     Thunar, every program built on GIO), at most 128, 256, 512\n"
       "                     or 1024 pixels a side (or give that number), instead of\n"
       "                     DEST: $XDG_CACHE_HOME/thumbnails (~/.cache/thumbnails);\n"
       "                     drawn smooth, upright, in sRGB, never enlarged, as PNG\n"
       "                     with the picture's transparency; a thumbnail there and\n"
       "                     current is skipped, and so is a picture that failed\n"
       "                     before and has not changed since\n"
       "      --report json  one JSON object a line on standard output for each\n"
       "                     original, then one of the summary (which then goes to\n"
       "                     standard error)\n"),
    N_("\n"
       "Running:\n"
       "  -j, --jobs N       thumbnails made in parallel (default: number of\n"
       "                     processors; at most 256, and no more than there are photos)\n"
       "      --max-memory SIZE  most memory the decoder of one picture may take, in\n"
       "                     bytes or with K, M, G or T (default: 1G, or the physical\n"
       "                     memory shared among the jobs where that is less)\n"
       "  -q, --quiet        no progress line and no summary; failures are still told\n"
       "      --verbose      also tell, once for each original, what of its metadata\n"
       "                     could not be read and was left out (with --metadata)\n"
       "  -h, --help         show this help and exit\n"
       "  -V, --version      show the version and exit\n"),
    N_("\n"
       "Settings sets of the window:\n"
       "      --set NAME     take the folders, prefix, quality, width and height from\n"
       "                     the window's settings set NAME, and draw as the window\n"
       "                     with the items its options menu had checked (--smooth,\n"
       "                     --auto-orient, --crop, --all-formats) and its --format and\n"
       "                     --metadata; options and operands given win, on or off\n"
       "      --list-sets    list the names of the settings sets, one a line, and exit\n"
       "      --settings-file FILE  read the settings sets from FILE instead of the\n"
       "                     window's settings file (Pixlette.ini beside the programs,\n"
       "                     or in ~/.config/Pixlette), which is only read\n"),
    N_("\n"
       "DEST must be a folder the thumbnails can be written into; it is checked before\n"
       "any picture is read. An original is never overwritten. A file that fails is\n"
       "told with its reason and the run goes on.\n"
       "\n"
       "Exit status: 0 when every thumbnail was written or up to date; 1 when some\n"
       "files failed and the rest were made (trying again will not mend them); 2 for\n"
       "a usage error; 75 when the run could not go on (ORIGINALS or the list cannot\n"
       "be read, DEST cannot take the thumbnails, the disk is full, an --update record\n"
       "or the output cannot be written, memory ran out): a later try may succeed;\n"
       "130 or 143 when stopped by SIGINT or SIGTERM.\n"
       "\n"
       "Messages are in the language of the locale (LANGUAGE, LC_ALL, LC_MESSAGES,\n"
       "LANG): English, or Japanese.\n"),
};

}  // namespace

std::string UsageText() {
  std::string text;
  for (const char* part : kUsageParts) text += _(part);
  return text;
}

namespace {

// The long options; those without a short form have a letter of their own
// that getopt_long returns for them.
constexpr const char* kShortOptions = ":j:s:r0uqhV";
// Beside an option's letter, its --no- form: above every character, so that
// no short option can be taken for one.
constexpr int kNegated = 0x100;
const option kLongOptions[] = {
    {"size", required_argument, nullptr, 's'},
    {"width", required_argument, nullptr, 'W'},
    {"height", required_argument, nullptr, 'H'},
    {"prefix", required_argument, nullptr, 'p'},
    {"quality", required_argument, nullptr, 'Q'},
    {"format", required_argument, nullptr, 'X'},
    {"crop", no_argument, nullptr, 'C'},
    {"background", required_argument, nullptr, 'B'},
    {"metadata", required_argument, nullptr, 'D'},
    {"auto-orient", no_argument, nullptr, 'O'},
    {"resample", required_argument, nullptr, 'A'},
    {"to-srgb", no_argument, nullptr, 'T'},
    {"smooth", no_argument, nullptr, 'm'},
    {"all-formats", no_argument, nullptr, 'a'},
    {"window", no_argument, nullptr, 'w'},
    {"recursive", no_argument, nullptr, 'r'},
    {"files-from", required_argument, nullptr, 'f'},
    {"null", no_argument, nullptr, '0'},
    {"update", no_argument, nullptr, 'u'},
    {"shard", required_argument, nullptr, 'K'},
    {"report", required_argument, nullptr, 'R'},
    {"thumbnail-cache", required_argument, nullptr, 'c'},
    {"jobs", required_argument, nullptr, 'j'},
    {"max-memory", required_argument, nullptr, 'M'},
    {"set", required_argument, nullptr, 'S'},
    {"list-sets", no_argument, nullptr, 'L'},
    {"settings-file", required_argument, nullptr, 'F'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    // The drawing's options off: the letter of the option turned off, marked
    // as negated.
    {"no-auto-orient", no_argument, nullptr, kNegated | 'O'},
    {"no-to-srgb", no_argument, nullptr, kNegated | 'T'},
    {"no-crop", no_argument, nullptr, kNegated | 'C'},
    {"no-all-formats", no_argument, nullptr, kNegated | 'a'},
    {"no-smooth", no_argument, nullptr, kNegated | 'm'},
    {nullptr, 0, nullptr, 0},
};

// The letters of the drawing's options that --window says all at once.
constexpr int kWindowLetters[] = {'O', 'A', 'T', 'C', 'm', 'a'};

// A width or height as given, and who gave it: "--width", "--size" or the
// settings set, for the message that refuses it.
struct SideText {
  std::string text;
  std::string source;
};

// What the command line says, before a settings set fills the gaps.
struct CommandLine {
  Options options;  // what no settings set gives
  std::optional<std::string> prefix, quality;
  std::optional<SideText> width, height;
  std::optional<std::string> set_name, settings_file;
  // The letters of the options given, on or off (--no- forms under their
  // positive letter): a settings set's menu item fills only what none of
  // them has said.
  std::set<int> given;
  bool Given(int letter) const { return given.contains(letter); }
  // The letters of the --no- forms given last, for messages that name them.
  std::set<int> negated;
  bool window = false;  // --window, which stands for several letters
  std::vector<std::string> operands;
};

// A usage error in the user's language: the format translated, then its
// arguments put in.
[[noreturn]] void Refuse(const char* format, const std::vector<std::string>& arguments = {}) {
  throw UsageError(Format(_(format), arguments));
}

// A number the way the window's fields read one; the conversion error is a
// usage error here.
int32_t ReadInteger(const std::string& text) {
  try {
    return StrToInt(text);
  } catch (const EConvertError& e) {
    throw UsageError(Say(e));
  }
}

// A size in bytes: decimal digits, then optionally K, M, G or T (either
// case) for that many KiB, MiB, GiB or TiB. nullopt for anything else, for 0
// and for a size past what the system can count.
std::optional<size_t> ReadByteSize(const std::string& text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 19 || text.size() > digits + 1) return std::nullopt;
  int shift = 0;
  if (text.size() > digits) {
    static constexpr std::string_view kUnits = "KMGT";
    const size_t unit = kUnits.find(static_cast<char>(std::toupper(text[digits])));
    if (unit == std::string_view::npos) return std::nullopt;
    shift = 10 * static_cast<int>(unit + 1);
  }
  const unsigned long long value = std::stoull(text.substr(0, digits));
  if (value == 0 || value > (ULLONG_MAX >> shift) || (value << shift) > SIZE_MAX)
    return std::nullopt;
  return static_cast<size_t>(value << shift);
}

// A colour "#rrggbb" (hexadecimal digits in either case) as 0xRRGGBB.
std::optional<uint32_t> ReadColour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t colour = 0;
  for (const char c : text.substr(1)) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : c >= 'a' && c <= 'f'                      ? c - 'a' + 10
                      : c >= 'A' && c <= 'F'                      ? c - 'A' + 10
                                                                  : -1;
    if (digit < 0) return std::nullopt;
    colour = colour << 4 | static_cast<uint32_t>(digit);
  }
  return colour;
}

// The decimal digits of text, at most 18 of them, as a number.
std::optional<int64_t> ReadDigits(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// --size WxH or N: two texts of decimal digits, which ReadSide checks.
void TakeSize(const std::string& value, CommandLine& line) {
  const size_t x = value.find_first_of("xX");
  const std::string width = value.substr(0, x);
  const std::string height = x == std::string::npos ? width : value.substr(x + 1);
  if (!ReadDigits(width) || !ReadDigits(height)) {
    Refuse(N_("--size needs WxH or N, such as 800x600 or 256, not '%s'"), {value});
  }
  line.width = SideText{width, "--size"};
  line.height = SideText{height, "--size"};
}

// A width or height: an integer as the window's fields read one, within
// 1..kMaxSide, or a usage error that names the bound.
int32_t ReadSide(const SideText& side, bool is_width) {
  const int32_t value = ReadInteger(side.text);
  if (value < 1 || value > kMaxSide) {
    const std::vector<std::string> arguments = {side.source, std::to_string(kMaxSide), side.text};
    if (is_width) Refuse(N_("%s: the width must be 1 to %s, not '%s'"), arguments);
    Refuse(N_("%s: the height must be 1 to %s, not '%s'"), arguments);
  }
  return value;
}

// --shard K/N: 0 <= K < N <= kMaxShards.
void TakeShard(const std::string& value, Options& options) {
  const size_t slash = value.find('/');
  const std::optional<int64_t> index = ReadDigits(value.substr(0, slash));
  const std::optional<int64_t> count =
      slash == std::string::npos ? std::nullopt : ReadDigits(value.substr(slash + 1));
  if (!index || !count || *count < 1 || *count > kMaxShards || *index >= *count) {
    Refuse(N_("--shard needs K/N, the share K (from 0) of N (at most %s), such as 0/4, not '%s'"),
           {std::to_string(kMaxShards), value});
  }
  options.shard_index = *index;
  options.shard_count = *count;
}

// The window's settings file: beside the program, or in the user's
// configuration folder for an installed copy, as the window finds it.
std::string WindowSettingsFile(const char* argv0) {
  std::string executable(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size());
  executable = length > 0 ? executable.substr(0, static_cast<size_t>(length)) : argv0;
  return SettingsFilePath(ProgramDirOf(executable));
}

// The settings file that --set and --list-sets read; one that is not there is
// a usage error, where the window would quietly find no sets.
TIniFile OpenSettingsFile(const std::string& file) {
  if (!IsRegularFile(file)) Refuse(N_("no settings file %s"), {file});
  return TIniFile(file);
}

// Fills what the command line leaves open from the settings set, as the
// window's fields would hold it after loading the set. A folder given on the
// command line takes the destination with it, as in the window.
void ApplySettingsSet(CommandLine& line, const std::string& file) {
  const TIniFile ini = OpenSettingsFile(file);
  if (!HasSettingsSet(ini, *line.set_name)) {
    Refuse(N_("no settings set '%s' in %s"), {*line.set_name, file});
  }
  SettingsSetValues set = ReadSettingsSet(ini, *line.set_name);
  for (auto [given, stored] :
       {std::pair{&line.prefix, &set.prefix}, std::pair{&line.quality, &set.quality}}) {
    if (!*given) *given = *stored;
  }
  const std::string source = Format(_("the settings set '%s'"), {*line.set_name});
  for (auto [given, stored] :
       {std::pair{&line.width, &set.size_x}, std::pair{&line.height, &set.size_y}}) {
    if (!*given && *stored) *given = SideText{**stored, source};
  }
  if (line.operands.empty() && set.originals) {
    line.operands.push_back(*set.originals);
    if (set.thumbnails) line.operands.push_back(*set.thumbnails);
  }
  // The set draws as the window does with its options menu: each item
  // checked or not stands for an option not given; an option given, on or
  // off, wins over the item. The smooth item is two options: --smooth and
  // --no-smooth say both, --resample or --to-srgb one of them.
  Options& options = line.options;
  const SetOptions& items = set.options;
  if (!line.Given('m')) {
    if (!line.Given('A')) options.thumbnail.draw.resample = items.smooth ? Resample::kLanczos : Resample::kNearest;
    if (!line.Given('T')) options.thumbnail.draw.to_srgb = items.smooth;
  }
  if (!line.Given('O')) options.thumbnail.auto_orient = items.auto_orient;
  if (!line.Given('C')) options.thumbnail.draw.crop = items.crop;
  if (!line.Given('a')) options.all_formats = items.every_format;
  // The format and the metadata the window writes. Its going on past a file
  // that fails means nothing here: pixlette-batch always goes on.
  if (!line.Given('X')) options.thumbnail.format = items.format;
  if (!line.Given('D')) options.thumbnail.metadata = items.metadata;
}

// The value that a keyword of an option names, of the keywords it knows:
// UsageError "--format knows 'jpeg', 'webp' and 'avif', not 'gif'" for any
// other.
template <typename T>
T Keyword(const char* option, std::string_view value,
          std::span<const std::pair<std::string_view, T>> known) {
  std::string names;
  for (size_t i = 0; i < known.size(); ++i) {
    if (known[i].first == value) return known[i].second;
    if (i > 0) names += i + 1 == known.size() ? _(" and ") : ", ";
    names += "'" + std::string(known[i].first) + "'";
  }
  Refuse(N_("%s knows %s, not '%s'"), {option, names, std::string(value)});
}
template <typename T, size_t N>
T Keyword(const char* option, std::string_view value,
          const std::pair<std::string_view, T> (&known)[N]) {
  return Keyword<T>(option, value, std::span(known));
}

// --format's keywords, those of the output formats.
std::vector<std::pair<std::string_view, const OutputFormat*>> FormatKeywords() {
  std::vector<std::pair<std::string_view, const OutputFormat*>> keywords;
  for (const OutputFormat* format : OutputFormats()) keywords.emplace_back(format->keyword, format);
  return keywords;
}

// Takes one option that getopt_long has found, with its value. False for
// --help and --version, which end the reading. A --no- form turns off what
// its option turns on: --no-smooth is the window's sampling and colours.
bool TakeOption(int letter, const char* value, CommandLine& line) {
  Options& options = line.options;
  const bool on = (letter & kNegated) == 0;
  letter &= ~kNegated;
  switch (letter) {
    case 'p':
      line.prefix = value;
      break;
    case 'Q':
      line.quality = value;
      break;
    case 'X': {
      const auto keywords = FormatKeywords();
      options.thumbnail.format =
          Keyword<const OutputFormat*>("--format", value, std::span(keywords));
      break;
    }
    case 's':
      TakeSize(value, line);
      break;
    case 'W':
      line.width = SideText{value, "--width"};
      break;
    case 'H':
      line.height = SideText{value, "--height"};
      break;
    case 'O':
      options.thumbnail.auto_orient = on;
      break;
    case 'A':
      options.thumbnail.draw.resample = Keyword<Resample>(
          "--resample", value, {{"lanczos", Resample::kLanczos}, {"nearest", Resample::kNearest}});
      break;
    case 'T':
      options.thumbnail.draw.to_srgb = on;
      break;
    case 'C':
      options.thumbnail.draw.crop = on;
      break;
    case 'm':
      options.thumbnail.draw.resample = on ? Resample::kLanczos : Resample::kNearest;
      options.thumbnail.draw.to_srgb = on;
      break;
    case 'a':
      options.all_formats = on;
      break;
    case 'w':
      options.thumbnail.auto_orient = false;
      options.thumbnail.draw.resample = Resample::kNearest;
      options.thumbnail.draw.to_srgb = false;
      options.thumbnail.draw.crop = false;
      options.all_formats = false;
      break;
    case 'D':
      options.thumbnail.metadata = Keyword<MetadataPolicy>("--metadata", value,
                                                 {{"none", MetadataPolicy::kNone},
                                                  {"keep", MetadataPolicy::kKeep},
                                                  {"public", MetadataPolicy::kPublic}});
      break;
    case 'B': {
      const std::optional<uint32_t> colour = ReadColour(value);
      if (!colour) Refuse(N_("--background needs a colour such as #ffffff, not '%s'"), {value});
      options.thumbnail.draw.background = *colour;
      break;
    }
    case 'r':
      options.recursive = true;
      break;
    case 'f':
      options.files_from = value;
      break;
    case '0':
      options.null_separated = true;
      break;
    case 'u':
      options.update = true;
      break;
    case 'K':
      TakeShard(value, options);
      break;
    case 'R':
      if (std::string_view(value) != "json") {
        Refuse(N_("--report knows only 'json', not '%s'"), {value});
      }
      options.report_json = true;
      break;
    case 'c':
      options.thumbnail_cache = CacheSizeNamed(value);
      if (!options.thumbnail_cache) {
        Refuse(N_("--thumbnail-cache knows 'normal', 'large', 'x-large' and 'xx-large' (or 128, "
                  "256, 512, 1024), not '%s'"),
               {value});
      }
      break;
    case 'j':
      options.jobs = ReadInteger(value);
      if (options.jobs < 1) Refuse(N_("--jobs needs 1 or more, not '%s'"), {value});
      options.jobs = std::min(options.jobs, kMaxJobs);
      break;
    case 'M': {
      const std::optional<size_t> size = ReadByteSize(value);
      if (!size) Refuse(N_("--max-memory needs a size such as 512M or 2G, not '%s'"), {value});
      options.max_memory = *size;
      break;
    }
    case 'S':
      line.set_name = value;
      break;
    case 'L':
      options.action = Action::kListSets;
      break;
    case 'F':
      line.settings_file = value;
      break;
    case 'q':
      options.quiet = true;
      break;
    case 'v':
      options.verbose = true;
      break;
    case 'h':
      options.action = Action::kHelp;
      return false;
    case 'V':
      options.action = Action::kVersion;
      return false;
  }
  return true;
}

// The options of a list of originals that do not go together.
void CheckListing(const Options& options) {
  if (options.null_separated && !options.files_from) Refuse(N_("--null needs --files-from"));
  if (options.recursive && options.files_from) {
    Refuse(N_("--recursive and --files-from do not go together"));
  }
  if (options.files_from && options.files_from->empty()) Refuse(N_("--files-from is empty"));
}

// The thumbnails' values, given or from the settings set.
void TakeThumbnailValues(const CommandLine& line, Options& options) {
  if (line.prefix) options.prefix = *line.prefix;
  // A "/" would put thumbnails, and an --update record, outside DEST.
  if (options.prefix.find('/') != std::string::npos) {
    Refuse(N_("the prefix may not hold '/': '%s'"), {options.prefix});
  }
  // Clamped like the window's spin edit, which takes any number and keeps
  // 1..100.
  if (line.quality) options.thumbnail.quality = std::clamp(ReadInteger(*line.quality), 1, 100);
  // Width before height, as the window converts them.
  if (line.width) options.thumbnail.max_width = ReadSide(*line.width, true);
  if (line.height) options.thumbnail.max_height = ReadSide(*line.height, false);
}

// --thumbnail-cache draws every entry as the file managers' own thumbnailers
// do and names it as the cache does: an option that would draw, encode or
// name it otherwise, or put it elsewhere, is a mistake worth saying.
void CheckThumbnailCache(const CommandLine& line) {
  if (!line.options.thumbnail_cache) return;
  static constexpr std::pair<int, const char*> kNotWithCache[] = {
      {'s', "--size"},     {'W', "--width"},       {'H', "--height"},     {'p', "--prefix"},
      {'Q', "--quality"},  {'X', "--format"},      {'O', "--auto-orient"}, {'A', "--resample"},
      {'T', "--to-srgb"},  {'C', "--crop"},        {'m', "--smooth"},     {'D', "--metadata"},
      {'B', "--background"}, {'u', "--update"},    {'S', "--set"},
  };
  // TRANSLATORS: %s is an option, such as --format.
  const char* const kRefused = N_("%s does not go with --thumbnail-cache, whose thumbnails are "
                                  "drawn, named and kept up to date as file managers want them");
  if (line.window) Refuse(kRefused, {"--window"});
  for (const auto& [letter, name] : kNotWithCache) {
    if (line.Given(letter)) {
      Refuse(kRefused,
             {line.negated.contains(letter) ? "--no-" + std::string(name + 2) : name});
    }
  }
  if (line.operands.size() == 2) {
    Refuse(N_("--thumbnail-cache takes no DEST: its thumbnails go into the cache folder"));
  }
}

void TakeFolders(const std::vector<std::string>& operands, Options& options) {
  if (operands.empty()) Refuse(N_("missing ORIGINALS"));
  if (operands.size() > 2) Refuse(N_("too many operands: '%s'"), {operands[2]});
  options.originals = operands[0];
  options.dest = operands.size() == 2 ? operands[1] : options.originals;
  // An empty text would name the root folder once a name is joined to it.
  if (operands.size() == 2 && options.dest.empty()) Refuse(N_("DEST is empty"));
}

}  // namespace

Options ParseArguments(int argc, char** argv) {
  CommandLine line;
  line.options.jobs = ProcessorCount();
  optind = 0;  // GNU getopt starts afresh, forgetting any earlier command line
  opterr = 0;  // the messages below say it in this program's words
  for (int letter;
       (letter = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1;) {
    if (letter == ':') {
      // getopt has moved the option to just before optind.
      Refuse(N_("option '%s' needs a value"), {argv[optind - 1]});
    }
    if (letter == '?') {
      Refuse(N_("unknown option '%s'"),
             {optopt ? std::string{'-', static_cast<char>(optopt)} : std::string(argv[optind - 1])});
    }
    if (letter == 'w') {
      line.given.insert(std::begin(kWindowLetters), std::end(kWindowLetters));
    } else {
      line.given.insert(letter & ~kNegated);
    }
    if (letter & kNegated) {
      line.negated.insert(letter & ~kNegated);
    } else {
      line.negated.erase(letter);
    }
    line.window = line.window || letter == 'w';
    if (!TakeOption(letter, optarg, line)) return line.options;
  }
  line.operands.assign(argv + optind, argv + argc);
  Options& options = line.options;
  options.settings_file = line.settings_file ? *line.settings_file : WindowSettingsFile(argv[0]);
  if (options.action == Action::kListSets) {
    if (line.set_name || !line.operands.empty()) {
      Refuse(N_("--list-sets takes no set and no folders"));
    }
    return options;
  }
  CheckListing(options);
  CheckThumbnailCache(line);
  if (line.set_name) ApplySettingsSet(line, options.settings_file);
  TakeThumbnailValues(line, options);
  TakeFolders(line.operands, options);
  return options;
}

std::vector<std::string> LongOptionNames() {
  std::vector<std::string> names;
  for (const option* o = kLongOptions; o->name; ++o) names.push_back(std::string("--") + o->name);
  return names;
}

std::vector<std::string> SettingsSetNames(const std::string& settings_file) {
  return OpenSettingsFile(settings_file).ReadSections();
}

}  // namespace pixlette::cli

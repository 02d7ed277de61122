#include "cli/options.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/convert.h"
#include "core/paths.h"
#include "core/processors.h"
#include "settings/ini_file.h"
#include "settings/settings_set.h"
#include "thumbnail/geometry.h"

namespace pixlette::cli {

const char* const kUsage =
    "Usage: pixlette-batch [OPTION]... ORIGINALS [DEST]\n"
    "  or:  pixlette-batch --files-from FILE [OPTION]... ORIGINALS [DEST]\n"
    "  or:  pixlette-batch --set NAME [OPTION]... [ORIGINALS [DEST]]\n"
    "  or:  pixlette-batch --thumbnail-cache SIZE [OPTION]... ORIGINALS\n"
    "  or:  pixlette-batch --list-sets\n"
    "Write a JPEG thumbnail of every *.JPG file of the folder ORIGINALS into the\n"
    "folder DEST (default: ORIGINALS), named by the prefix and the original's name.\n"
    "The thumbnails are the very files the Pixlette window writes for the same values;\n"
    "--format writes WebP, AVIF or PNG instead.\n"
    "\n"
    "      --prefix TEXT  file-name prefix of the thumbnails (default: tny; may be empty;\n"
    "                     no '/')\n"
    "      --quality N    quality, brought into 1..100 (default: 80): libjpeg's JPEG\n"
    "                     quality; for WebP libwebp's lossy quality; for AVIF\n"
    "                     libheif's: aom's cq-level (100 - N) x 63 / 100, rounded;\n"
    "                     PNG is lossless and takes none\n"
    "      --format jpeg|webp|avif|png  the thumbnails' format (default: jpeg, the\n"
    "                     window's files): webp, lossy WebP; avif, 8-bit 4:2:0\n"
    "                     AVIF; png, 8-bit RGB, with its alpha where the picture\n"
    "                     is transparent (not laid on --background); the\n"
    "                     thumbnail's name takes the format's extension\n"
    "                     (IMG_0001.JPG: tnyIMG_0001.webp)\n"
    "      --width N      maximum thumbnail width, 1..400 (default: 128)\n"
    "      --height N     maximum thumbnail height, 1..300 (default: 128)\n"
    "      --auto-orient  turn each thumbnail upright as the photo's EXIF orientation\n"
    "                     says (the window does not; without it the thumbnails are\n"
    "                     stored the way the originals are)\n"
    "      --resample nearest|lanczos  how the photo is reduced: nearest, the window's\n"
    "                     sampling (default), or lanczos, a Lanczos-3 filter over a\n"
    "                     reduced decode: smooth, without aliasing, the same sizes\n"
    "      --to-srgb      convert a photo with an embedded ICC profile (Adobe RGB,\n"
    "                     Display P3, CMYK) to sRGB, as the thumbnail carries none;\n"
    "                     a photo without one is drawn as stored\n"
    "      --crop         fill the box exactly (width x height): the photo's centre is\n"
    "                     cut to the box's aspect ratio before it is scaled\n"
    "      --smooth       short for --resample lanczos --to-srgb\n"
    "      --all-formats  every picture Pixlette reads, not only *.JPG: JPEG, HEIC/HEIF,\n"
    "                     AVIF, WebP and PNG files (*.jpg, *.jpeg, *.heic, *.heif,\n"
    "                     *.hif, *.avif, *.webp, *.png, any letter case); a file is\n"
    "                     read as what its bytes hold, whatever its name; a JPEG\n"
    "                     thumbnail of a name not ending in .jpg or .jpeg is named\n"
    "                     with .jpg in place of its extension\n"
    "      --metadata none|keep|public  what of the original's metadata the\n"
    "                     thumbnail carries: none (default), keep (EXIF, XMP, IPTC;\n"
    "                     the ICC profile unless converted; without EXIF's own\n"
    "                     thumbnail; orientation and pixel size the thumbnail's), or\n"
    "                     public (only copyright, artist, date taken and camera\n"
    "                     settings from EXIF: no GPS, serial numbers, maker notes,\n"
    "                     XMP or IPTC)\n"
    "      --background #RRGGBB  what transparent parts (PNG, WebP, HEIF) are laid\n"
    "                     on (default: #ffffff, white)\n"
    "      --no-auto-orient\n"
    "      --no-to-srgb\n"
    "      --no-crop\n"
    "      --no-all-formats  that option off again, also where the --set's menu\n"
    "                     item has it on (of the two forms the last given counts)\n"
    "      --no-smooth    short for --resample nearest --no-to-srgb: the window's\n"
    "                     sampling and colours, also where the --set's smooth item\n"
    "                     is on\n"
    "  -r, --recursive    also every folder below ORIGINALS, each thumbnail in the same\n"
    "                     relative folder below DEST (made as needed); hidden folders,\n"
    "                     links to folders and DEST itself are not entered\n"
    "      --files-from FILE  the originals are the paths listed in FILE, one a line\n"
    "                     ('-': standard input), instead of a folder's *.JPG files;\n"
    "                     each must lie below ORIGINALS and keeps its relative folder\n"
    "                     below DEST\n"
    "  -0, --null         the --files-from list's paths end with a NUL byte, not a\n"
    "                     line break (as find -print0 writes them)\n"
    "  -u, --update       skip each original whose thumbnail is not older than it and\n"
    "                     was made by an earlier --update run with the same width,\n"
    "                     height, quality, --format, --auto-orient, --resample,\n"
    "                     --to-srgb, --crop, --background and --metadata (kept in a\n"
    "                     hidden file .pixlette-batch in each thumbnail folder); a\n"
    "                     thumbnail of another format is left as it is\n"
    "      --thumbnail-cache normal|large|x-large|xx-large  put the thumbnails into the\n"
    "                     thumbnail cache that file managers share (GNOME Files, Thunar,\n"
    "                     and every program built on GIO), at most 128, 256, 512 or\n"
    "                     1024 pixels a side (or give that number), instead of DEST:\n"
    "                     $XDG_CACHE_HOME/thumbnails (default ~/.cache/thumbnails);\n"
    "                     drawn smooth, upright, in sRGB, never enlarged, as PNG with\n"
    "                     the picture's transparency; a thumbnail already there and\n"
    "                     current is skipped, and so is a picture that failed before\n"
    "                     and has not changed since\n"
    "      --report json  one JSON object a line on standard output for each original:\n"
    "                     what became of it (the summary goes to standard error)\n"
    "  -j, --jobs N       thumbnails made in parallel (default: number of processors;\n"
    "                     at most 256, and no more than there are photos)\n"
    "      --max-memory SIZE  most memory the decoder of one picture may take, in\n"
    "                     bytes or with K, M, G or T (default: 1G, or the physical\n"
    "                     memory shared among the jobs where that is less)\n"
    "      --set NAME     take the folders, prefix, quality, width and height from the\n"
    "                     window's settings set NAME, and the options its menu had\n"
    "                     checked (--smooth, --auto-orient, --crop, --all-formats,\n"
    "                     --format, --metadata); options and operands given win\n"
    "      --list-sets    list the names of the settings sets, one a line, and exit\n"
    "      --settings-file FILE  read the settings sets from FILE instead of the\n"
    "                     window's settings file (Pixlette.ini)\n"
    "  -q, --quiet        no progress display and no summary; failures are still reported\n"
    "      --verbose      also tell, once for each original, what of its metadata could\n"
    "                     not be read and was left out (with --metadata)\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "A width or height out of its range is reported and replaced by its upper bound.\n"
    "DEST must be a folder the thumbnails can be written into; it is checked before\n"
    "any picture is read. An original is never overwritten: a thumbnail whose path\n"
    "names its original fails. A picture that needs more memory than --max-memory\n"
    "fails like any unreadable picture. A folder below ORIGINALS that cannot be read\n"
    "is reported and the rest goes on. A listed path that is missing, a folder, a pipe\n"
    "or a device, or not below ORIGINALS fails; a path listed more than once is made\n"
    "once; listed paths inside DEST, where DEST lies inside ORIGINALS, are left out,\n"
    "as --recursive leaves DEST out.\n"
    "\n"
    "Exit status: 0 when every thumbnail was written or up to date (files that\n"
    "vanished or hold no picture are skipped), 1 when any file failed, ORIGINALS,\n"
    "a folder below it or the --files-from list cannot be read, DEST cannot take the\n"
    "thumbnails, a --update record cannot be written or the output could not be\n"
    "written, 2 for a usage error (a settings file or set that is not there\n"
    "included), 130 or 143 when stopped by SIGINT or SIGTERM (no further photo\n"
    "is started; those under way are finished and recorded).\n"
    "\n"
    "The window's settings file is Pixlette.ini beside the programs, or in the user's\n"
    "configuration folder (~/.config/Pixlette) where the programs' folder cannot be\n"
    "written. pixlette-batch only reads it.\n";

namespace {

// The long options; those without a short form have a letter of their own
// that getopt_long returns for them.
constexpr const char* kShortOptions = ":j:r0uqhV";
// Beside an option's letter, its --no- form: above every character, so that
// no short option can be taken for one.
constexpr int kNegated = 0x100;
const option kLongOptions[] = {
    {"prefix", required_argument, nullptr, 'p'},
    {"quality", required_argument, nullptr, 'Q'},
    {"format", required_argument, nullptr, 'X'},
    {"width", required_argument, nullptr, 'W'},
    {"height", required_argument, nullptr, 'H'},
    {"auto-orient", no_argument, nullptr, 'O'},
    {"resample", required_argument, nullptr, 'A'},
    {"to-srgb", no_argument, nullptr, 'T'},
    {"crop", no_argument, nullptr, 'C'},
    {"smooth", no_argument, nullptr, 'm'},
    {"all-formats", no_argument, nullptr, 'a'},
    {"metadata", required_argument, nullptr, 'D'},
    {"background", required_argument, nullptr, 'B'},
    {"recursive", no_argument, nullptr, 'r'},
    {"files-from", required_argument, nullptr, 'f'},
    {"null", no_argument, nullptr, '0'},
    {"update", no_argument, nullptr, 'u'},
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
    // The options menu's items off again: the letter of the option turned off,
    // marked as negated.
    {"no-auto-orient", no_argument, nullptr, kNegated | 'O'},
    {"no-to-srgb", no_argument, nullptr, kNegated | 'T'},
    {"no-crop", no_argument, nullptr, kNegated | 'C'},
    {"no-all-formats", no_argument, nullptr, kNegated | 'a'},
    {"no-smooth", no_argument, nullptr, kNegated | 'm'},
    {nullptr, 0, nullptr, 0},
};

// What the command line says, before a settings set fills the gaps.
struct CommandLine {
  Options options;  // what no settings set gives
  std::optional<std::string> prefix, quality, width, height;
  std::optional<std::string> set_name, settings_file;
  // The letters of the options given, on or off (--no- forms under their
  // positive letter): a settings set's menu item fills only what none of
  // them has said.
  std::set<int> given;
  bool Given(int letter) const { return given.contains(letter); }
  // The letters of the --no- forms given last, for messages that name them.
  std::set<int> negated;
  std::vector<std::string> operands;
};

// A number the way the window's fields read one; the conversion error is a
// usage error here.
int32_t ReadInteger(const std::string& text) {
  try {
    return StrToInt(text);
  } catch (const EConvertError& e) {
    throw UsageError(e.Message());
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

// The size fields' checks: a value out of range is told, then replaced by the
// bound, as the field's reset does.
int32_t ReadSize(const std::string& text,
                 std::optional<SizeFieldReset> (*check)(const std::string&),
                 const NoticeSink& notice) {
  std::optional<SizeFieldReset> reset;
  try {
    reset = check(text);
  } catch (const EConvertError& e) {
    throw UsageError(e.Message());
  }
  if (!reset) return StrToInt(text);
  notice(reset->notice);
  return reset->value;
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
  if (!IsRegularFile(file)) throw UsageError("no settings file " + file);
  return TIniFile(file);
}

// Fills what the command line leaves open from the settings set, as the
// window's fields would hold it after loading the set. A folder given on the
// command line takes the destination with it, as in the window.
void ApplySettingsSet(CommandLine& line, const std::string& file) {
  const TIniFile ini = OpenSettingsFile(file);
  if (!HasSettingsSet(ini, *line.set_name)) {
    throw UsageError("no settings set '" + *line.set_name + "' in " + file);
  }
  SettingsSetValues set = ReadSettingsSet(ini, *line.set_name);
  for (auto [given, stored] :
       {std::pair{&line.prefix, &set.prefix}, std::pair{&line.quality, &set.quality},
        std::pair{&line.width, &set.size_x}, std::pair{&line.height, &set.size_y}}) {
    if (!*given) *given = *stored;
  }
  if (line.operands.empty() && set.originals) {
    line.operands.push_back(*set.originals);
    if (set.thumbnails) line.operands.push_back(*set.thumbnails);
  }
  // The options menu's items stand for options not given; an option given,
  // on or off, wins over the item. The smooth item is two options: --smooth
  // and --no-smooth say both, --resample or --to-srgb one of them.
  Options& options = line.options;
  const SetOptions& items = set.options;
  if (items.smooth && !line.Given('m')) {
    if (!line.Given('A')) options.draw.resample = Resample::kLanczos;
    if (!line.Given('T')) options.draw.to_srgb = true;
  }
  if (!line.Given('O')) options.auto_orient = items.auto_orient;
  if (!line.Given('C')) options.draw.crop = items.crop;
  if (!line.Given('a')) options.all_formats = items.every_format;
  // The format and the metadata the window writes. Its going on past a file
  // that fails means nothing here: pixlette-batch always goes on.
  if (!line.Given('X')) options.format = items.format;
  if (!line.Given('D')) options.metadata = items.metadata;
}

// The value that a keyword of an option names, of the keywords it knows:
// UsageError "--format knows 'jpeg', 'webp' and 'avif', not 'gif'" for any
// other.
template <typename T, size_t N>
T Keyword(const char* option, std::string_view value,
          const std::pair<std::string_view, T> (&known)[N]) {
  std::string names;
  for (size_t i = 0; i < N; ++i) {
    if (known[i].first == value) return known[i].second;
    names += (i == 0 ? "'" : i + 1 == N ? " and '" : ", '") + std::string(known[i].first) + "'";
  }
  throw UsageError(std::string(option) + " knows " + names + ", not '" + std::string(value) + "'");
}

// Takes one option that getopt_long has found, with its value. False for
// --help and --version, which end the reading. A --no- form turns off what
// its option turns on: --no-smooth is the window's drawing, the crop as said.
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
    case 'X':
      options.format = Keyword<OutputFormat>("--format", value,
                                             {{"jpeg", OutputFormat::kJpeg},
                                              {"webp", OutputFormat::kWebp},
                                              {"avif", OutputFormat::kAvif},
                                              {"png", OutputFormat::kPng}});
      break;
    case 'W':
      line.width = value;
      break;
    case 'H':
      line.height = value;
      break;
    case 'O':
      options.auto_orient = on;
      break;
    case 'A':
      options.draw.resample = Keyword<Resample>(
          "--resample", value, {{"nearest", Resample::kNearest}, {"lanczos", Resample::kLanczos}});
      break;
    case 'T':
      options.draw.to_srgb = on;
      break;
    case 'C':
      options.draw.crop = on;
      break;
    case 'm':
      options.draw.resample = on ? Resample::kLanczos : Resample::kNearest;
      options.draw.to_srgb = on;
      break;
    case 'a':
      options.all_formats = on;
      break;
    case 'D':
      options.metadata = Keyword<MetadataPolicy>("--metadata", value,
                                                 {{"none", MetadataPolicy::kNone},
                                                  {"keep", MetadataPolicy::kKeep},
                                                  {"public", MetadataPolicy::kPublic}});
      break;
    case 'B': {
      const std::optional<uint32_t> colour = ReadColour(value);
      if (!colour) {
        throw UsageError(std::string("--background needs a colour such as #ffffff, not '") + value +
                         "'");
      }
      options.draw.background = *colour;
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
    case 'R':
      if (std::string_view(value) != "json") {
        throw UsageError(std::string("--report knows only 'json', not '") + value + "'");
      }
      options.report_json = true;
      break;
    case 'c':
      options.thumbnail_cache = CacheSizeNamed(value);
      if (!options.thumbnail_cache) {
        throw UsageError(std::string("--thumbnail-cache knows 'normal', 'large', 'x-large' and "
                                     "'xx-large' (or 128, 256, 512, 1024), not '") +
                         value + "'");
      }
      break;
    case 'j':
      options.jobs = ReadInteger(value);
      if (options.jobs < 1) {
        throw UsageError(std::string("--jobs needs 1 or more, not '") + value + "'");
      }
      options.jobs = std::min(options.jobs, kMaxJobs);
      break;
    case 'M': {
      const std::optional<size_t> size = ReadByteSize(value);
      if (!size) {
        throw UsageError(std::string("--max-memory needs a size such as 512M or 2G, not '") +
                         value + "'");
      }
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
  if (options.null_separated && !options.files_from) throw UsageError("--null needs --files-from");
  if (options.recursive && options.files_from) {
    throw UsageError("--recursive and --files-from do not go together");
  }
  if (options.files_from && options.files_from->empty()) throw UsageError("--files-from is empty");
}

// The thumbnails' values, given or from the settings set, read as the
// window's fields read them.
void TakeThumbnailValues(const CommandLine& line, Options& options, const NoticeSink& notice) {
  if (line.prefix) options.prefix = *line.prefix;
  // A "/" would put thumbnails, and an --update record, outside DEST.
  if (options.prefix.find('/') != std::string::npos) {
    throw UsageError("the prefix may not hold '/': '" + options.prefix + "'");
  }
  // Clamped like the spin edit, which takes any number and keeps 1..100.
  if (line.quality) options.quality = std::clamp(ReadInteger(*line.quality), 1, 100);
  // Width before height, as the window converts them.
  if (line.width) options.width = ReadSize(*line.width, &CheckSizeX, notice);
  if (line.height) options.height = ReadSize(*line.height, &CheckSizeY, notice);
}

// --thumbnail-cache draws every entry as the file managers' own thumbnailers
// do and names it as the cache does: an option that would draw, encode or
// name it otherwise, or put it elsewhere, is a mistake worth saying.
void CheckThumbnailCache(const CommandLine& line) {
  if (!line.options.thumbnail_cache) return;
  static constexpr std::pair<int, const char*> kNotWithCache[] = {
      {'p', "--prefix"},   {'Q', "--quality"},     {'X', "--format"},     {'W', "--width"},
      {'H', "--height"},   {'O', "--auto-orient"}, {'A', "--resample"},   {'T', "--to-srgb"},
      {'C', "--crop"},     {'m', "--smooth"},      {'D', "--metadata"},   {'B', "--background"},
      {'u', "--update"},   {'S', "--set"},
  };
  for (const auto& [letter, name] : kNotWithCache) {
    if (line.Given(letter)) {
      const std::string given =
          line.negated.contains(letter) ? "--no-" + std::string(name + 2) : name;
      throw UsageError(given +
                       " does not go with --thumbnail-cache, whose thumbnails are drawn, named "
                       "and kept up to date as file managers want them");
    }
  }
  if (line.operands.size() == 2) {
    throw UsageError("--thumbnail-cache takes no DEST: its thumbnails go into the cache folder");
  }
}

void TakeFolders(const std::vector<std::string>& operands, Options& options) {
  if (operands.empty()) throw UsageError("missing ORIGINALS");
  if (operands.size() > 2) throw UsageError("too many operands: '" + operands[2] + "'");
  options.originals = operands[0];
  options.dest = operands.size() == 2 ? operands[1] : options.originals;
  // An empty text would name the root folder once a name is joined to it.
  if (operands.size() == 2 && options.dest.empty()) throw UsageError("DEST is empty");
}

}  // namespace

Options ParseArguments(int argc, char** argv, const NoticeSink& notice) {
  CommandLine line;
  line.options.jobs = ProcessorCount();
  optind = 0;  // GNU getopt starts afresh, forgetting any earlier command line
  opterr = 0;  // the messages below say it in this program's words
  for (int letter;
       (letter = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1;) {
    if (letter == ':') {
      // getopt has moved the option to just before optind.
      throw UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
    }
    if (letter == '?') {
      throw UsageError(
          "unknown option '" +
          (optopt ? std::string{'-', static_cast<char>(optopt)} : std::string(argv[optind - 1])) +
          "'");
    }
    line.given.insert(letter & ~kNegated);
    if (letter & kNegated) {
      line.negated.insert(letter & ~kNegated);
    } else {
      line.negated.erase(letter);
    }
    if (!TakeOption(letter, optarg, line)) return line.options;
  }
  line.operands.assign(argv + optind, argv + argc);
  Options& options = line.options;
  options.settings_file = line.settings_file ? *line.settings_file : WindowSettingsFile(argv[0]);
  if (options.action == Action::kListSets) {
    if (line.set_name || !line.operands.empty()) {
      throw UsageError("--list-sets takes no set and no folders");
    }
    return options;
  }
  CheckListing(options);
  CheckThumbnailCache(line);
  if (line.set_name) ApplySettingsSet(line, options.settings_file);
  TakeThumbnailValues(line, options, notice);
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

// The file: URI of a local file, written as GLib writes it. File managers
// and the thumbnail cache name a file by this text (the cache's entry is
// the MD5 of it), so one byte escaped differently names another entry,
// which no file manager ever looks up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace pixlette {

// A file whose URI cannot be formed: a relative path where the current
// folder cannot be told (it was removed, or lies too deep to name).
PIXLETTE_EXCEPTION(EFileUriError, Exception);

// The absolute, canonical form of path, as a file manager names the file
// (GLib's g_file_new_for_path): a relative path taken below current_folder,
// then ".", ".." and repeated "/" resolved by their text alone, symbolic
// links left as they are, no "/" at the end. Exactly two leading "/" stay
// two, as POSIX leaves their meaning to the system; three or more are one.
// current_folder must be absolute.
std::string CanonicalFileName(std::string_view path, std::string_view current_folder);

// "file://" followed by the absolute path with every byte escaped as "%XX"
// (upper-case hexadecimal) but the letters, the digits, "/" and
// "!$&'()*+,-.:=@_~": the bytes of a name that is not UTF-8 are escaped
// one by one, as are those of Japanese text.
std::string FileUri(std::string_view absolute_path);

// The path a local file: URI names, its escapes decoded: "file:///p",
// "file://localhost/p" or "file:/p" (the scheme in any letter case).
// nullopt for any other text: another scheme or host, a "#" (a URI of a
// file escapes its own), a NUL byte, an escape that is not two hexadecimal
// digits, or one that stands for a NUL byte or a "/".
std::optional<std::string> PathOfFileUri(std::string_view uri);

}  // namespace pixlette

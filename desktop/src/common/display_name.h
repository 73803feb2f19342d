// File names as text a person reads: the window title, the batch table and
// its progress, the report files, the title written into a fixed copy, the
// notes that quote a name. A Linux file name is bytes; a path that travels
// (to the user interface, to the engine, back again) keeps them all in the
// lossless text of path_to_string, while a name that is only shown is made
// here, the way the desktop shows file names (GLib's display-name rules).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// The text a person reads for a file name or a path, from its bytes:
//   - the file-name charsets: G_FILENAME_ENCODING when it is set and not
//     empty (a comma-separated list, "@locale" standing for the locale's
//     charset); else, when G_BROKEN_FILENAMES is set, the locale's charset;
//     else UTF-8, followed by the locale's charset when that is not UTF-8;
//   - a name that is valid UTF-8 is itself when the first charset is
//     "UTF-8"; otherwise the first of the (other) charsets that converts
//     the whole name gives its text;
//   - when none does, the name with each byte that is not part of valid
//     UTF-8 written as U+FFFD.
// The locale's charset is the one the environment names (CHARSET, else
// LC_ALL / LC_CTYPE / LANG). Never the "\xHH" form, never cut: a backslash
// is a character of the name like any other. Two different names can read
// the same, so what is shown never serves to find a file again.
std::string display_name(const std::filesystem::path& path);

// The same for a path in its text form (path_to_string's).
std::string display_name_of_text(std::string_view pathText);

// A file name or a path as a message names it: its display name as
// shown_text shows it (hidden characters by their codes, a very long one
// cut in the middle).
std::string shown_name(const std::filesystem::path& path);

// A message for a person that quotes paths in their text form (an engine's
// error names the file it was given that way): each of `pathTexts` written
// as its shown_name instead. Longer paths go first, so a folder never
// splits the name of a file inside it.
std::string with_display_names(std::string message, std::vector<std::string> pathTexts);

}  // namespace tarvik

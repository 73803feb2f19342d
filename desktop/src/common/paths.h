// Path and system-error text helpers that every part of the back end uses:
// the display form of a path, its UTF-8 text, the regular-file test, the
// quoted path list of "not found" errors and the text of an errno value.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tarvik {

// The display form of a path: a Windows extended-length prefix ("\\?\UNC\"
// or "\\?\") is removed; every other path (all POSIX paths) is returned
// unchanged. Never touches the file system.
std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path);

// The text form of a path: how a path travels as text (to the user
// interface, into reports and to the engine) and how it is shown. A Linux
// path is bytes; the text keeps every byte:
//   - valid UTF-8 stands for itself;
//   - each byte of a sequence that is not valid UTF-8 is written "\xHH"
//     (two upper-case hexadecimal digits), so "caf\xE9.pdf" names the
//     Latin-1 name and "caf\u{FFFD}.pdf" a file really named with U+FFFD;
//   - a backslash followed by an "x" is itself written "\x5C", so that it
//     cannot read as such an escape.
// A UTF-8 path without "\x" in it is therefore its own text (a Windows
// path such as "\\?\C:\a.pdf" included). path_from_string reverses it
// exactly.
std::string path_to_string(const std::filesystem::path& path);

// The path that a text form names (path_to_string reversed): "\xHH" is the
// byte HH (not 00); every other character stands for itself, so any plain
// text is read as the path it spells.
std::filesystem::path path_from_string(std::string_view text);

// What error texts say of a path text that holds a NUL character: the system
// reads a path only up to its first NUL, so it would name another file.
inline constexpr const char* kNulInPath = "the path holds a NUL character, which no file name can hold";

// The absolute path with links and ".." resolved as far as it exists, and
// the rest taken as written.
std::filesystem::path resolved_path(const std::filesystem::path& path);

// Whether `path` is `folder` or lies inside it, with links and ".." resolved
// (also when the file, or the folders on its way, do not exist yet), or is
// another name of a file of it: a hard link to one (same device and inode),
// or a way into the folder by another name (a bind mount).
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The system's text for an errno value, as the error texts quote it:
// "No such file or directory (os error 2)".
std::string os_error_text(int code);

// Deletes a file (or an empty folder); a failure is ignored: for temporary
// files being dropped.
void remove_quietly(const std::filesystem::path& path);

// The file test: the path's metadata can be read (links followed) and it is a
// regular file (folders, FIFOs, devices and sockets are passed over).
bool passes_file_test(const std::filesystem::path& path);

// The resource folder of an installed copy, <program folder>/../lib/tarvik
// (engine jar, Java runtime, PDFium), when it exists; nothing in a
// development build.
std::optional<std::filesystem::path> installed_resource_dir();

// Creates one folder private to the user (mode 0700, whatever the umask).
// Fails when the folder exists already, so a folder that someone else placed
// there first is never taken over. Answers the system's error text.
Status create_private_dir(const std::filesystem::path& path);

// Why a path is not a regular file, as a phrase for error texts: "does not
// exist", "is a folder", "is a FIFO (named pipe)", "is a character device",
// "is a block device", "is a socket", "is a symbolic link loop", or "cannot be
// read ({system text})". Nothing when it is a regular file (links followed).
std::optional<std::string> not_a_regular_file(const std::filesystem::path& path);

// The paths as a debug list: ["a", "b\\c"], backslashes doubled, quotes and
// control characters escaped.
std::string debug_path_list(const std::vector<std::filesystem::path>& paths);

}  // namespace tarvik

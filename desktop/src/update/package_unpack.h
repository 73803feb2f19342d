// Unpacking an update package (a gzip-compressed tar of the installed tree)
// into a new folder. Only plain folders, regular files and relative symbolic
// links that stay inside the tree are accepted; an absolute path, a ".."
// component, a link that leads out of the tree, a hard link, a device, a FIFO
// or a second entry for the same path refuses the whole package.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace tarvik::update {

// Unpacks `archive` into `destination`, which must not exist yet. On failure
// `destination` is removed again with whatever was written into it.
// Permissions: folders 0755; files keep their execute bits, are readable by
// all and writable by the owner only; set-id and sticky bits are dropped and
// the owner is the running user.
Status unpack_update_package(const std::filesystem::path& archive,
                             const std::filesystem::path& destination);

// The entry's path relative to the tree, normalised ("./" and "." components
// dropped, repeated slashes merged), or an error for an absolute path, a ".."
// component or an empty path.
Result<std::filesystem::path> safe_entry_path(std::string_view entryPath);

// Whether a symbolic link at `linkPath` (relative to the tree) with the given
// target stays inside the tree: the target is relative, its ".." components
// all come first and climb no higher than the link's own folder's depth.
bool link_stays_inside(const std::filesystem::path& linkPath, std::string_view target);

}  // namespace tarvik::update

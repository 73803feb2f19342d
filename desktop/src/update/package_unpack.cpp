/*
 * Unpacks a gzip-compressed tar with libarchive, reading through one handle and writing to disk
 * through another. Each entry's path is normalised by safe_entry_path and checked for repeats. Its
 * type is limited to folder, regular file or a symbolic link approved by link_stays_inside, its
 * mode and owner are reset, and only then is it written under the destination. Every refusal after
 * the destination exists goes through fail, which deletes the destination with whatever was
 * already written.
 */
#include "update/package_unpack.h"

#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.h"
#include "common/utf8_text.h"

namespace tarvik::update {

namespace fs = std::filesystem;

namespace {

// Pieces are split at '/' and empty ones dropped, so "a//b/" gives "a" and "b" and "/" gives none;
// "." and ".." are kept for the callers to judge.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) out.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

std::string archive_text(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

}  // namespace

Result<fs::path> safe_entry_path(std::string_view entryPath) {
    if (!entryPath.empty() && entryPath.front() == '/') {
        return err("absolute path " + quoted_text(entryPath));
    }
    fs::path out;
    for (std::string_view part : components(entryPath)) {
        if (part == ".") continue;
        if (part == "..") return err("path leading out of the tree " + quoted_text(entryPath));
        out /= std::string(part);
    }
    // A path made only of "." pieces, such as "./", names the tree itself and comes back empty; an
    // empty entry name is an error instead.
    if (out.empty() && !entryPath.empty()) return fs::path();  // the tree's own folder ("./")
    if (out.empty()) return err("empty path");
    return out;
}

bool link_stays_inside(const fs::path& linkPath, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    std::size_t depth = 0;  // folders between the tree and the link
    // depth counts the link path's components, so "a/b/link" gives 3, then 2 after subtracting the
    // link itself: at most two ".." steps, reaching the tree's top, are allowed.
    for (auto it = linkPath.begin(); it != linkPath.end(); ++it) ++depth;
    if (depth == 0) return false;
    depth -= 1;
    std::size_t climbs = 0;
    bool descended = false;
    for (std::string_view part : components(target)) {
        if (part == ".") continue;
        if (part == "..") {
            // ".." after a name could pass through another link; refuse it.
            if (descended) return false;
            ++climbs;
        } else {
            descended = true;
        }
    }
    // For the link "bin/run" (one folder deep), "../lib/x" climbs once and passes; "../../x"
    // climbs twice and is refused.
    return climbs <= depth;
}

Status unpack_update_package(const fs::path& archivePath, const fs::path& destination) {
    // Removal errors are ignored so the refusal reason is what reaches the caller.
    auto fail = [&](const std::string& why) {
        std::error_code ec;
        fs::remove_all(destination, ec);
        return err("Update package refused: " + why);
    };
    std::error_code ec;
    // create_directory returns false without an error code when the path exists, so an existing
    // destination is refused too; this return bypasses fail, leaving that path untouched.
    if (!fs::create_directory(destination, ec) || ec) {
        return err("Could not create " + path_to_string(destination) + ": " + ec.message());
    }
    ::chmod(destination.c_str(), 0755);

    std::unique_ptr<archive, int (*)(archive*)> in(archive_read_new(), archive_read_free);
    std::unique_ptr<archive, int (*)(archive*)> out(archive_write_disk_new(), archive_write_free);
    if (!in || !out) return fail("libarchive could not start");
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // Each entry's path is checked and joined to the destination below; the
    // secure flags are a second line of defence (no writing through links).
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK) {
        return fail("cannot read it as a tar.gz archive: " + archive_text(in.get()));
    }

    // Paths are compared after normalising, so "a/b" and "./a//b" count as the same entry.
    std::set<fs::path> seen;
    archive_entry* entry = nullptr;
    std::size_t entries = 0;
    while (true) {
        int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return fail("damaged archive: " + archive_text(in.get()));
        const char* rawName = archive_entry_pathname(entry);
        auto rel = safe_entry_path(rawName ? rawName : "");
        if (!rel) return fail(rel.error());
        if (rel->empty()) continue;  // "./" itself
        if (!seen.insert(*rel).second) return fail("two entries for " + quoted_text(rel->native()));

        if (archive_entry_hardlink(entry) != nullptr) {
            return fail("hard link " + quoted_text(rel->native()));
        }
        mode_t type = archive_entry_filetype(entry);
        mode_t perm = archive_entry_perm(entry);
        if (type == AE_IFDIR) {
            archive_entry_set_perm(entry, 0755);
        } else if (type == AE_IFREG) {
            // Any execute bit gives 0755 and none gives 0644, so 0700 becomes 0755 and 0600
            // becomes 0644; folders above always get 0755.
            archive_entry_set_perm(entry, (perm & 0111 ? 0755 : 0644));
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(*rel, target)) {
                return fail("link leading out of the tree " + quoted_text(rel->native()) + " -> " +
                            quoted_text(target ? target : ""));
            }
        } else {
            return fail("special file " + quoted_text(rel->native()));
        }
        // The entry is renamed to its absolute place under the destination and given the running
        // user's ids, so the writer never uses the archive's own path or owner.
        archive_entry_set_pathname(entry, (destination / *rel).c_str());
        archive_entry_set_uid(entry, ::getuid());
        archive_entry_set_gid(entry, ::getgid());

        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
            return fail("cannot write " + quoted_text(rel->native()) + ": " + archive_text(out.get()));
        }
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
                    return fail("cannot write " + quoted_text(rel->native()) + ": " +
                                archive_text(out.get()));
                }
            }
            if (r != ARCHIVE_EOF) return fail("damaged archive: " + archive_text(in.get()));
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
            return fail("cannot write " + quoted_text(rel->native()) + ": " + archive_text(out.get()));
        }
        ++entries;
    }
    // Closing the writer applies deferred folder permissions and times, so its failure also
    // refuses the package.
    if (archive_write_close(out.get()) != ARCHIVE_OK) return fail("cannot finish: " + archive_text(out.get()));
    // entries counts written entries only, so an archive holding nothing but "./" is refused as
    // empty.
    if (entries == 0) return fail("the archive is empty");
    return ok_status();
}

}  // namespace tarvik::update

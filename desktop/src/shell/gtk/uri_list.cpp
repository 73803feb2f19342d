/*
 * Turns a dropped text/uri-list into local file paths, keeping their order. It splits the text at
 * each LF and trims blanks and a trailing CR. It skips empty and comment lines. Each remaining URI
 * is converted by GLib's g_filename_from_uri, and only those naming no host or "localhost" are
 * kept. Non-file or malformed URIs are dropped without a word.
 */
#include "shell/gtk/uri_list.h"

#include <glib.h>

#include "common/paths.h"

namespace tarvik {

std::vector<std::string> uri_list_to_paths(std::string_view uriList) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < uriList.size()) {
        std::size_t end = uriList.find('\n', pos);
        if (end == std::string_view::npos) end = uriList.size();
        std::string line(uriList.substr(pos, end - pos));
        // On a last line without a newline, end equals the size, so pos goes one past it and the
        // loop stops.
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        line.erase(0, start);
        // The text cannot be empty here, because a line of blanks was skipped above.
        if (line[0] == '#') continue;
        // Only file: URIs on this machine (no host, or "localhost").
        GError* error = nullptr;
        gchar* host = nullptr;
        // A null result means the URI is not a file: URI or cannot be decoded; host is set only
        // when the URI names one.
        gchar* filename = g_filename_from_uri(line.c_str(), &host, &error);
        // The error's message is not used; freeing it only keeps it from leaking.
        if (error) g_error_free(error);
        bool local = filename && (!host || g_strcmp0(host, "localhost") == 0);
        if (local) out.push_back(path_to_string(std::filesystem::path(filename)));
        g_free(filename);
        g_free(host);
    }
    return out;
}

}  // namespace tarvik

// Files dropped on the window arrive as a text/uri-list: one URI per line,
// CRLF or LF, "#" lines are comments. Only local file: URIs become paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

std::vector<std::string> uri_list_to_paths(std::string_view uriList);

}  // namespace tarvik

/*
 * Parses semantic versions and orders them. parse_semver cuts off the build part at the first '+',
 * then the pre-release at the first '-', and needs exactly three numeric core fields.
 * compare_semver compares the three numbers, then the pre-release lists, identifier by identifier
 * through compare_identifier.
 */
#include "update/semver.h"

#include <algorithm>
#include <limits>

namespace tarvik::update {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    });
}

// A number without leading zeros that fits 64 bits.
bool read_number(std::string_view s, std::uint64_t& out) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // The check comes before multiplying: v*10+d fits only while v is at most (max-d)/10, so
        // "18446744073709551615" is read and "18446744073709551616" refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2"; the callers' checks then refuse the
// empty one.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

int compare_identifier(const std::string& a, const std::string& b) {
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // Parsed numeric identifiers have no leading zeros, so a longer one is larger and equal
        // lengths compare as text: "9" < "10".
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (an != bn) return an ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    auto invalid = [&] { return err("Not a semantic version: \"" + std::string(text) + "\""); };
    std::string_view rest = text;
    // The build part is cut first, so a hyphen inside it, as in "1.0.0+build-5", is not read as a
    // pre-release.
    if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        for (auto id : split(rest.substr(plus + 1), '.'))
            if (!identifier_chars(id)) return invalid();
        rest = rest.substr(0, plus);
    }
    SemVer v;
    if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto id : split(rest.substr(dash + 1), '.')) {
            std::uint64_t ignored = 0;
            if (!identifier_chars(id) || (all_digits(id) && !read_number(id, ignored))) return invalid();
            v.prerelease.emplace_back(id);
        }
        rest = rest.substr(0, dash);
    }
    auto core = split(rest, '.');
    if (core.size() != 3 || !read_number(core[0], v.major) || !read_number(core[1], v.minor) ||
        !read_number(core[2], v.patch)) {
        return invalid();
    }
    return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A release sorts after its pre-releases: 1.0.0-rc.1 < 1.0.0.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        if (a.prerelease.empty() == b.prerelease.empty()) return 0;
        return a.prerelease.empty() ? 1 : -1;
    }
    std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (int c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
    }
    // With a common prefix the longer list is larger: 1.0.0-alpha < 1.0.0-alpha.1.
    if (a.prerelease.size() == b.prerelease.size()) return 0;
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace tarvik::update

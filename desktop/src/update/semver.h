// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their order,
// as the updater compares a published release with the running program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tarvik::update {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
    // Build metadata is accepted and ignored: it takes no part in the order.
};

// Reads a version text strictly: three numbers without leading zeros, an
// optional pre-release of [0-9A-Za-z-] identifiers (numeric ones without
// leading zeros), an optional build part. A leading "v" is not accepted.
Result<SemVer> parse_semver(std::string_view text);

// Precedence: negative when a < b, 0 when equal, positive when a > b.
// A pre-release sorts before its release; identifiers compare numerically
// when both are numbers, else as ASCII text, numbers before text, and a
// shorter list first when one is a prefix of the other.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace tarvik::update

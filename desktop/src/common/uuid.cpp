/*
 * Fills 16 bytes from getrandom, sets the version 4 and variant bits, and writes the bytes as
 * lower-case hex, with or without the hyphens of the 8-4-4-4-12 form.
 */
#include "common/uuid.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include <sys/random.h>

namespace tarvik {
namespace {

std::array<std::uint8_t, 16> random_v4_bytes() {
    std::array<std::uint8_t, 16> b{};
    std::size_t got = 0;
    while (got < b.size()) {
        // Short reads are added up, and EINTR retries. Any other error throws.
        ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        got += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return b;
}

std::string hex(const std::array<std::uint8_t, 16>& b, bool hyphens) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give 8-4-4-4-12 digit groups, 36 characters in all.
        if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out.push_back('-');
        out.push_back(kDigits[b[i] >> 4]);
        out.push_back(kDigits[b[i] & 0x0F]);
    }
    return out;
}

}  // namespace

std::string new_uuid_v4() { return hex(random_v4_bytes(), true); }

// It sets the same bits as new_uuid_v4, so the 13th digit is always 4.
std::string random_hex32() { return hex(random_v4_bytes(), false); }

}  // namespace tarvik

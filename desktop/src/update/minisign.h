// Verification of minisign signatures with libsodium.
//
// A minisign public key is "Ed" + an 8-byte key id + a 32-byte Ed25519 key.
// A signature file has four lines: an untrusted comment, the signature
// (algorithm "Ed" = Ed25519 over the file itself, or "ED" = Ed25519 over the
// file's BLAKE2b-512 hash; then the key id and 64 signature bytes), the
// trusted comment, and a global signature over the signature bytes followed
// by the trusted comment's text. Nothing is trusted until all three checks
// (key id, file signature, global signature) have passed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarvik::update {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> globalSignature{};
};

// The updater's key setting: the Base64 text of a whole minisign public-key
// file (its "untrusted comment:" line and its key line).
Result<MinisignPublicKey> parse_minisign_public_key_setting(std::string_view setting);

// The key line of a public-key file alone (56 Base64 characters).
Result<MinisignPublicKey> parse_minisign_public_key_line(std::string_view line);

// The text of a .minisig file.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The key id as minisign prints it: upper-case hex, most significant byte
// first, without leading zeros.
std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& keyId);

// Checks the signature of a file against the key. Prehashed signatures read
// the file in chunks; the legacy form needs the whole file in memory and
// refuses a file larger than maxLegacyBytes. On success the trusted comment
// may be relied upon.
Status verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& sig,
                            const std::filesystem::path& file, std::uint64_t maxLegacyBytes);

}  // namespace tarvik::update

/*
 * Reads minisign public keys and signature files and checks a file against them with libsodium.
 * The parsers split text with text_lines, decode each payload with decode_base64 and copy
 * fixed-size fields by byte offset, checking only shape and length. verify_minisign_file does the
 * cryptographic part in a fixed order: the key id, then the signature over the file or its
 * BLAKE2b-512 hash, then the global signature over the signature and trusted comment. It stops at
 * the first mismatch.
 */
#include "update/minisign.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include <sodium.h>

#include "common/paths.h"

namespace tarvik::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Strict standard Base64 (with padding), nothing around it.
bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out) {
    // Base64 never decodes to more bytes than it has characters, so a buffer of the text's length
    // is enough; with no ignored characters and no end pointer, any space or trailing text makes
    // the decode fail.
    out.assign(text.size(), 0);
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return false;
    }
    out.resize(len);
    return true;
}

// The lines of a text file; a final line feed ends the last line, "\r\n"
// counts as one line end.
std::vector<std::string_view> text_lines(std::string_view text) {
    // "a\r\nb\n" gives "a" and "b": the final line feed adds no empty line, but a blank line
    // inside the text is kept and so changes the line counts checked below.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& keyId) {
    // minisign stores the id little-endian and prints it as a 64-bit number
    // in hex, without leading zeros.
    std::uint64_t id = 0;
    // Bytes are read from last to first, making byte 7 the most significant: bytes 01 00 00 00 00
    // 00 00 00 give id 1, printed "1". Sixteen hex digits plus the terminator fit in buf.
    for (std::size_t i = keyId.size(); i-- > 0;) id = (id << 8) | keyId[i];
    char buf[17];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(id));
    return buf;
}

Result<MinisignPublicKey> parse_minisign_public_key_line(std::string_view line) {
    std::vector<std::uint8_t> raw;
    // The 42 bytes are the two tag bytes, the key id in bytes 2 to 9 and the Ed25519 key in bytes
    // 10 to 41.
    if (!decode_base64(line, raw) || raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') {
        return err("Update public key is not a minisign Ed25519 public key");
    }
    MinisignPublicKey key;
    std::copy(raw.begin() + 2, raw.begin() + 10, key.keyId.begin());
    std::copy(raw.begin() + 10, raw.end(), key.key.begin());
    return key;
}

Result<MinisignPublicKey> parse_minisign_public_key_setting(std::string_view setting) {
    std::vector<std::uint8_t> file;
    if (setting.empty() || !decode_base64(setting, file)) {
        return err("Update public key setting is not the Base64 text of a minisign public-key file");
    }
    std::string text(file.begin(), file.end());
    auto lines = text_lines(text);
    // Exactly two lines are accepted, so anything after the key line, even a blank line, refuses
    // the setting.
    if (lines.size() != 2 || !starts_with(lines[0], kUntrusted)) {
        return err("Update public key setting is not the Base64 text of a minisign public-key file");
    }
    return parse_minisign_public_key_line(lines[1]);
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    auto lines = text_lines(text);
    if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) {
        return err("Update signature is not a minisign signature file");
    }
    std::vector<std::uint8_t> sig, global;
    // The 74 bytes are the two tag bytes, the key id in bytes 2 to 9 and the 64 signature bytes;
    // the global signature line holds the bare 64 bytes.
    if (!decode_base64(lines[1], sig) || sig.size() != 74 ||
        !decode_base64(lines[3], global) || global.size() != 64) {
        return err("Update signature is not a minisign signature file");
    }
    MinisignSignature out;
    if (sig[0] == 'E' && sig[1] == 'd') {
        out.prehashed = false;
    } else if (sig[0] == 'E' && sig[1] == 'D') {
        out.prehashed = true;
    } else {
        return err("Update signature uses an unknown minisign algorithm");
    }
    std::copy(sig.begin() + 2, sig.begin() + 10, out.keyId.begin());
    std::copy(sig.begin() + 10, sig.end(), out.signature.begin());
    // Everything after the prefix is kept, spaces included, because the global signature covers
    // this text byte for byte.
    out.trustedComment = std::string(lines[2].substr(kTrusted.size()));
    std::copy(global.begin(), global.end(), out.globalSignature.begin());
    return out;
}

Status verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& sig,
                            const fs::path& file, std::uint64_t maxLegacyBytes) {
    if (!sodium_ready()) return err("Update signature check failed: libsodium could not start");
    // The id comparison only gives a readable refusal; what proves the signature is the Ed25519
    // verification with the key below.
    if (sig.keyId != key.keyId) {
        return err("Update signature check failed: the package is signed with another key (key id " +
                   minisign_key_id_text(sig.keyId) + ", expected " + minisign_key_id_text(key.keyId) + ")");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return err("Update signature check failed: cannot read " + path_to_string(file));

    std::vector<std::uint8_t> message;
    if (sig.prehashed) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        std::vector<char> chunk(1 << 16);
        // The loop ends at end of file or on an error. The last, short chunk is still hashed since
        // gcount counts it, and bad() afterwards tells a read error from plain end of file.
        while (in) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            std::streamsize got = in.gcount();
            if (got > 0) {
                crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                                          static_cast<unsigned long long>(got));
            }
        }
        if (in.bad()) return err("Update signature check failed: cannot read " + path_to_string(file));
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&state, message.data(), message.size());
    } else {
        std::error_code ec;
        // The legacy form loads the whole file, so its size is checked before allocating; a size
        // that cannot be read is refused the same way.
        auto size = fs::file_size(file, ec);
        if (ec || size > maxLegacyBytes) {
            return err("Update signature check failed: the package is too large for a legacy signature");
        }
        message.resize(size);
        in.read(reinterpret_cast<char*>(message.data()), static_cast<std::streamsize>(size));
        if (static_cast<std::uint64_t>(in.gcount()) != size) {
            return err("Update signature check failed: cannot read " + path_to_string(file));
        }
    }
    if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0) {
        return err("Update signature check failed: the signature does not match the package");
    }
    // The global message is the 64 signature bytes followed by the comment text, without the key
    // id or algorithm tag.
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
    if (crypto_sign_verify_detached(sig.globalSignature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return err("Update signature check failed: the trusted comment's signature does not match");
    }
    return ok_status();
}

}  // namespace tarvik::update

// minisign signatures checked with libsodium against keys and signatures made
// by the minisign tool at test time.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/update_harness.h"
#include "update/minisign.h"

namespace fs = std::filesystem;
using namespace tarvik::update;
using namespace tarvik::test;
using tarvik::Status;

namespace {

// Members are initialised in declaration order, so dir exists before both key pairs are written
// into it; each test gets a fresh pair of keys.
struct Minisign : ::testing::Test {
    TempDir dir;
    SigningKey key = make_signing_key(dir.path(), "release");
    SigningKey other = make_signing_key(dir.path(), "other");
    fs::path file = dir / "package.tar.gz";

    void SetUp() override {
        // This writes 200000 bytes following i*31 % 251, far below the 1 << 20 limit verify()
        // passes, so both signature forms can be checked in memory.
        std::string body(200000, '\0');
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
        std::ofstream(file, std::ios::binary) << body;
    }

    // Parse errors and verification errors come back through the same Status, so a test can match
    // any stage's message.
    Status verify(const std::string& setting, const std::string& sigText) {
        auto k = parse_minisign_public_key_setting(setting);
        if (!k) return tarvik::err(k.error());
        auto s = parse_minisign_signature(sigText);
        if (!s) return tarvik::err(s.error());
        return verify_minisign_file(*k, *s, file, 1 << 20);
    }

    // XOR with 0x01 changes exactly one bit of the byte at `at`, whatever the byte was.
    void flip_byte(std::size_t at) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(static_cast<std::streamoff>(at));
        char c = 0;
        f.read(&c, 1);
        f.seekp(static_cast<std::streamoff>(at));
        c = static_cast<char>(c ^ 0x01);
        f.write(&c, 1);
    }
};

// Prehashed signatures are minisign's default; -l makes the legacy form, so `prehashed` must be
// the opposite of `legacy`.
TEST_F(Minisign, AcceptsBothSignatureFormsOfTheRightKey) {
    for (bool legacy : {false, true}) {
        std::string sig = sign_file(key, file, "version=1.5.0 platform=linux-x86_64", legacy);
        auto parsed = parse_minisign_signature(sig);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(parsed->prehashed, !legacy);
        EXPECT_EQ(parsed->trustedComment, "version=1.5.0 platform=linux-x86_64");
        Status s = verify(key.setting, sig);
        EXPECT_TRUE(s.ok()) << (legacy ? "legacy: " : "prehashed: ") << s.error();
    }
    // The key id in messages is the one minisign writes into the key file.
    auto parsedKey = parse_minisign_public_key_setting(key.setting);
    ASSERT_TRUE(parsedKey.ok());
    EXPECT_NE(read_file(key.publicFile).find("minisign public key " + minisign_key_id_text(parsedKey->keyId) + "\n"),
              std::string::npos);
}

// Signature and key are made with the same trusted comment, so each case below changes exactly one
// thing.
TEST_F(Minisign, RefusesATamperedFileAnotherKeyAndAnEditedTrustedComment) {
    const std::string sig = sign_file(key, file, "version=1.5.0 platform=linux-x86_64");
    const std::string legacySig = sign_file(key, file, "version=1.5.0 platform=linux-x86_64", true);

    Status otherKey = verify(other.setting, sig);
    ASSERT_FALSE(otherKey.ok());
    EXPECT_NE(otherKey.error().find("signed with another key"), std::string::npos) << otherKey.error();

    // Same key id, different key: the key id alone is not trusted.
    auto forged = parse_minisign_public_key_setting(other.setting);
    auto real = parse_minisign_public_key_setting(key.setting);
    ASSERT_TRUE(forged.ok() && real.ok());
    // The other key now carries the real key id. The id check passes, so the failure must come
    // from the signature itself.
    forged->keyId = real->keyId;
    auto parsed = parse_minisign_signature(sig);
    Status sameIdOtherKey = verify_minisign_file(*forged, *parsed, file, 1 << 20);
    ASSERT_FALSE(sameIdOtherKey.ok());
    EXPECT_NE(sameIdOtherKey.error().find("does not match the package"), std::string::npos);

    std::string editedComment = sig;
    auto at = editedComment.find("version=1.5.0");
    // This replaces the 13 characters of "version=1.5.0". The signature over the file stays valid,
    // so only the trusted-comment check can refuse it.
    editedComment.replace(at, 13, "version=9.9.9");
    Status comment = verify(key.setting, editedComment);
    ASSERT_FALSE(comment.ok());
    EXPECT_NE(comment.error().find("trusted comment"), std::string::npos) << comment.error();

    // Offset 123456 lies inside the 200000-byte file. The change happens after both signatures
    // were made, so each of them fails with the same message.
    flip_byte(123456);
    for (const std::string* s : {&sig, &legacySig}) {
        Status tampered = verify(key.setting, *s);
        ASSERT_FALSE(tampered.ok());
        EXPECT_EQ(tampered.error(), "Update signature check failed: the signature does not match the package");
    }
}

TEST_F(Minisign, RefusesMalformedKeysAndSignatures) {
    const std::string sig = sign_file(key, file, "c");
    std::string keyFile = read_file(key.publicFile);
    // These are refused: an empty setting, characters outside Base64, a truncated setting, and the
    // raw key file where its Base64 is expected.
    for (const std::string& bad : {std::string(), std::string("not base64!"), key.setting.substr(0, 100),
                                   keyFile /* the file itself, not its Base64 */}) {
        EXPECT_FALSE(parse_minisign_public_key_setting(bad).ok()) << bad;
    }
    std::string lines[4];
    {
        std::istringstream in(sig);
        // A minisign signature has four lines: the untrusted comment, the signature, the trusted
        // comment and the global signature.
        for (auto& l : lines) std::getline(in, l);
    }
    const std::string badSigs[] = {
        "",
        lines[0] + "\n" + lines[1] + "\n",                                         // no trusted part
        lines[1] + "\n" + lines[0] + "\n" + lines[2] + "\n" + lines[3] + "\n",     // lines out of order
        lines[0] + "\n" + lines[1].substr(4) + "\n" + lines[2] + "\n" + lines[3] + "\n",  // short signature
        lines[0] + "\n" + "RXQ" + lines[1].substr(3) + "\n" + lines[2] + "\n" + lines[3] + "\n",  // unknown algorithm
    };
    for (const std::string& bad : badSigs) EXPECT_FALSE(parse_minisign_signature(bad).ok()) << bad;
}

TEST_F(Minisign, LegacySignatureOfAFileAboveTheMemoryLimitIsRefused) {
    auto k = parse_minisign_public_key_setting(key.setting);
    auto s = parse_minisign_signature(sign_file(key, file, "c", true));
    ASSERT_TRUE(k.ok() && s.ok());
    // A limit of 1000 bytes is far below the 200000-byte file, and the legacy form signs the file
    // itself, so verification refuses it as too large rather than reading it.
    Status st = verify_minisign_file(*k, *s, file, 1000);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("too large"), std::string::npos);
}

}  // namespace

// The updater's settings, fixed when the program is built (CMake cache
// variables TARVIK_UPDATE_ENDPOINT, TARVIK_UPDATE_PUBKEY and, for test builds
// only, TARVIK_UPDATE_TEST_CA_BUNDLE). The program reads no other source for
// them: nothing at run time can point the updater elsewhere or make it trust
// another key or certificate authority.
#pragma once

namespace tarvik::update {

// The release manifest's HTTPS address, ending in "/download/latest.json".
extern const char* const kUpdateEndpoint;
// The Base64 text of the minisign public-key file that signs releases; empty
// when the build was configured without one (updates are then refused).
extern const char* const kUpdatePublicKey;
// A CA bundle file for test builds against a local HTTPS server; empty in
// release builds (the system's certificate store is used).
extern const char* const kUpdateTestCaBundle;

}  // namespace tarvik::update

/*
 * Binds the three updater settings to the values the build defines as macros.
 */
#include "update/update_settings.h"

namespace tarvik::update {

const char* const kUpdateEndpoint = TARVIK_UPDATE_ENDPOINT;
const char* const kUpdatePublicKey = TARVIK_UPDATE_PUBKEY;
const char* const kUpdateTestCaBundle = TARVIK_UPDATE_TEST_CA_BUNDLE;

}  // namespace tarvik::update

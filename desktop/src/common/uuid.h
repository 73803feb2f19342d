// Random identifiers from the kernel's CSPRNG (getrandom).
#pragma once

#include <string>

namespace tarvik {

// A random version 4 UUID, hyphenated, lower case
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string new_uuid_v4();

// A random version 4 UUID as 32 lower-case hexadecimal digits, no hyphens:
// for snapshot ids and file names like "artifact-<32 hex>.pdf".
std::string random_hex32();

}  // namespace tarvik

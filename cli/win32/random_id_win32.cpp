#include "cli/random_id.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>

bool NewRunId(std::string& id) {
    unsigned char bytes[16];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    char hex[33];
    for (size_t i = 0; i < sizeof bytes; ++i) snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    id.assign(hex, 32);
    return true;
}

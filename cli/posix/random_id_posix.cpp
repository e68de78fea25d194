/*
 * Makes a run id of 32 lowercase hex digits from 16 kernel random bytes.
 */
#include "cli/random_id.h"

#include <cerrno>
#include <cstdio>

#include <sys/random.h>

bool NewRunId(std::string& id) {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t read = getrandom(bytes + got, sizeof bytes - got, 0);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return false;
        got += static_cast<size_t>(read);
    }
    char hex[33];
    // Each terminating NUL is overwritten by the next pair; the last lands in hex[32].
    for (size_t i = 0; i < sizeof bytes; ++i) snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    id.assign(hex, 32);
    return true;
}

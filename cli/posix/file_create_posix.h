// Opening a log or record file on a POSIX system, creating it when it is
// missing, the one way both do it.
#pragma once

// Opens `path` with `flags` (which must hold O_NOFOLLOW: a link, also one
// that leads nowhere, is then ELOOP and never followed), creating it (mode
// 0644) when missing; `created` says whether this call made it. A file that
// someone removes again and again between the create and the open is not
// waited for: after a few rounds the path is refused (ENOENT). Returns the
// descriptor, or -1 with errno.
int OpenOrCreateFile(const char* path, int flags, bool& created);

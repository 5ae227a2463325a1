// The proxy named to the Internet handle. Portable: no platform headers.
#ifndef VARNEL_FTP_PROXY_H
#define VARNEL_FTP_PROXY_H

#include <stddef.h>

// host, followed by ":" and port only when both are non-empty; cut to
// size - 1. An empty host gives an empty proxy whatever the port.
void BuildProxyString(char* out, size_t size, const char* host, const char* port);

#endif

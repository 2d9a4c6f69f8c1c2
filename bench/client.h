/* What the benchmarks' two clients share: the floor (raw_client.c) and the
 * byte copy (byte_copy.c) reach the application as the relay does. */
#ifndef ZORVANE_BENCH_CLIENT_H
#define ZORVANE_BENCH_CLIENT_H

#include <stddef.h>

/* Prints "<program>: <what>" on standard error and exits with status 3. */
void die(const char* what);

/* Writes all n bytes at p to fd, or dies. */
void writeAll(int fd, const char* p, size_t n);

/* Appends `s` (n bytes) as a JSON string, 16 bytes at a time with SSE2;
 * `out` has room for six bytes per input byte and 18 more. Returns the
 * count written. */
size_t appendString(char* out, const char* s, size_t n);

/* Reads MUROX_CLI_USERDATA's endpoint.json, connects to its socket and sends
 * the hello frame with argv[1..argc-1]; returns the connection. */
int connectAndGreet(const char* program, int argc, char** argv);

#endif

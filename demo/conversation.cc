/*
 * Takes one client from its first line to the exit frame. The token is compared before the request
 * reaches answer(), whose result becomes the exit status.
 */
#include "conversation.h"

#include "channel.h"
#include "commands.h"
#include "hello.h"
#include "server.h"
#include "token.h"

namespace zorvane::demo {

void converse(connection& conn, std::string_view token, stopSignal& stop) {
  lineReader in(conn);
  std::span<char> read;
  if (in.readLine(read)) return;
  std::string_view line(read.data(), read.size());
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  helloFrame hello;
  error bad = decodeHello(line, hello);
  // Made before the decoding result is looked at, because the refusals below are sent through it
  // too.
  channel c(conn, in, hello, stop);
  if (bad) {
    c.err("bad hello frame: " + bad.message() + "\n");
    c.exit(2);
  } else if (!sameToken(hello.Token, token)) {
    // Nothing more: a client without the token learns nothing else.
    c.err("invalid token\n");
    c.exit(kInvalidToken);
  } else {
    c.exit(answer(c, hello.Argv));
    // Comes after the exit frame, so that the client's status is sent before the stop is
    // requested.
    if (c.stopsAfterAnswer()) requestStop();
  }
}

}  // namespace zorvane::demo

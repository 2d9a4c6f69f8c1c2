// The relay's failure reports as a run of the relay must print them; the
// reports themselves, byte for byte, are test_support's.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "relay_process.h"

namespace zorvane::e2e {

// Runs `call` with standard output a terminal and then a pipe, and expects
// exactly `r` on standard error, nothing on standard output, and its status.
inline void expectReport(invocation call, const report& r, const std::string& out = "") {
  for (outputTo to : {outputTo::terminal, outputTo::pipe}) {
    call.out = to;
    outcome got = runRelay(call);
    bool json = to == outputTo::pipe;
    EXPECT_EQ(got.err, json ? r.json : r.text) << (json ? "JSON mode" : "text mode");
    EXPECT_EQ(got.out, out) << (json ? "JSON mode" : "text mode");
    EXPECT_EQ(got.status, r.exit) << (json ? "JSON mode" : "text mode");
  }
}

}  // namespace zorvane::e2e

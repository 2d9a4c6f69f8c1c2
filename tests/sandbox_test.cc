// The relay in a real sandbox (bubblewrap): the CLI folder read-only is
// enough, the network namespace does not matter, and a sandbox that hides
// the folder or refuses the connection gets the report that says so.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "fault_peer.h"
#include "relay_process.h"
#include "reports.h"

namespace zorvane::e2e {
namespace {

constexpr char kBwrap[] = "/usr/bin/bwrap";

// connect's number on each architecture that the tests run on. Under the
// user-mode emulator the system calls that reach the kernel are its host's,
// not the relay's own: the program denies connect on both.
struct syscallOf {
  uint32_t arch, nr;
};
constexpr syscallOf kConnect[] = {{AUDIT_ARCH_X86_64, 42}, {AUDIT_ARCH_AARCH64, 203}};
#if defined(__x86_64__) || defined(__aarch64__)
constexpr bool kConnectKnown = true;
#else
constexpr bool kConnectKnown = false;
#endif

// A seccomp program that fails every connect with EPERM, as sandboxes of AI
// agents refuse sockets, and allows everything else.
std::string connectDenied() {
  std::vector<sock_filter> program;
  for (syscallOf connect : kConnect) {
    program.insert(program.end(), {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, connect.arch, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, connect.nr, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    });
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return std::string(reinterpret_cast<const char*>(program.data()), program.size() * sizeof program[0]);
}

// The sandbox of every test: everything read-only, no network, a process
// tree of its own. A sandbox that may not mount /proc (inside another one)
// cannot make it.
const std::vector<std::string> kSandbox = {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
                                           "--unshare-net", "--unshare-pid", "--die-with-parent"};

struct SandboxTest : testing::Test {
  sandbox box;
  std::unique_ptr<faultPeer> app;

  void SetUp() override {
    if (auto missing = missingTool(kBwrap, "bubblewrap")) SKIP_TEST(*missing);
    std::vector<std::string> probe = kSandbox;
    probe.push_back("true");
    if (!succeeds(kBwrap, probe)) SKIP_TEST("bubblewrap cannot make the tests' sandbox here (inside another sandbox?)");
    app = std::make_unique<faultPeer>(box.cli + "/app.sock", answer({outFrame("reached\n"), exitFrame(0)}));
    ASSERT_TRUE(app->listening());
    writeFile(box.cli + "/endpoint.json", app->endpointJSON());
  }

  // The relay run with `args` in a sandbox of its own that sees everything
  // read-only and has no network, given `options` besides.
  invocation inSandbox(std::vector<std::string> args, std::vector<std::string> options) const {
    invocation c = box.call(std::move(args));
    std::vector<std::string> wrap = kSandbox;
    wrap.insert(wrap.end(), options.begin(), options.end());
    wrap.push_back(c.program);
    c.args.insert(c.args.begin(), wrap.begin(), wrap.end());
    c.program = kBwrap;
    return c;
  }
};

TEST_F(SandboxTest, ReadOnlyCliFolderAndNoNetwork) {
  outcome r = runRelay(inSandbox({"search", "x"}, {}));
  EXPECT_EQ(r.out, "reached\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Without --no-launch the relay would start an application of its own in
// the sandbox, if it found one there.
TEST_F(SandboxTest, HiddenCliFolder) {
  expectReport(inSandbox({"search", "x", "--no-launch"}, {"--tmpfs", box.cli}), kNotRunning);
}

TEST_F(SandboxTest, ConnectDenied) {
  if (!kConnectKnown) SKIP_TEST("no seccomp program for this architecture");
  std::string filter = box.home.path() + "/connect-denied.bpf";
  writeFile(filter, connectDenied());
  // bubblewrap takes the program from a descriptor.
  invocation c = inSandbox({"search", "x"}, {"--seccomp", "3"});
  c.args.insert(c.args.begin(), {"-c", "exec 3<\"$0\" && exec \"$@\"", filter, c.program});
  c.program = "/bin/sh";
  expectReport(
      c, unreachable("not allowed to reach the app: dial unix " + box.cli + "/app.sock: Operation not permitted"));
  for (const auto& lines : app->received()) EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace zorvane::e2e

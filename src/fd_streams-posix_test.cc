#include "fd_streams-posix.h"

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <semaphore>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zorvane {
namespace {

// Both ends of a pipe, closed at the end of the test.
struct pipeFds {
  pipeFds() { EXPECT_EQ(pipe(fds), 0); }
  ~pipeFds() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  void closeWriteEnd() {
    close(fds[1]);
    fds[1] = -1;
  }
  int readEnd() const { return fds[0]; }
  int writeEnd() const { return fds[1]; }
  int fds[2] = {-1, -1};
};

void setNonBlocking(int fd) { ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0); }

// Everything up to the end, read in small pieces.
std::string readAll(byteReader& r) {
  std::string got;
  char buf[1000];
  for (;;) {
    readResult res = r.Read(buf, sizeof buf);
    got.append(buf, res.n);
    EXPECT_FALSE(res.err) << res.err.message();
    if (res.eof || res.err) return got;
  }
}

std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

TEST(FdStreamsTest, WriteLargerThanThePipeWhileItIsRead) {
  for (bool nonBlocking : {false, true}) {
    pipeFds p;
    if (nonBlocking) setNonBlocking(p.writeEnd());
    std::string data = pattern(1 << 20);
    std::string got;
    std::thread reader([&] {
      fdReader r(p.readEnd(), "pipe");
      got = readAll(r);
    });
    error err = fdWriter(p.writeEnd(), "pipe").Write(data);
    p.closeWriteEnd();
    reader.join();
    EXPECT_FALSE(err) << err.message();
    EXPECT_TRUE(got == data) << "nonBlocking " << nonBlocking << ", got " << got.size() << " bytes";
  }
}

TEST(FdStreamsTest, ReadWaitsOnANonBlockingDescriptor) {
  pipeFds p;
  setNonBlocking(p.readEnd());
  // Byte by byte, each written only after the last was read: most reads find
  // the pipe empty and must wait instead of failing.
  std::binary_semaphore taken(0);
  std::atomic<bool> stopped = false;
  std::string got;
  error err;
  std::thread reader([&] {
    fdReader r(p.readEnd(), "pipe");
    for (;;) {
      char c;
      readResult res = r.Read(&c, 1);
      got.append(&c, res.n);
      err = res.err;
      stopped = res.eof || res.err;
      taken.release();
      if (stopped) return;
    }
  });
  fdWriter w(p.writeEnd(), "pipe");
  std::string sent = pattern(200);
  for (char c : sent) {
    EXPECT_FALSE(w.Write(std::string_view(&c, 1)));
    taken.acquire();
    if (stopped) break;
  }
  p.closeWriteEnd();
  reader.join();
  EXPECT_FALSE(err) << err.message();
  EXPECT_TRUE(got == sent) << got.size() << " bytes";
}

TEST(FdStreamsTest, ReadGivesBytesThenTheEnd) {
  pipeFds p;
  ASSERT_FALSE(fdWriter(p.writeEnd(), "pipe").Write("abc"));
  p.closeWriteEnd();
  fdReader r(p.readEnd(), "pipe");
  char buf[8];
  readResult first = r.Read(buf, 0);
  EXPECT_EQ(first.n, 0u);
  EXPECT_FALSE(first.eof);
  readResult second = r.Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, second.n), "abc");
  readResult third = r.Read(buf, sizeof buf);
  EXPECT_EQ(third.n, 0u);
  EXPECT_TRUE(third.eof);
  EXPECT_FALSE(third.err);
}

TEST(FdStreamsTest, ErrorsKeepErrnoAndName) {
  int dir = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  char buf[8];
  readResult r = fdReader(dir, "/dev/stdin").Read(buf, sizeof buf);
  close(dir);
  EXPECT_FALSE(r.eof);
  EXPECT_EQ(r.err.message(), "read /dev/stdin: Is a directory");
  ASSERT_NE(r.err.as<osError>(), nullptr);
  EXPECT_EQ(r.err.as<osError>()->errnum, EISDIR);

  pipeFds p;
  error err = fdWriter(p.readEnd(), "/dev/stdout").Write("x");
  EXPECT_EQ(err.message(), "write /dev/stdout: Bad file descriptor");
  ASSERT_NE(err.as<osError>(), nullptr);
  EXPECT_EQ(err.as<osError>()->errnum, EBADF);
}

// A wait that answers at once that the descriptor is invalid (macOS's
// poll() on a terminal) or in error must not be taken for ready: the call
// would fail again, the wait answer again, and the relay spin for ever. The
// fake wait counts its calls, and after a hundred it makes the descriptor
// ready, so that a relay that spins ends with the bytes instead of hanging.
int fakeWaits = 0;
int readyAfterSpinning = -1;  // the pipe's other end
short fakeWaitAnswer = 0;

int fakeWait(int, short events) {
  if (++fakeWaits == 100) {
    if (events & POLLIN) {
      [[maybe_unused]] ssize_t n = write(readyAfterSpinning, "x", 1);
    } else {
      char buf[1 << 16];
      while (read(readyAfterSpinning, buf, sizeof buf) > 0) {}
    }
  }
  return fakeWaitAnswer;
}

TEST(FdStreamsTest, AWaitThatAnswersInvalidOrErrorIsAFailure) {
  struct {
    const char* name;
    short answer;
    int errnum;
  } cases[] = {{"invalid", POLLNVAL, EBADF}, {"in error", POLLERR, EIO}};
  for (const auto& c : cases) {
    for (bool reading : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (reading ? ", reading" : ", writing"));
      pipeFds p;
      int own = reading ? p.readEnd() : p.writeEnd();
      setNonBlocking(own);
      if (!reading)
        while (write(own, std::string(4096, 'f').data(), 4096) > 0) {}  // full
      fakeWaits = 0;
      readyAfterSpinning = reading ? p.writeEnd() : p.readEnd();
      fakeWaitAnswer = c.answer;
      char buf[8];
      error err = reading ? fdReader(own, "/dev/stdin", std::make_shared<fdReader::state>(fakeWait)).Read(buf, sizeof buf).err
                          : fdWriter(own, "/dev/stdout", std::make_shared<fdWriter::state>(fakeWait)).Write("more");
      EXPECT_EQ(fakeWaits, 1);
      ASSERT_TRUE(err);
      ASSERT_NE(err.as<osError>(), nullptr);
      EXPECT_EQ(err.as<osError>()->errnum, c.errnum) << err.message();
    }
  }
}

// The error a wait reports on a full pipe whose reader has gone is the
// broken pipe: the write, made once more, ends the process by SIGPIPE.
int readEndToClose = -1;

int closingWait(int fd, short events) {
  close(readEndToClose);
  return waitReady(fd, events);
}

TEST(FdStreamsTest, AReaderGoneWhileTheWriterWaitsEndsTheProcessBySIGPIPE) {
  EXPECT_EXIT(
      {
        pipeFds p;
        setNonBlocking(p.writeEnd());
        while (write(p.writeEnd(), std::string(4096, 'f').data(), 4096) > 0) {}
        readEndToClose = p.readEnd();
        p.fds[0] = -1;
        fdWriter(p.writeEnd(), "/dev/stdout", std::make_shared<fdWriter::state>(closingWait)).Write("lost");
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGPIPE), "");
}

TEST(FdStreamsTest, AReaderGoneEndsTheProcessBySIGPIPEWhateverItInherited) {
  struct {
    const char* name;
    void (*inherit)();
  } cases[] = {
      {"default action", [] { signal(SIGPIPE, SIG_DFL); }},
      {"ignored", [] { signal(SIGPIPE, SIG_IGN); }},
      {"blocked",
       [] {
         sigset_t set;
         sigemptyset(&set);
         sigaddset(&set, SIGPIPE);
         pthread_sigmask(SIG_BLOCK, &set, nullptr);
       }},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          c.inherit();
          pipeFds p;
          close(p.fds[0]);
          p.fds[0] = -1;
          fdWriter(p.writeEnd(), "/dev/stdout").Write("lost");
          std::exit(0);
        },
        ::testing::KilledBySignal(SIGPIPE), "")
        << c.name;
  }
}

}  // namespace
}  // namespace zorvane

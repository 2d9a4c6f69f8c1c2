// A session with the application: the conversation runs on a thread of its
// own while the supervisor, on the main thread, restarts the inactivity timer
// on every sign of activity and ends the session at the first of the
// conversation's result and the timer.
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "relay.h"
#include "stdin_pump.h"
#include "timeout.h"

namespace zorvane {

namespace {

// What the supervisor and the conversation share: the sign of activity, the
// result, each a slot of one, and whether the conversation is writing to the
// relay's own output.
struct sessionSlots {
  std::mutex mu;
  std::condition_variable cv;
  bool activity = false;
  bool writing = false;
  std::optional<sessionResult> result;

  void touch() { set(activity, true); }
  // The end of a write counts as activity: the timer starts again in full.
  void setWriting(bool now) {
    set(writing, now);
    if (!now) touch();
  }

 private:
  void set(bool& flag, bool value) {
    {
      std::lock_guard<std::mutex> lock(mu);
      flag = value;
    }
    cv.notify_one();
  }
};

// A standard stream whose writes hold the inactivity timer: while a slow
// reader (a pager, a full pipe) keeps the conversation waiting, the
// application is not the one that is silent.
class timerHoldingWriter : public byteWriter {
 public:
  timerHoldingWriter(std::shared_ptr<byteWriter> inner, std::shared_ptr<sessionSlots> slots)
      : inner_(std::move(inner)), slots_(std::move(slots)) {}

  error Write(std::string_view data) override {
    slots_->setWriting(true);
    // Also when the write throws: the supervisor must not wait for ever.
    struct done {
      sessionSlots& slots;
      ~done() { slots.setWriting(false); }
    } ending{*slots_};
    return inner_->Write(data);
  }

 private:
  std::shared_ptr<byteWriter> inner_;
  std::shared_ptr<sessionSlots> slots_;
};

// `timeout` from now, or the end of time when that lies beyond it.
std::chrono::steady_clock::time_point deadlineAfter(duration timeout) {
  auto now = std::chrono::steady_clock::now();
  auto room = std::chrono::steady_clock::time_point::max() - now;
  return timeout >= room ? std::chrono::steady_clock::time_point::max() : now + timeout;
}

// "" once `body` runs on a thread of its own that nothing waits for, else
// why it does not. A system at its limit of tasks refuses a thread for a
// moment (EAGAIN), so a few attempts are made, a short pause apart.
std::string startDetached(const std::function<void()>& body, const zorvane::clock& clock) {
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    try {
      std::thread(body).detach();
      return "";
    } catch (const std::system_error& e) {
      if (e.code() != std::errc::resource_unavailable_try_again || attempt == kAttempts) return e.what();
      clock.Sleep(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace

int64_t relay::session(std::shared_ptr<connection> conn, bool json, const helloFrame& hello) const {
  auto slots = std::make_shared<sessionSlots>();
  auto touch = [slots] { slots->touch(); };
  // Nothing waits for the conversation: after a timeout it may still be
  // blocked when the process ends. It may also outlive this object, so it
  // works on copies of everything it touches.
  relay self = *this;
  self.stdout = std::make_shared<timerHoldingWriter>(stdout, slots);
  self.stderr = std::make_shared<timerHoldingWriter>(stderr, slots);
  auto conversation = [self = std::move(self), conn, hello, slots, touch] {
    sessionResult result;
    try {
      result = self.converse(*conn, hello, touch);
    } catch (const std::bad_alloc&) {
      // An exception must not leave the thread: the process would abort.
      result = {0, self.outOfMemory()};
    }
    {
      std::lock_guard<std::mutex> lock(slots->mu);
      slots->result = std::move(result);
    }
    slots->cv.notify_one();
  };
  if (std::string why = startDetached(conversation, *clock); !why.empty()) {
    // Out of threads: nothing was sent, so the request was not made.
    conn->Close();
    return fail(json, stopped("could not start the conversation: " + why));
  }

  duration limit = timeout > duration::zero() ? timeout : kDefaultTimeout;
  std::unique_lock<std::mutex> lock(slots->mu);
  while (true) {
    bool woken = slots->cv.wait_until(lock, deadlineAfter(limit), [&] {
      return slots->activity || slots->writing || slots->result.has_value();
    });
    if (!woken) {
      lock.unlock();
      conn->Close();
      return fail(json, stopped(""));
    }
    if (slots->result) {
      sessionResult result = std::move(*slots->result);
      lock.unlock();
      conn->Close();
      return result.err ? fail(json, *result.err) : result.code;
    }
    slots->cv.wait(lock, [&] { return !slots->writing; });  // a slow reader holds the timer
    slots->activity = false;  // the timer starts again in full
  }
}

sessionResult relay::converse(connection& conn, const helloFrame& hello,
                              const std::function<void()>& touch) const {
  if (error err = conn.Write(encodeFrame(hello))) return {0, stopped("could not send the request")};
  touch();
  lineReader in(conn);
  frame f;
  while (true) {
    if (error err = readFrame(in, f))
      return {0, stopped(err.is(errUnexpectedEnd) ? "connection closed before the exit frame" : err.message())};
    touch();
    if (f.T == "out" || f.T == "err") {
      if (!f.D) return {0, stopped("malformed " + f.T + " frame: missing string d")};
      (f.T == "out" ? stdout : stderr)->Write(*f.D);
    } else if (f.T == "exit") {
      if (!f.Code) return {0, stopped("malformed exit frame: missing integer code")};
      return {*f.Code, {}};
    } else if (f.T == "stdin") {
      if (error err = sendStdin(conn, touch)) {
        if (auto* readErr = err.as<stdinReadError>()) return {0, stdinReadFailed(readErr->err.message())};
        return {0, stopped("could not send standard input")};
      }
    }
  }
}

}  // namespace zorvane

// The supervisor of a session with the application: while the conversation
// (conversation.cc) runs on a thread of its own, it keeps the inactivity timer,
// which runs out the session timeout after the last sign of activity, and
// ends the session at the first of the conversation's result and the timer.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "relay.h"
#include "timeout.h"

namespace zorvane {

namespace {

// What the supervisor and the conversation share: the result, a slot of one,
// the time of the last sign of activity, and whether the conversation is
// writing to the relay's own output. Activity and writing are only noted,
// without a lock, and wake nobody: the supervisor looks at them when the
// timer runs out, and sleeps on while the timeout has not passed since the
// last activity, or while a write goes on. A stream of frames thus costs the
// supervisor nothing. Times are the relay's clock's.
struct sessionSlots {
  explicit sessionSlots(std::shared_ptr<const zorvane::clock> clock) : clock(std::move(clock)) {}
  const std::shared_ptr<const zorvane::clock> clock;
  std::mutex mu;
  std::condition_variable cv;
  std::optional<sessionResult> result;
  std::atomic<timePoint::rep> lastActivity{now()};
  std::atomic<bool> writing{false};

  timePoint::rep now() const { return clock->Now().time_since_epoch().count(); }
  // A time that the supervisor reads late at worst, as if it had looked a
  // moment earlier: no order is needed for activity alone.
  void touch() { lastActivity.store(now(), std::memory_order_relaxed); }
  // The end of a write counts as activity, noted before the write is seen
  // to end: the timer starts again in full. Released with `writing`, so a
  // supervisor that sees the write ended also sees its end's activity and
  // never takes the time the write held for silence.
  void setWriting(bool on) {
    if (!on) touch();
    writing.store(on, std::memory_order_release);
  }
};

// A standard stream whose writes hold the inactivity timer: while a slow
// reader (a pager, a full pipe) keeps the conversation waiting, the
// application is not the one that is silent. A slow producer of standard
// input is: nothing moves either way while the pump waits for it, and the
// timeout is what ends a relay left waiting on a terminal nobody types on.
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

// `timeout` after `from`, or the end of time when that lies beyond it.
timePoint deadlineAfter(timePoint::rep from, duration timeout) {
  timePoint start{timePoint::duration(from)};
  auto room = timePoint::max() - start;
  return timeout >= room ? timePoint::max() : start + timeout;
}

// "" once `body` runs on a thread of its own that nothing waits for, else
// why it does not. A system at its limit of tasks refuses a thread for a
// moment (EAGAIN), so a few attempts are made, a short pause apart; each
// shares the one body, which a refused thread does not take along.
template <typename Body>
std::string startDetached(Body&& body, const zorvane::clock& clock) {
  auto shared = std::make_shared<std::decay_t<Body>>(std::forward<Body>(body));
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    try {
      std::thread([shared] { (*shared)(); }).detach();
      return "";
    } catch (const std::system_error& e) {
      if (e.code() != std::errc::resource_unavailable_try_again || attempt == kAttempts) return e.what();
      clock.Sleep(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace

int64_t relay::session(std::shared_ptr<connection> conn, bool json, const helloFrame& hello) const {
  auto slots = std::make_shared<sessionSlots>(clock);
  auto touch = [slots] { slots->touch(); };
  // Nothing waits for the conversation: after a timeout it may still be
  // blocked when the process ends, and it may outlive this object. So it
  // gets a relay of its own that holds only what it uses, the three streams
  // and the identity its reports name, and no function or capability, which
  // may capture an object that dies first.
  relay self;
  self.cfg = cfg;
  self.stdin = stdin;
  self.stdout = std::make_shared<outputStream>(std::make_shared<timerHoldingWriter>(stdout, slots), stdout->name());
  self.stderr = std::make_shared<outputStream>(std::make_shared<timerHoldingWriter>(stderr, slots), stderr->name());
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
  if (std::string why = startDetached(std::move(conversation), *clock); !why.empty()) {
    // Out of threads: nothing was sent. The catalogue has no report for a
    // request never made, so the reason of `stopped` says what failed.
    conn->Close();
    return fail(json, stopped("could not start the conversation: " + why));
  }

  duration limit = timeout > duration::zero() ? timeout : kDefaultTimeout;
  std::unique_lock<std::mutex> lock(slots->mu);
  timePoint::rep last = slots->lastActivity.load(std::memory_order_relaxed);
  timePoint deadline = deadlineAfter(last, limit);
  while (true) {
    if (slots->result) {
      sessionResult result = std::move(*slots->result);
      lock.unlock();
      conn->Close();
      return result.err ? fail(json, *result.err) : delivered(json, result.code);
    }
    timePoint now = clock->Now();
    if (now < deadline) {
      clock->WaitUntil(slots->cv, lock, deadline);
      continue;
    }
    if (slots->writing.load(std::memory_order_acquire)) {
      deadline = deadlineAfter(now.time_since_epoch().count(), limit);  // a slow reader holds the timer
      continue;
    }
    // Activity since then starts the timer again, in full from the last one.
    timePoint::rep latest = slots->lastActivity.load(std::memory_order_relaxed);
    if (latest == last) {
      lock.unlock();
      conn->Close();
      return fail(json, stopped(""));
    }
    last = latest;
    deadline = deadlineAfter(last, limit);
  }
}

}  // namespace zorvane

// What serving is on every system: a thread for each client, joined once it
// has finished, and every client stopped at the end.
#include "server.h"

#include "conversation.h"

namespace zorvane::demo {

void server::start(std::shared_ptr<connection> conn, const std::string& token) {
  uint64_t id = nextId_++;
  std::thread thread([this, id, conn, &token] {
    converse(*conn, token, stop_);
    conn->Close();  // the client sees the end now, not when the thread is joined
    {
      std::lock_guard<std::mutex> lock(mu_);
      finished_.push_back(id);
    }
    wakeUp(wake_);
  });
  clients_.emplace(id, client{std::move(thread), std::move(conn)});
}

// Joins the threads that have finished; true when there were any.
bool server::reap() {
  std::vector<uint64_t> done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    done.swap(finished_);
  }
  for (uint64_t id : done) clients_.extract(id).mapped().thread.join();
  return !done.empty();
}

void server::stopAll() {
  stop_.stop();
  // Closing wakes a thread blocked on its client; the connection itself
  // lives on until the thread lets go of it.
  for (auto& [id, c] : clients_) c.conn->Close();
  for (auto& [id, c] : clients_) c.thread.join();
  clients_.clear();
}

}  // namespace zorvane::demo

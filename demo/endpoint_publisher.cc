#include "endpoint_publisher.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "atomic_file.h"
#include "json_writer.h"
#include "path.h"

namespace zorvane::demo {

namespace {

expected<int> listenAt(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) return error::fromErrno(ENAMETOOLONG, "listen " + path);
  std::memcpy(sa.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return error::fromErrno(errno, "socket");
  // A socket file left by an instance that crashed; the CLI folder is ours.
  ::unlink(path.c_str());
  // The folder is private already; the socket is made so as well, before
  // anyone learns its name.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    error err = error::fromErrno(errno, "listen " + path);
    ::close(fd);
    return err;
  }
  return fd;
}

}  // namespace

expected<std::unique_ptr<endpointPublisher>> endpointPublisher::open(const std::string& cliFolder,
                                                                    const std::string& token) {
  std::string socketPath = joinPath({cliFolder, "app.sock"});
  expected<int> fd = listenAt(socketPath);
  if (!fd) return fd.err();
  std::unique_ptr<endpointPublisher> p(new endpointPublisher(*fd, socketPath, joinPath({cliFolder, "endpoint.json"})));
  std::string endpoint = jsonObject().str("pipe", socketPath).str("token", token).text() + "\n";
  if (error err = writeFileAtomic(p->endpointPath_, endpoint)) return err;
  return p;
}

endpointPublisher::~endpointPublisher() {
  ::unlink(endpointPath_.c_str());
  ::close(fd_);
  ::unlink(socketPath_.c_str());
}

}  // namespace zorvane::demo

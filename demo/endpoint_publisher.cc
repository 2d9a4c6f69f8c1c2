/*
 * Ties endpoint.json to the life of an object: open() writes the address and token as one line of
 * JSON, and the destructor removes the file.
 */
#include "endpoint_publisher.h"

#include "atomic_file.h"
#include "json_writer.h"
#include "path.h"

namespace zorvane::demo {

expected<std::unique_ptr<endpointPublisher>> endpointPublisher::open(const std::string& cliFolder,
                                                                    const std::string& address,
                                                                    const std::string& token) {
  // Exists before the write, so a failed write runs the destructor too and the path is cleared.
  std::unique_ptr<endpointPublisher> p(new endpointPublisher(joinPath({cliFolder, "endpoint.json"})));
  std::string endpoint = jsonObject().str("pipe", address).str("token", token).text() + "\n";
  if (error err = writeFileAtomic(p->path_, endpoint)) return err;
  return p;
}

endpointPublisher::~endpointPublisher() { removeFile(path_); }

}  // namespace zorvane::demo

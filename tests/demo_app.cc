/*
 * Starts the application with the sandbox's data and home folders passed in its environment.
 */
#include "demo_app.h"

namespace zorvane::e2e {

demoApp::demoApp(const sandbox& box)
    : childProcess({ZORVANE_APP, "--cli-launch", "--idle-exit=600"},
                   {"MUROX_CLI_USERDATA=" + box.data.path(), "HOME=" + box.home.path(), "PATH=/usr/bin:/bin"}) {}

}  // namespace zorvane::e2e

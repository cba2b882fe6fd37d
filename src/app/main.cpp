#include <string>
#include <vector>

#include "qorvel/commands/system.h"
#include "qorvel/framework/qt/framework.h"
#include "qorvel/platform/desktop.h"
#include "shell.h"

int main(int argc, char** argv) {
    // Before the first window: the taskbar and toasts go under this id.
    (void)qorvel::platform::set_app_user_model_id();
    qorvel::fw::set_process_args(argc, argv);
    qorvel::commands::set_launch_args(std::vector<std::string>(argv, argv + argc));
    qorvel::shell::run();
}

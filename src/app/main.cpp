#include <string>
#include <vector>

#include "qorvel/commands/system.h"
#include "qorvel/framework/qt/framework.h"
#include "shell.h"

int main(int argc, char** argv) {
    qorvel::fw::set_process_args(argc, argv);
    qorvel::commands::set_launch_args(std::vector<std::string>(argv, argv + argc));
    qorvel::shell::run();
}

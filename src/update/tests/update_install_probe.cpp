// Calls install_update once and prints its reply as one JSON line:
//   update_install_probe <url> <sha256|-> [<trusted origin>]
// With a trusted origin the default system is used with that origin list.
// After a success reply it waits; the installer's exit timer must end it (its
// quit here ends the process with code 0).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "qorvel/core/json.h"
#include "qorvel/update/installer.h"
#include "qorvel/update/update_steps.h"

int main(int argc, char** argv) {
    using namespace qorvel::update;
    if (argc < 3) {
        std::fprintf(stderr, "usage: update_install_probe <url> <sha256|-> [<trusted origin>]\n");
        return 2;
    }
    const std::string url = argv[1];
    const std::optional<std::string> sha =
        std::strcmp(argv[2], "-") == 0 ? std::nullopt : std::optional<std::string>(argv[2]);
    const auto now_ns = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // When the call began and when it replied, on the clock the test reads too.
    const auto quit = [] {
        std::fflush(stdout);
        std::_Exit(0);
    };
    const auto started = now_ns();
    qorvel::Status s;
    if (argc >= 4) {
        InstallerSystem sys = default_system(quit);
        sys.trusted_origins = {argv[3]};
        s = install_update_with(sys, url, sha);
    } else {
        s = install_update(url, sha, quit);
    }
    qorvel::Json reply = s ? qorvel::Json{{"ok", true}} : qorvel::Json{{"ok", false}, {"error", s.error()}};
    reply["monotonicNs"] = now_ns();
    reply["startedNs"] = started;
    std::printf("%s\n", reply.dump().c_str());
    std::fflush(stdout);
    if (!s) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(10));
    return 3;  // the exit timer never fired
}

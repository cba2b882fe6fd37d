// The bounded connection to the X server, against sockets that stand in for one.
#include "x11_connect.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

using namespace qorvel::platform;
using namespace std::chrono_literals;

namespace {

// Listens on the abstract socket xcb tries first for display `:n`, and never
// accepts: the connection is made, the setup is never answered.
class SilentServer {
public:
    SilentServer() {
        for (int n = 7300; n < 7400 && fd_ < 0; ++n) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(addr.sun_path + 1, name.data(), name.size());
            const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(fd, 8) == 0) {
                fd_ = fd;
                display_ = "unix:" + std::to_string(n);
            } else {
                close(fd);
            }
        }
    }
    ~SilentServer() {
        if (fd_ >= 0) close(fd_);
    }
    const std::string& display() const { return display_; }

private:
    int fd_ = -1;
    std::string display_;
};

TEST(X11Connect, FailsWithAReasonInsteadOfWaiting) {
    SilentServer silent;
    ASSERT_FALSE(silent.display().empty()) << "no free abstract socket for a stand-in display";
    const std::string absent = "unix:" + std::to_string(7400 + getpid() % 500);  // nobody listens there
    struct Case {
        std::string display;
        std::string error;
    } cases[] = {
        {silent.display(), "the X server did not answer within 300 ms"},
        {absent, kXNoServer},
    };
    for (const auto& c : cases) {
        auto x = connect_x11(c.display.c_str(), 300ms);
        ASSERT_FALSE(x) << c.display;
        EXPECT_EQ(x.error(), c.error) << c.display;
    }
}

}  // namespace

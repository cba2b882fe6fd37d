#pragma once
// The session store's operations on a worker thread, one at a time in the
// order they were asked: the UI thread never waits for the key store (an
// unlock prompt nobody answers, a service that does not reply), and a
// sign-out asked while a save still waits is never overtaken by that save.
// Each answer goes through `post`, which runs it on the asking thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qorvel/core/result.h"
#include "qorvel/core/serial_queue.h"
#include "qorvel/session/vault.h"

namespace qorvel::session {

// The answer of an operation asked after finish().
inline constexpr char kQueueClosed[] = "the program is closing";

class SessionQueue {
public:
    using Post = std::function<void(std::function<void()>)>;

    SessionQueue(std::shared_ptr<SessionVault> vault, Post post);

    void save(std::string payload, std::function<void(Status)> done);
    void load(std::function<void(Result<std::optional<std::string>>)> done);
    void clear(std::function<void(Status)> done);

    // Takes no more operations and waits up to `limit` for those asked (a
    // save asked before quitting is written). False when one is still
    // waiting for the key store; it is then left to the process's end.
    bool finish(std::chrono::milliseconds limit) { return queue_.close(limit); }

private:
    template <typename T, typename Op>
    void run(Op op, std::function<void(T)> done);

    std::shared_ptr<SessionVault> vault_;
    Post post_;
    SerialQueue queue_;
};

}  // namespace qorvel::session

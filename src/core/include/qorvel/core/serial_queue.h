#pragma once
// Jobs run one at a time, in the order they were pushed, on a thread of the
// queue's own: for calls into OS services that may wait on something outside
// the program (a keyring prompt, a D-Bus service that does not answer), kept
// off the UI thread and never overtaking one another.
#include <chrono>
#include <functional>
#include <memory>

namespace qorvel {

class SerialQueue {
public:
    SerialQueue();
    // Waits for the queued jobs, unless close() gave up on them.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Runs job after every job pushed before it. False (and job dropped)
    // once the queue is closed.
    bool push(std::function<void()> job);

    // Stops taking jobs and waits up to `limit` for the queued ones. True when
    // all of them ran; false lets the worker go on alone, so jobs that may be
    // stuck must hold what they use by value.
    bool close(std::chrono::milliseconds limit);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qorvel

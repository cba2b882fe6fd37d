#include "qorvel/core/serial_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qorvel {

struct SerialQueue::State {
    std::mutex m;
    std::condition_variable wake;  // a job arrived, or the queue closed
    std::condition_variable idle;  // the worker ended
    std::deque<std::function<void()>> jobs;
    bool closed = false;
    bool ended = false;
    std::thread worker;
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {
    // The worker holds the state too, so a worker let go by close() outlives
    // the queue safely.
    state_->worker = std::thread([s = state_] {
        std::unique_lock lock(s->m);
        for (;;) {
            s->wake.wait(lock, [&] { return s->closed || !s->jobs.empty(); });
            if (s->jobs.empty()) break;
            auto job = std::move(s->jobs.front());
            s->jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // whatever it captured goes before the next job
            lock.lock();
        }
        s->ended = true;
        s->idle.notify_all();
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->m);
        state_->closed = true;
    }
    state_->wake.notify_all();
    if (state_->worker.joinable()) state_->worker.join();
}

bool SerialQueue::push(std::function<void()> job) {
    {
        std::lock_guard lock(state_->m);
        if (state_->closed) return false;
        state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
    return true;
}

bool SerialQueue::close(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->m);
    state_->closed = true;
    state_->wake.notify_all();
    const bool ended = state_->idle.wait_for(lock, limit, [&] { return state_->ended; });
    lock.unlock();
    if (!state_->worker.joinable()) return ended;
    if (ended)
        state_->worker.join();
    else
        state_->worker.detach();
    return ended;
}

}  // namespace qorvel

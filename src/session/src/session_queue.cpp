/*
 * Implements SessionQueue by wrapping each save, load or clear in a job that runs the matching
 * SessionVault call on the SerialQueue's worker. The job hands the result back through post. Each
 * job captures its own copies of the vault pointer and the post function, so a job still running
 * after the queue is destroyed keeps both alive. A job the queue refuses after finish() gets its
 * answer at once, on the calling thread.
 */
#include "qorvel/session/session_queue.h"

namespace qorvel::session {

SessionQueue::SessionQueue(std::shared_ptr<SessionVault> vault, Post post)
    : vault_(std::move(vault)), post_(std::move(post)) {}

template <typename T, typename Op>
void SessionQueue::run(Op op, std::function<void(T)> done) {
    // The job holds what it needs by value: a job left running at the end
    // outlives this object.
    auto job = [vault = vault_, post = post_, op = std::move(op), done]() mutable {
        // Holding the answer in a shared_ptr keeps the posted closure copyable whatever T is, as
        // std::function requires.
        auto answer = std::make_shared<T>(op(*vault));
        post([done = std::move(done), answer] { done(std::move(*answer)); });
    };
    // push fails once finish() has closed the queue. The job is then dropped, and done runs right
    // away with kQueueClosed instead of going through post.
    if (!queue_.push(std::move(job))) done(T(err(kQueueClosed)));
}

void SessionQueue::save(std::string payload, std::function<void(Status)> done) {
    // The payload is moved into the operation, so the text lives in the job until the worker saves
    // it.
    run<Status>([payload = std::move(payload)](SessionVault& v) { return v.save(payload); }, std::move(done));
}

void SessionQueue::load(std::function<void(Result<std::optional<std::string>>)> done) {
    run<Result<std::optional<std::string>>>([](SessionVault& v) { return v.load(); }, std::move(done));
}

void SessionQueue::clear(std::function<void(Status)> done) {
    run<Status>([](SessionVault& v) { return v.clear(); }, std::move(done));
}

}  // namespace qorvel::session

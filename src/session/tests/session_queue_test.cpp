/*
 * Tests SessionQueue against a real SessionVault in a temporary folder. HeldProtector blocks each
 * protect until the test releases it. Mailbox stands in for the asking thread's event loop, and
 * answers run only when the test calls run, so answers_ records the order they reached that
 * thread. The cases cover ordering behind a held save, errors reaching the asker, finish writing
 * what was asked before refusing more, and finish giving up on a key store that never answers.
 */
#include "qorvel/session/session_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

#include "qorvel/testing/support.h"
#include "qorvel/text/base64.h"

namespace fs = std::filesystem;
using namespace qorvel;
using namespace qorvel::session;

namespace {

// A key store that holds every protect until the test lets it go, as a
// keyring waiting for its unlock prompt does.
class HeldProtector : public Protector {
public:
    // Counts the entry and wakes wait_entered before blocking, so the test knows the worker is
    // inside the key store. Once released, the gate stays open for every later call.
    Result<std::string> protect(std::string_view bytes) override {
        std::unique_lock lock(m_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        // The error is read only after release, so a case must set it before calling release.
        if (error) return err(*error);
        return "\xFF" + std::string(bytes);
    }
    Result<std::string> unprotect(std::string_view blob) override {
        // A blob without the leading 0xFF fails, which makes load fall back to reading the decoded
        // bytes as plain text.
        if (blob.empty() || blob[0] != '\xFF') return err("The data is invalid.");
        return std::string(blob.substr(1));
    }
    // A failed ASSERT here returns only from this helper; the test body then keeps going.
    void wait_entered(int n) {
        std::unique_lock lock(m_);
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20), [&] { return entered_ >= n; }));
    }
    void release() {
        std::lock_guard lock(m_);
        open_ = true;
        changed_.notify_all();
    }
    std::optional<std::string> error;

private:
    std::mutex m_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// The asking thread's event loop: answers posted from the worker wait here
// until the test runs them.
class Mailbox {
public:
    // Called on the worker thread; the lock and the notify let run, waiting on the test thread,
    // see the new answer.
    void post(std::function<void()> fn) {
        std::lock_guard lock(m_);
        posted_.push_back(std::move(fn));
        arrived_.notify_all();
    }
    std::size_t waiting() {
        std::lock_guard lock(m_);
        return posted_.size();
    }
    // Runs the first n answers, in the order they were posted.
    void run(std::size_t n) {
        // Answers are moved out under the lock and run after it is released, so running them never
        // holds the lock a worker needs in order to post.
        std::deque<std::function<void()>> ready;
        {
            std::unique_lock lock(m_);
            ASSERT_TRUE(arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return posted_.size() >= n; }));
            for (std::size_t i = 0; i < n; ++i) {
                ready.push_back(std::move(posted_.front()));
                posted_.pop_front();
            }
        }
        for (auto& fn : ready) fn();
    }

private:
    std::mutex m_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> posted_;
};

// For example, a failed Status reading "unknown path" becomes "error: unknown path", and a load
// that finds nothing becomes "no session".
std::string text(const Status& s) { return s ? "ok" : "error: " + s.error(); }
std::string text(const Result<std::optional<std::string>>& r) {
    if (!r) return "error: " + r.error();
    return r->has_value() ? "session " + **r : "no session";
}

class SessionQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<SessionVault> vault(Protector& p, bool known_folder = true) {
        return std::make_shared<SessionVault>(
            [this, known_folder]() -> std::optional<fs::path> {
                if (!known_folder) return std::nullopt;
                return folder_;
            },
            p);
    }
    SessionQueue::Post post() {
        // Captures the shared mailbox by value, so a worker that outlives its queue still posts
        // into a live mailbox.
        return [box = mailbox_](std::function<void()> fn) { box->post(std::move(fn)); };
    }
    // Records each answer, so the order they reached the asking thread shows.
    std::function<void(Status)> note(std::string what) {
        // answers_ is changed only on the test thread, either from mailbox run or from the
        // immediate answer to a refused job.
        return [this, what](Status s) { answers_.push_back(what + " " + text(s)); };
    }
    std::function<void(Result<std::optional<std::string>>)> note_load() {
        return [this](Result<std::optional<std::string>> r) { answers_.push_back("load " + text(r)); };
    }

    qorvel::testing::TempDir tmp_{"session-queue-test"};
    fs::path folder_ = tmp_.path() / "data";
    fs::path file_ = folder_ / kVaultFileName;
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    std::vector<std::string> answers_;
};

TEST_F(SessionQueueTest, SignOutAskedWhileSaveWaitsForKeyStoreIsNotOvertaken) {
    HeldProtector keyring;
    SessionQueue queue(vault(keyring), post());
    queue.save("signed in", note("save"));
    // Waiting until the worker is inside protect makes sure clear and load are queued while the
    // save is still pending.
    keyring.wait_entered(1);
    queue.clear(note("clear"));
    queue.load(note_load());
    // Nothing answers while the key store holds the save; the asking thread
    // is free meanwhile.
    EXPECT_EQ(mailbox_->waiting(), 0u);
    // The held save has not written anything yet, so no file exists.
    EXPECT_FALSE(fs::exists(file_));

    keyring.release();
    mailbox_->run(3);
    EXPECT_EQ(answers_, (std::vector<std::string>{"save ok", "clear ok", "load no session"}));
    EXPECT_FALSE(fs::exists(file_));
}

// The gate opens first, so each protect passes at once, and the load, queued last, sees "second".
TEST_F(SessionQueueTest, SaveThenLoadSeesTheSave) {
    HeldProtector keyring;
    keyring.release();
    SessionQueue queue(vault(keyring), post());
    queue.save("first", note("save"));
    queue.save("second", note("save"));
    queue.load(note_load());
    mailbox_->run(3);
    EXPECT_EQ(answers_, (std::vector<std::string>{"save ok", "save ok", "load session second"}));
}

// In the damaged-file case, the save fails with "refused", so the prewritten file stays. Strict
// Base64 then rejects "c2Vjcm-0": '-' is symbol 45, at offset 6.
TEST_F(SessionQueueTest, ErrorsReachTheAskingThread) {
    struct Case {
        const char* name;
        std::optional<std::string> keyring_error;
        bool known_folder;
        std::string file;  // written first when not empty
        std::vector<std::string> answers;
    } cases[] = {
        {"key store refuses",
         "the keyring did not answer within 3 s",
         true,
         "",
         {"save error: the keyring did not answer within 3 s", "load no session"}},
        {"no data folder", std::nullopt, false, "", {"save error: unknown path", "load error: unknown path"}},
        {"damaged file",
         "refused",
         true,
         "c2Vjcm-0",
         {"save error: refused", "load error: Invalid symbol 45, offset 6."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a removed folder, so no file from an earlier case remains.
        fs::remove_all(folder_);
        if (!c.file.empty()) {
            fs::create_directories(folder_);
            std::ofstream(file_, std::ios::binary) << c.file;
        }
        answers_.clear();
        HeldProtector keyring;
        keyring.error = c.keyring_error;
        keyring.release();
        SessionQueue queue(vault(keyring, c.known_folder), post());
        queue.save("payload", note("save"));
        queue.load(note_load());
        mailbox_->run(2);
        EXPECT_EQ(answers_, c.answers);
    }
}

TEST_F(SessionQueueTest, FinishWritesWhatWasAskedThenRefusesMore) {
    HeldProtector keyring;
    SessionQueue queue(vault(keyring), post());
    queue.save("asked before quitting", note("save"));
    keyring.wait_entered(1);
    keyring.release();
    // The save has already passed the key store, so finish returns true once the file is written.
    // The file holds the Base64 of 0xFF followed by the text.
    EXPECT_TRUE(queue.finish(std::chrono::seconds(20)));
    EXPECT_EQ(base64::encode("\xFF"
                             "asked before quitting"),
              [&] {
                  std::ifstream in(file_, std::ios::binary);
                  return std::string(std::istreambuf_iterator<char>(in), {});
              }());
    // Answered at once, on the asking thread, with the reason.
    queue.clear(note("clear"));
    queue.load(note_load());
    EXPECT_EQ(answers_,
              (std::vector<std::string>{"clear error: the program is closing", "load error: the program is closing"}));
    // The save's answer was posted before finish but runs only now, after the two refusals were
    // recorded.
    mailbox_->run(1);
    EXPECT_EQ(answers_.back(), "save ok");
    EXPECT_TRUE(fs::exists(file_));
}

TEST_F(SessionQueueTest, FinishGivesUpOnAKeyStoreThatNeverAnswers) {
    // Held in a shared_ptr so the protector outlives the queue while the orphaned worker is still
    // blocked inside it.
    auto keyring = std::make_shared<HeldProtector>();
    {
        SessionQueue queue(vault(*keyring), post());
        queue.save("held", note("save"));
        keyring->wait_entered(1);
        // With a zero limit, finish returns false at once while the save is still held.
        EXPECT_FALSE(queue.finish(std::chrono::milliseconds(0)));
    }  // the queue is gone; its worker still waits in the key store
    // After release, the orphaned job still writes the file and posts its answer, using the vault
    // and post copies it captured.
    keyring->release();
    mailbox_->run(1);
    EXPECT_EQ(answers_, std::vector<std::string>{"save ok"});
}

}  // namespace

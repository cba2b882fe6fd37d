/*
 * Checks SessionVault against a fake Protector and a throwaway folder: the file holds base64 of
 * the protected bytes, or of plain text, and load answers an optional session or an error text.
 * Each test builds a new vault over the same folder_ through vault(), so only the files on disk
 * carry over between calls. The tests cover whitespace around the base64, exact error texts,
 * replacement through temporary files, removal of stale temporaries, and the ended mark clear
 * leaves when the file cannot go.
 */
#include "qorvel/session/vault.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "qorvel/testing/support.h"
#include "qorvel/text/base64.h"

namespace fs = std::filesystem;
using namespace qorvel;
using namespace qorvel::session;
using qorvel::testing::list_names;

namespace {

// Blobs are "\xFF" + owner + bytes; only the same owner opens them.
class FakeProtector : public Protector {
public:
    // A second owner character stands for another account, whose blobs this protector refuses.
    explicit FakeProtector(char owner = 'A') : owner_(owner) {}
    Result<std::string> protect(std::string_view bytes) override {
        if (protect_error) return err(*protect_error);
        return std::string("\xFF") + owner_ + std::string(bytes);
    }
    Result<std::string> unprotect(std::string_view blob) override {
        if (unprotect_error) return err(*unprotect_error);
        // Anything shorter than the two-byte prefix, or with another owner, fails with the text
        // the load table expects for foreign or unprotected data.
        if (blob.size() < 2 || blob[0] != '\xFF' || blob[1] != owner_) return err("The data is invalid.");
        return std::string(blob.substr(2));
    }
    std::optional<std::string> protect_error;
    // Once set, every call fails with this text, before the blob is looked at.
    std::optional<std::string> unprotect_error;  // the key store cannot open anything

private:
    char owner_;
};

// Read in binary, so line endings and bytes are compared exactly as the vault wrote them.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so it is flushed and closed at the end of this statement, before any
// check reads the file.
void spit(const fs::path& p, std::string_view content) { std::ofstream(p, std::ios::binary) << content; }

class VaultTest : public ::testing::Test {
protected:
    // folder_ sits two levels below the temporary root and is not created here, so tests can see
    // what load and save create.
    void SetUp() override {
        root_ = tmp_.path();
        folder_ = root_ / "data" / "com.qorvel.desktop";
        file_ = folder_ / "session.vault";
    }
    void TearDown() override {
        std::error_code ec;
        // Gives the owner full rights back first, because a test leaves the folder read-only and
        // removal would fail; the error_code keeps TearDown from throwing.
        fs::permissions(folder_, fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    SessionVault vault(Protector& p) {
        // The vault keeps a reference to p, so the protector must outlive the returned vault; each
        // call looks the folder up afresh through the lambda.
        return SessionVault([this] { return std::optional(folder_); }, p);
    }
    void write_vault(std::string_view content) {
        fs::create_directories(folder_);
        spit(file_, content);
    }
    std::vector<fs::path> folder_entries() {
        std::vector<fs::path> v;
        for (auto& e : fs::directory_iterator(folder_)) v.push_back(e.path().filename());
        return v;
    }

    qorvel::testing::TempDir tmp_{"vault-test"};
    fs::path root_, folder_, file_;
    FakeProtector protector_;
};

TEST_F(VaultTest, SaveThenLoadGivesBackPayloadAndWritesProtectedForm) {
    const std::string payload = R"({"accessToken":"tok","user":{"name":"ليلى 🎧"}})";
    ASSERT_TRUE(vault(protector_).save(payload));
    const std::string content = slurp(file_);
    EXPECT_EQ(content, base64::encode("\xFF"
                                      "A" +
                                      payload));
    // Base64 of payload plus the two prefix bytes: for a 10-byte payload, 12 bytes give 4 * ((10 +
    // 4) / 3) = 16 characters, so no newline or padding is added.
    EXPECT_EQ(content.size(), 4 * ((payload.size() + 2 + 2) / 3));
    if (qorvel::testing::system_facts().file_modes) {
        EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    auto loaded = vault(protector_).load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->value(), payload);
    // Only the vault itself is left, so the save's temporary was renamed or removed.
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{"session.vault"});
}

TEST_F(VaultTest, LoadWithoutFileIsNullAndCreatesFolder) {
    auto loaded = vault(protector_).load();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->has_value());
    // A load with no file still creates the folder and answers an empty optional rather than an
    // error.
    EXPECT_TRUE(fs::is_directory(folder_));
}

TEST_F(VaultTest, PlainFormLoadsAndNextSaveProtects) {
    // Base64 without the protector's prefix is the plain form: it loads as text, and the next save
    // writes it protected.
    write_vault(base64::encode("plain session"));
    auto loaded = vault(protector_).load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->value(), "plain session");
    ASSERT_TRUE(vault(protector_).save("plain session"));
    EXPECT_EQ(slurp(file_), base64::encode("\xFF"
                                           "Aplain session"));
}

TEST_F(VaultTest, LoadTable) {
    const std::string good = base64::encode(
        "\xFF"
        "Asecret");
    struct Case {
        std::string file;
        bool ok;
        std::string text;  // session text or error text
    } cases[] = {
        {good + "\n", true, "secret"},
        {"\r\n  " + good + " \r\n", true, "secret"},
        {"\u00A0" + good + "\u3000", true, "secret"},
        {"", true, ""},
        {" \n\t ", true, ""},
        {good.substr(0, 4) + "\n" + good.substr(4), false, "Invalid symbol 10, offset 4."},
        {"c2VjcmV0", true, "secret"},                 // plain form
        {"c2VjcmV", false, "Invalid input length."},  // padding left off
        {"c2Vjcm-0", false, "Invalid symbol 45, offset 6."},
        {"ab\xFF\xFE", false, "stream did not contain valid UTF-8"},
        // Neither opens nor is text: the protector says why it did not open.
        {base64::encode("ok\xC3\x28"), false, "The data is invalid."},
        // Protected for another account.
        {base64::encode("\xFF"
                        "Bsecret"),
         false, "The data is invalid."},
        // Opened, but what it held is not text.
        {base64::encode("\xFF"
                        "Aok\xC3\x28"),
         false, "invalid utf-8 sequence of 1 bytes from index 2"},
    };
    // Each case rewrites the same file and opens a fresh vault, so no case depends on the one
    // before.
    for (const auto& c : cases) {
        write_vault(c.file);
        auto r = vault(protector_).load();
        ASSERT_EQ(r.ok(), c.ok) << c.file << (r ? "" : r.error());
        if (c.ok) {
            ASSERT_TRUE(r->has_value());
            EXPECT_EQ(r->value(), c.text) << c.file;
        } else {
            EXPECT_EQ(r.error(), c.text) << c.file;
        }
    }
}

TEST_F(VaultTest, KeyStoreThatCannotOpenGivesItsReason) {
    ASSERT_TRUE(vault(protector_).save("secret"));
    const std::string file = slurp(file_);
    // Set after the save, so the protected file already on disk can no longer be opened.
    protector_.unprotect_error = "the keyring did not answer within 120 s";
    struct Case {
        std::string file;
        bool ok;
        std::string text;  // session text or error text
    } cases[] = {
        {file, false, "the keyring did not answer within 120 s"},
        {base64::encode("plain session"), true, "plain session"},  // needs no key
    };
    for (const auto& c : cases) {
        write_vault(c.file);
        auto r = vault(protector_).load();
        ASSERT_EQ(r.ok(), c.ok) << c.file << (r ? "" : r.error());
        EXPECT_EQ(c.ok ? r->value() : r.error(), c.text) << c.file;
    }
}

TEST_F(VaultTest, UnreadableFileIsAnError) {
    // A directory at the file's path exists but its content cannot be read; the expected text
    // comes from the platform facts.
    fs::create_directories(file_);  // metadata reads, content does not
    auto r = vault(protector_).load();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), qorvel::testing::system_facts().folder_read_error);
}

TEST_F(VaultTest, UnknownOrUncreatableFolderFailsEveryCommand) {
    // A provider with no path fails with "unknown path"; a regular file where a parent folder must
    // be fails with "Not a directory", for save, load and clear alike.
    SessionVault unknown([] { return std::optional<fs::path>{}; }, protector_);
    fs::create_directories(root_);
    spit(root_ / "blocker", "x");
    SessionVault blocked([this] { return std::optional(root_ / "blocker" / "com.qorvel.desktop"); }, protector_);
    for (auto* v : {&unknown, &blocked}) {
        const std::string want = v == &unknown ? "unknown path" : "Not a directory";
        auto s = v->save("x");
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error(), want);
        auto l = v->load();
        ASSERT_FALSE(l);
        EXPECT_EQ(l.error(), want);
        auto c = v->clear();
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error(), want);
    }
}

TEST_F(VaultTest, ProtectFailureLeavesFileUntouched) {
    write_vault("b2xk");
    protector_.protect_error = "Cannot autolaunch D-Bus without X11 $DISPLAY";
    // The protect step fails before anything is written, so the old file content stays byte for
    // byte.
    auto s = vault(protector_).save("new");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Cannot autolaunch D-Bus without X11 $DISPLAY");
    EXPECT_EQ(slurp(file_), "b2xk");
}

TEST_F(VaultTest, SaveReplacesLongerContentWhole) {
    // The old content is far longer than the new encoding; the exact comparison shows nothing of
    // it remains.
    write_vault(std::string(5000, 'Q') + "==");
    ASSERT_TRUE(vault(protector_).save("short"));
    EXPECT_EQ(slurp(file_), base64::encode("\xFF"
                                           "Ashort"));
}

TEST_F(VaultTest, FailedWriteKeepsOldContentAndLeavesNoTemporary) {
    // A non-empty directory at the file's path makes the final rename fail; the listing afterwards
    // shows the temporary was removed too.
    fs::create_directories(file_ / "occupied");  // rename onto it fails
    auto s = vault(protector_).save("new");
    ASSERT_FALSE(s);
    EXPECT_FALSE(s.error().empty());
    EXPECT_TRUE(fs::is_directory(file_ / "occupied"));
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{"session.vault"});

    // Skipped where file modes do not apply or the test runs as root, since either would let the
    // write through.
    if (qorvel::testing::system_facts().file_modes && !qorvel::testing::runs_as_root()) {  // root ignores them
        fs::remove_all(file_);
        write_vault("b2xk");
        // Read and search only: no temporary can be created, so the save fails with the system's
        // text and the old file stays.
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        auto denied = vault(protector_).save("new");
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error(), "Permission denied");
        EXPECT_EQ(slurp(file_), "b2xk");
    }
}

TEST_F(VaultTest, SaveRemovesTemporaryLeftByAKilledSave) {
    write_vault("b2xk");
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    struct Entry {
        const char* name;
        bool stale;
        bool kept;
    } entries[] = {
        {".session.vault.k3j9x0a1b2c3.tmp", true, false},  // a killed save's leftover
        {".session.vault.zzzzzzzzzzzz.tmp", false, true},  // another instance is saving right now
        {".session.vault.tmp", true, true},                // not one of ours
        {"notes.tmp", true, true},
        {".other.vault.aaaaaaaaaaaa.tmp", true, true},
    };
    for (const auto& e : entries) {
        spit(folder_ / e.name, "partial");
        // Five minutes back marks the entry as stale.
        if (e.stale) fs::last_write_time(folder_ / e.name, old);
    }
    ASSERT_TRUE(vault(protector_).save("new"));
    EXPECT_EQ(slurp(file_), base64::encode("\xFF"
                                           "Anew"));
    for (const auto& e : entries) EXPECT_EQ(fs::exists(folder_ / e.name), e.kept) << e.name;
}

TEST_F(VaultTest, ClearDeletesTheFileAndAnyEndedMark) {
    ASSERT_TRUE(vault(protector_).save("x"));
    // An ended mark from an earlier clear must go with the file; a clear with nothing left still
    // succeeds.
    spit(folder_ / kEndedMarkName, "");  // left by an earlier clear
    EXPECT_TRUE(vault(protector_).clear());
    EXPECT_EQ(list_names(folder_), std::vector<std::string>{});
    EXPECT_TRUE(vault(protector_).clear());  // nothing there
}

// A vault file that stays after a clear is reported, and no later load gives
// its session back: it is emptied where it stands, or where it cannot be
// written either, marked as ended.
TEST_F(VaultTest, ClearOfAFileThatStaysFailsAndLeavesNoSessionToLoad) {
    const std::string saved = base64::encode(
        "\xFF"
        "Asecret");
    enum class Stays { held_writable, held_read_only, folder_of_that_name };
    struct Case {
        const char* what;
        Stays stays;
        std::optional<std::string> content_after;  // nullopt: not a file
        bool marked;
        std::optional<std::string> loads;  // nullopt: no session
    } cases[] = {
        {"held, writable", Stays::held_writable, "", false, ""},
        {"held, read-only", Stays::held_read_only, saved, true, std::nullopt},
        {"a folder of that name", Stays::folder_of_that_name, std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from no folder, so marks and files of the last case do not carry over.
        fs::remove_all(folder_);
        std::optional<qorvel::testing::HeldFile> hold;
        if (c.stays == Stays::folder_of_that_name) {
            fs::create_directories(file_ / "inner");
        } else {
            write_vault(saved);
            hold.emplace(file_, c.stays == Stays::held_writable);
            // Stops the test where this platform cannot hold a file open in this way.
            ASSERT_TRUE(hold->held()) << "cannot hold the file here: " << hold->why();
        }
        auto cleared = vault(protector_).clear();
        ASSERT_FALSE(cleared);
        EXPECT_FALSE(cleared.error().empty());
        EXPECT_TRUE(fs::exists(file_));
        if (c.content_after) {
            EXPECT_EQ(qorvel::testing::read_file(file_), c.content_after);
        }
        EXPECT_EQ(fs::exists(folder_ / kEndedMarkName), c.marked);
        auto loaded = vault(protector_).load();
        ASSERT_TRUE(loaded) << loaded.error();
        // Compares the whole optional, so "no session" and an empty session count as different.
        EXPECT_EQ(*loaded, c.loads);

        // Once the file can go, a sign-in's save is loaded again.
        hold.reset();
        fs::remove_all(file_);
        ASSERT_TRUE(vault(protector_).save("next"));
        EXPECT_FALSE(fs::exists(folder_ / kEndedMarkName));
        EXPECT_EQ(vault(protector_).load()->value_or("none"), "next");
    }
}

TEST_F(VaultTest, SaveThatCannotTakeAwayTheEndedMarkFails) {
    // A directory with content under the mark's name cannot be deleted, so the save fails and the
    // load keeps answering no session.
    fs::create_directories(folder_ / kEndedMarkName / "inner");
    auto s = vault(protector_).save("next");
    ASSERT_FALSE(s);
    EXPECT_FALSE(s.error().empty());
    EXPECT_EQ(vault(protector_).load()->value_or("none"), "none");
}

}  // namespace

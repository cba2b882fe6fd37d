#include "qorvel/update/update_steps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "qorvel/testing/support.h"

namespace fs = std::filesystem;
using namespace qorvel;
using namespace qorvel::update;

namespace {

const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(UpdateLink, ClassifiesByExactPrefix) {
    const std::vector<std::string> none;
    const std::vector<std::string> vps = parse_origins("http://127.0.0.1:8000/, http://10.0.0.5/");
    struct Case {
        std::string url;
        const std::vector<std::string>* origins;
        LinkKind kind;
    } cases[] = {
        {"https://cdn.example/setup.exe", &none, LinkKind::secure},
        {"https://", &none, LinkKind::secure},
        {"HTTPS://cdn.example/setup.exe", &none, LinkKind::rejected},
        {" https://cdn.example/setup.exe", &none, LinkKind::rejected},
        {"http://cdn.example/setup.exe", &none, LinkKind::rejected},
        {"", &none, LinkKind::rejected},
        {"http://127.0.0.1:8000/setup", &vps, LinkKind::trusted},
        {"http://10.0.0.5/x", &vps, LinkKind::trusted},
        {"https://127.0.0.1:8000/setup", &vps, LinkKind::secure},
        {"http://127.0.0.1:8000", &vps, LinkKind::rejected},  // closing "/" belongs to the origin
        {"http://127.0.0.1:80001/setup", &vps, LinkKind::rejected},
        {"http://127.0.0.1:8000@evil.example/", &vps, LinkKind::rejected},
        {"HTTP://127.0.0.1:8000/setup", &vps, LinkKind::rejected},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_link(c.url, *c.origins), c.kind) << c.url;
}

TEST(UpdateLink, ParsesOriginList) {
    EXPECT_TRUE(parse_origins("").empty());
    EXPECT_TRUE(parse_origins(" , ,").empty());
    EXPECT_EQ(parse_origins("http://a/,  http://b:8/ ,,"), (std::vector<std::string>{"http://a/", "http://b:8/"}));
    // Without its closing "/" an origin would accept a look-alike host.
    EXPECT_EQ(parse_origins("http://10.0.0.5:8080"), (std::vector<std::string>{"http://10.0.0.5:8080/"}));
    EXPECT_EQ(classify_link("http://10.0.0.5:8080.evil.example/s", parse_origins("http://10.0.0.5:8080")),
              LinkKind::rejected);
    EXPECT_TRUE(parse_origins("http,http://,://h/,http:///x,10.0.0.5").empty());
}

TEST(UpdateDigest, NormalisesOrRejects) {
    const std::string d(64, 'a');
    struct Case {
        std::optional<std::string> in;
        std::optional<std::string> out;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {kAbcDigest, kAbcDigest},
        {"  BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\r\n", kAbcDigest},
        {"\u00A0" + d + "\u3000", d},
        {std::string(63, 'a'), std::nullopt},
        {std::string(65, 'a'), std::nullopt},
        {"0x" + d, std::nullopt},
        {d.substr(0, 32) + " " + d.substr(32, 31), std::nullopt},
        {std::string(63, 'a') + "g", std::nullopt},
        {std::string(62, 'a') + "\xEF\xBC\xA1", std::nullopt},  // fullwidth A stays as it is
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalise_digest(c.in), c.out) << c.in.value_or("<absent>");
}

TEST(UpdateCurl, ArgumentListsPerLinkKind) {
    EXPECT_EQ(
        curl_arguments(LinkKind::secure, "/run/u/Qorvel-AutoUpdate-Setup", "https://h/s"),
        (std::vector<std::string>{"-fL", "--globoff", "--proto", "=https", "--tlsv1.2", "--silent", "--show-error",
                                  "--max-time", "120", "-o", "/run/u/Qorvel-AutoUpdate-Setup", "https://h/s"}));
    EXPECT_EQ(curl_arguments(LinkKind::trusted, "C:\\T\\Qorvel-AutoUpdate-Setup.exe", "http://vps/s"),
              (std::vector<std::string>{"-fL", "--globoff", "--silent", "--show-error", "--max-time", "120", "-o",
                                        "C:\\T\\Qorvel-AutoUpdate-Setup.exe", "http://vps/s"}));
}

TEST(UpdateCertutil, ParsesDigestLine) {
    const std::string head = "SHA256 hash of C:\\Users\\u\\AppData\\Local\\Temp\\Qorvel-AutoUpdate-Setup.exe:\r\n";
    const std::string tail = "CertUtil: -hashfile command completed successfully.\r\n";
    std::string pairs;
    for (std::size_t i = 0; i < 64; i += 2) pairs += (i ? " " : "") + kAbcDigest.substr(i, 2);
    std::string upper = kAbcDigest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string out;
        std::optional<std::string> digest;
    } cases[] = {
        {head + kAbcDigest + "\r\n" + tail, kAbcDigest},
        {head + pairs + "\r\n" + tail, kAbcDigest},
        {head + upper + "\r\n" + tail, kAbcDigest},
        {head + kAbcDigest + "\n" + tail, kAbcDigest},
        {kAbcDigest, kAbcDigest},  // no line ending
        {head + kAbcDigest.substr(1) + "\r\n" + std::string(64, 'F') + "\r\n", std::string(64, 'f')},
        {"\xFF\xFE" + head + pairs + "\r\n", kAbcDigest},  // stray bytes elsewhere
        {head + tail, std::nullopt},
        {head + kAbcDigest + "0\r\n" + tail, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_certutil_sha256(c.out), c.digest) << c.out;
}

TEST(UpdateCertutil, FailureTexts) {
    std::vector<std::string> seen;
    auto runner = [&](Result<platform::ProcessOutput> r) {
        return [&seen, r](const std::string& program, const std::vector<std::string>& args) {
            seen = args;
            seen.insert(seen.begin(), program);
            return r;
        };
    };
    auto ok = certutil_sha256(runner(platform::ProcessOutput{0, "x:\r\n" + kAbcDigest + "\r\n", ""}), "C:\\t\\i.exe");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, kAbcDigest);
    EXPECT_EQ(seen, (std::vector<std::string>{"certutil.exe", "-hashfile", "C:\\t\\i.exe", "SHA256"}));
    EXPECT_EQ(certutil_sha256(runner(err("The system cannot find the file specified.")), "p").error(),
              "failed to run certutil for SHA256 verification: The system cannot find the file specified.");
    EXPECT_EQ(certutil_sha256(runner(platform::ProcessOutput{2, kAbcDigest, ""}), "p").error(),
              "certutil SHA256 verification failed");
    EXPECT_EQ(certutil_sha256(runner(platform::ProcessOutput{0, "CertUtil: done\r\n", ""}), "p").error(),
              "unable to parse SHA256 output from certutil");
}

class InstallerTest : public ::testing::Test {
public:
    void SetUp() override {
        dir_ = tmp_.path();
        target_ = dir_ / kInstallerName;
        sys_.temp_dir = [this] { return std::optional(dir_); };
        sys_.run = [this](const std::string& program,
                          const std::vector<std::string>& args) -> Result<platform::ProcessOutput> {
            calls_.push_back(args);
            calls_.back().insert(calls_.back().begin(), program);
            if (curl_start_error) return err(*curl_start_error);
            if (curl_body) std::ofstream(args[args.size() - 2], std::ios::binary) << *curl_body;
            return platform::ProcessOutput{curl_exit, "", curl_stderr};
        };
        sys_.sha256 = [this](const fs::path& p) -> Result<std::string> {
            if (sha_error) return err(*sha_error);
            return file_sha256(p);
        };
        sys_.launch = [this](const fs::path& p) -> Status {
            launched_ = p;
            if (launch_error) return err(*launch_error);
            return {};
        };
        sys_.quit = [this] { exited_.set_value(); };
        sys_.exit_delay = std::chrono::milliseconds(5);
    }
    void put_old_installer() { std::ofstream(target_) << "old"; }

    qorvel::testing::TempDir tmp_{"update-test"};
    fs::path dir_, target_;
    InstallerSystem sys_;
    std::vector<std::vector<std::string>> calls_;
    std::optional<std::string> curl_start_error, sha_error, launch_error;
    std::optional<std::string> curl_body = std::string("abc");
    int curl_exit = 0;
    std::string curl_stderr;
    std::optional<fs::path> launched_;
    std::promise<void> exited_;
};

TEST_F(InstallerTest, RejectionsTouchNothing) {
    put_old_installer();
    struct Case {
        std::string url;
        std::optional<std::string> digest;
        std::string error;
    } cases[] = {
        {"http://cdn/s", kAbcDigest, kInsecureLink},
        {"HTTPS://cdn/s", kAbcDigest, kInsecureLink},
        {"https://cdn/s", std::nullopt, kBadDigest},
        {"https://cdn/s", "0x" + kAbcDigest, kBadDigest},
    };
    for (const auto& c : cases) {
        auto s = install_update_with(sys_, c.url, c.digest);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error(), c.error);
    }
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(fs::exists(target_));
    EXPECT_FALSE(launched_);
}

TEST_F(InstallerTest, FailureTextsAndInstallerFate) {
    struct Case {
        std::string name;
        std::function<void(InstallerTest&)> arrange;
        std::string error;
        bool file_left;
    } cases[] = {
        {"curl cannot start", [](InstallerTest& t) { t.curl_start_error = "No such file or directory"; },
         "failed to execute curl.exe for update download: No such file or directory", true},
        {"http error",
         [](InstallerTest& t) {
             t.curl_exit = 22;
             t.curl_stderr = "curl: (22) The requested URL returned error: 404\n";
         },
         "update download failed: curl: (22) The requested URL returned error: 404\n", false},
        {"stderr not utf-8",
         [](InstallerTest& t) {
             t.curl_exit = 6;
             t.curl_stderr = "bad \xFF host\n";
         },
         "update download failed: bad \uFFFD host\n", false},
        {"digest tool fails", [](InstallerTest& t) { t.sha_error = "certutil SHA256 verification failed"; },
         "certutil SHA256 verification failed", false},
        {"digest mismatch", [](InstallerTest& t) { t.curl_body = "abd"; },
         "installer SHA-256 mismatch (expected " + kAbcDigest +
             ", got a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9)",
         false},
        {"launch fails", [](InstallerTest& t) { t.launch_error = "Permission denied"; },
         "failed to launch update installer: Permission denied", true},
    };
    for (const auto& c : cases) {
        curl_start_error = sha_error = launch_error = std::nullopt;
        curl_body = "abc";
        curl_exit = 0;
        curl_stderr.clear();
        put_old_installer();
        c.arrange(*this);
        auto s = install_update_with(sys_, "https://cdn/s", " " + kAbcDigest + "\n");
        ASSERT_FALSE(s) << c.name;
        EXPECT_EQ(s.error(), c.error) << c.name;
        EXPECT_EQ(fs::exists(target_), c.file_left) << c.name;
    }
}

TEST_F(InstallerTest, ClosingProgramDownloadsAndLaunchesNothingMore) {
    bool closing = false;
    sys_.stopping = [&closing] { return closing; };
    const auto inner_run = sys_.run;
    struct Case {
        std::string name;
        bool before;  // closing before the call
        bool during;  // closing while curl runs (curl is ended: code -1)
        size_t curl_runs;
    } cases[] = {
        {"before", true, false, 0},
        {"during the download", false, true, 1},
    };
    for (const auto& c : cases) {
        calls_.clear();
        closing = c.before;
        put_old_installer();
        sys_.run = [&, during = c.during](const std::string& program, const std::vector<std::string>& args) {
            auto r = inner_run(program, args);
            if (during) {
                closing = true;
                r->exit_code = -1;
            }
            return r;
        };
        auto s = install_update_with(sys_, "https://cdn/s", kAbcDigest);
        ASSERT_FALSE(s) << c.name;
        EXPECT_EQ(s.error(), kClosing) << c.name;
        EXPECT_EQ(calls_.size(), c.curl_runs) << c.name;
        EXPECT_EQ(fs::exists(target_), c.before) << c.name << ": a partial download is removed";
        EXPECT_FALSE(launched_) << c.name;
    }
}

TEST_F(InstallerTest, SuccessLaunchesThenQuits) {
    sys_.trusted_origins = {"http://127.0.0.1:9/"};
    auto exited = exited_.get_future();
    const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    auto s = install_update_with(sys_, "http://127.0.0.1:9/setup", upper);
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0],
              (std::vector<std::string>{kCurlProgram, "-fL", "--globoff", "--silent", "--show-error", "--max-time",
                                        "120", "-o", target_.string(), "http://127.0.0.1:9/setup"}));
    EXPECT_EQ(launched_, target_);
    EXPECT_TRUE(fs::exists(target_));
    EXPECT_EQ(exited.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(UpdateFileDigest, HashesFileContent) {
    qorvel::testing::TempDir tmp("update-sha");
    const fs::path dir = tmp.path();
    std::ofstream(dir / "empty");
    std::ofstream(dir / "abc") << "abc";
    EXPECT_EQ(*file_sha256(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(*file_sha256(dir / "abc"), kAbcDigest);
    auto missing = file_sha256(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "failed to compute SHA256 for verification: No such file or directory");
}

}  // namespace

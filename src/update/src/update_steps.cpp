#include "qorvel/update/update_steps.h"

#include "qorvel/core/sha256.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "qorvel/platform/files.h"
#include "qorvel/text/unicode.h"

namespace fs = std::filesystem;

namespace qorvel::update {
namespace {

bool is_hex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s) {
        const bool digit = c >= '0' && c <= '9';
        const bool lower = c >= 'a' && c <= 'f';
        const bool upper = c >= 'A' && c <= 'F';
        if (!digit && !lower && !upper) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void remove_quietly(const fs::path& p) {
    std::error_code ignored;
    fs::remove(p, ignored);
}

}  // namespace

std::vector<std::string> parse_origins(std::string_view csv) {
    std::vector<std::string> out;
    while (!csv.empty()) {
        const std::size_t comma = csv.find(',');
        std::string_view item = csv.substr(0, comma);
        csv = comma == std::string_view::npos ? std::string_view{} : csv.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        // An origin ends with "/", so "http://h:80" cannot match "http://h:8080.evil/";
        // an entry without a host would match any link of its scheme.
        const std::size_t sep = item.find("://");
        if (sep == std::string_view::npos || sep == 0 || item.size() == sep + 3 || item[sep + 3] == '/') continue;
        std::string origin(item);
        if (origin.back() != '/') origin += '/';
        out.push_back(std::move(origin));
    }
    return out;
}

LinkKind classify_link(std::string_view url, const std::vector<std::string>& origins) {
    if (url.starts_with("https://")) return LinkKind::secure;
    for (const auto& origin : origins) {
        if (!origin.empty() && url.starts_with(origin)) return LinkKind::trusted;
    }
    return LinkKind::rejected;
}

std::optional<std::string> normalise_digest(const std::optional<std::string>& expected) {
    if (!expected) return std::nullopt;
    std::string digest = ascii_lower(text::trim_unicode_whitespace(*expected));
    if (!is_hex64(digest)) return std::nullopt;
    return digest;
}

std::vector<std::string> curl_arguments(LinkKind kind, const std::string& target, const std::string& url) {
    // --globoff: brackets and braces in a link are the link's own characters,
    // never a pattern that makes curl fetch several addresses.
    if (kind == LinkKind::secure) {
        return {"-fL",          "--globoff",  "--proto", "=https", "--tlsv1.2", "--silent",
                "--show-error", "--max-time", "120",     "-o",     target,      url};
    }
    return {"-fL", "--globoff", "--silent", "--show-error", "--max-time", "120", "-o", target, url};
}

std::optional<std::string> parse_certutil_sha256(std::string_view output) {
    const std::string decoded = text::utf8_lossy(output);
    std::string_view rest = decoded;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        const std::string joined = text::strip_unicode_whitespace(line);
        if (is_hex64(joined)) return ascii_lower(joined);
    }
    return std::nullopt;
}

Result<std::string> certutil_sha256(const Runner& run, const std::string& path_text) {
    auto r = run("certutil.exe", {"-hashfile", path_text, "SHA256"});
    if (!r) return err("failed to run certutil for SHA256 verification: " + r.error());
    if (r->exit_code != 0) return err("certutil SHA256 verification failed");
    auto digest = parse_certutil_sha256(r->stdout_text);
    if (!digest) return err("unable to parse SHA256 output from certutil");
    return *digest;
}

Result<std::string> file_sha256(const fs::path& path) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    const auto fail = [](int e) {
        return err("failed to compute SHA256 for verification: " + std::generic_category().message(e ? e : EIO));
    };
    errno = 0;
    std::unique_ptr<std::FILE, Closer> f(platform::open_file(path, "rb"));
    if (!f) return fail(errno);
    Sha256 hash;
    std::unique_ptr<char[]> buf(new char[1 << 16]);
    for (;;) {
        const std::size_t n = std::fread(buf.get(), 1, 1 << 16, f.get());
        hash.update(std::string_view(buf.get(), n));
        if (n < (1 << 16)) {
            if (std::ferror(f.get())) return fail(errno);
            break;
        }
    }
    const auto digest = hash.finish();
    if (!digest) return fail(EIO);
    return to_hex(*digest);
}

Status install_update_with(const InstallerSystem& sys, const std::string& download_url,
                           const std::optional<std::string>& expected_sha256) {
    const LinkKind kind = classify_link(download_url, sys.trusted_origins);
    if (kind == LinkKind::rejected) return err(kInsecureLink);
    const std::optional<std::string> expected = normalise_digest(expected_sha256);
    if (!expected) return err(kBadDigest);

    const std::optional<fs::path> temp = sys.temp_dir ? sys.temp_dir() : std::nullopt;
    if (!temp) return err("failed to execute curl.exe for update download: no private temporary folder");
    const fs::path target = *temp / kInstallerName;
    const auto stopping = [&sys] { return sys.stopping && sys.stopping(); };
    if (stopping()) return err(kClosing);

    auto curl = sys.run(kCurlProgram, curl_arguments(kind, platform::path_arg(target), download_url));
    if (!curl) return err("failed to execute curl.exe for update download: " + curl.error());
    if (stopping()) {
        remove_quietly(target);
        return err(kClosing);
    }
    if (curl->exit_code != 0) {
        remove_quietly(target);
        return err("update download failed: " + text::utf8_lossy(curl->stderr_text));
    }

    auto actual = sys.sha256(target);
    if (!actual) {
        remove_quietly(target);
        return err(actual.error());
    }
    if (*actual != *expected) {
        remove_quietly(target);
        return err("installer SHA-256 mismatch (expected " + *expected + ", got " + *actual + ")");
    }

    if (stopping()) {
        remove_quietly(target);
        return err(kClosing);
    }
    if (auto launched = sys.launch(target); !launched) {
        return err("failed to launch update installer: " + launched.error());
    }

    try {
        std::thread([quit = sys.quit, delay = sys.exit_delay] {
            std::this_thread::sleep_for(delay);
            quit();
        }).detach();
    } catch (const std::system_error&) {
        // The installer runs already; without the timer it would wait on us.
        sys.quit();
    }
    return {};
}

}  // namespace qorvel::update

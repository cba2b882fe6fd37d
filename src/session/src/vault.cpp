#include "qorvel/session/vault.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>

#include "qorvel/platform/files.h"
#include "qorvel/text/base64.h"
#include "qorvel/text/unicode.h"

namespace fs = std::filesystem;

namespace qorvel::session {
namespace {

std::string os_text(int e) { return std::generic_category().message(e); }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_read(const fs::path& p) { return File(platform::open_file(p, "rb")); }

Result<std::string> read_all(const fs::path& p) {
    errno = 0;
    File f = open_read(p);
    if (!f) return err(os_text(errno ? errno : EIO));
    std::string out;
    char buf[16384];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        out.append(buf, n);
        if (n < sizeof buf) {
            if (std::ferror(f.get())) return err(os_text(errno ? errno : EIO));
            break;
        }
    }
    return out;
}

std::string temp_suffix() {
    std::random_device rd;
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 12; ++i) s.push_back(digits[rd() % 36]);
    return s;
}

// Writes content to a new 0600 file next to target, then renames it over
// target, so a failure at any point leaves the old content in place.
Status replace_file(const fs::path& target, std::string_view content) {
    const fs::path tmp = target.parent_path() / ("." + target.filename().string() + "." + temp_suffix() + ".tmp");
    errno = 0;
    File f(platform::create_private_file(tmp));
    if (!f) return err(os_text(errno ? errno : EIO));
    auto fail = [&](int e) -> Status {
        f.reset();
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return err(os_text(e ? e : EIO));
    };
    errno = 0;
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f.get()) != content.size())
        return fail(errno);
    if (std::fflush(f.get()) != 0) return fail(errno);
    if (const int e = platform::sync_file(f.get()); e != 0) return fail(e);
    if (std::fclose(f.release()) != 0) return fail(errno);
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return err(ec.message());
    }
    return {};
}

// A save killed between writing its temporary file and the rename leaves that
// file behind; the next save removes it. A file written in the last seconds
// may belong to a save running in another instance and is left alone.
constexpr auto kStrayTempAge = std::chrono::seconds(2);

void remove_stray_temps(const fs::path& target) {
    const std::string prefix = "." + target.filename().string() + ".";
    std::error_code ec;
    fs::directory_iterator it(target.parent_path(), ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& e : it) {
        const std::string name = e.path().filename().string();
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        std::error_code ignored;
        if (!e.is_regular_file(ignored) || ignored) continue;
        const auto written = e.last_write_time(ignored);
        if (ignored || now - written < kStrayTempAge) continue;
        fs::remove(e.path(), ignored);
    }
}

bool has_metadata(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

fs::path ended_mark(const fs::path& vault) { return vault.parent_path() / kEndedMarkName; }

// Truncates the file where it stands (no rename: the name itself is what
// cannot be changed).
bool empty_in_place(const fs::path& p) {
    File f(platform::open_file(p, "wb"));
    if (!f) return false;
    const bool synced = platform::sync_file(f.get()) == 0;
    return std::fclose(f.release()) == 0 && synced;
}

bool write_ended_mark(const fs::path& mark) {
    errno = 0;
    File f(platform::create_private_file(mark));
    if (!f) return errno == EEXIST;
    const bool synced = platform::sync_file(f.get()) == 0;
    return std::fclose(f.release()) == 0 && synced;
}

}  // namespace

SessionVault::SessionVault(FolderResolver folder, Protector& protector)
    : folder_(std::move(folder)), protector_(protector) {}

Result<fs::path> SessionVault::path() const {
    const std::optional<fs::path> folder = folder_ ? folder_() : std::nullopt;
    if (!folder || folder->empty()) return err("unknown path");
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return err(ec.message());
    return *folder / kVaultFileName;
}

Status SessionVault::save(std::string_view payload) {
    auto p = path();
    if (!p) return err(p.error());
    auto blob = protector_.protect(payload);
    if (!blob) return err(blob.error());
    remove_stray_temps(*p);
    if (auto written = replace_file(*p, base64::encode(*blob)); !written) return written;
    std::error_code ec;
    fs::remove(ended_mark(*p), ec);
    if (ec) return err(ec.message());
    return {};
}

Result<std::optional<std::string>> SessionVault::load() {
    auto p = path();
    if (!p) return err(p.error());
    if (!has_metadata(*p) || has_metadata(ended_mark(*p))) return std::optional<std::string>{};
    auto content = read_all(*p);
    if (!content) return err(content.error());
    if (text::utf8_error(*content)) return err("stream did not contain valid UTF-8");
    auto decoded = base64::decode_strict(text::trim_unicode_whitespace(*content));
    if (!decoded) return err(decoded.error());
    auto unprotected = protector_.unprotect(*decoded);
    if (unprotected) {
        if (auto bad = text::utf8_error(*unprotected)) return err(*bad);
        return std::optional<std::string>(std::move(*unprotected));
    }
    // Not opened: the plain form, when it is text. Bytes that are not text were
    // meant to be opened, and why they were not is the protector's to say.
    if (text::utf8_error(*decoded)) return err(unprotected.error());
    return std::optional<std::string>(std::move(*decoded));
}

Status SessionVault::clear() {
    auto p = path();
    if (!p) return err(p.error());
    const fs::path mark = ended_mark(*p);
    std::error_code ec;
    fs::remove(*p, ec);  // no file: no error
    if (!ec) {
        std::error_code ignored;
        fs::remove(mark, ignored);  // nothing left for it to stand for
        return {};
    }
    if (!empty_in_place(*p)) (void)write_ended_mark(mark);
    return err(ec.message());
}

}  // namespace qorvel::session

#include "qorvel/commands/system.h"

#include "qorvel/core/base64.h"
#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "qorvel/core/clock.h"
#include "qorvel/core/identity.h"
#include "qorvel/platform/files.h"
#include "qorvel/platform/os.h"
#include "qorvel/platform/process.h"
#include "qorvel/text/unicode.h"

namespace fs = std::filesystem;

namespace qorvel::commands {
namespace {

std::mutex g_args_mutex;
std::optional<std::vector<std::string>> g_launch_args;

bool valid_utf8(const std::string& s) { return !text::utf8_error(s); }

// Writes bytes to a file of that name that did not exist before; the first
// free name of base, base_2, base_3, ... is taken.
Result<fs::path> write_new_file(const fs::path& folder, const std::string& stem, const std::string& bytes) {
    for (int n = 1; n <= 10000; ++n) {
        std::string name = stem + (n == 1 ? "" : "_" + std::to_string(n)) + ".png";
        fs::path path = folder / name;
        FILE* f = platform::open_file(path, "wbx");
        if (!f) {
            if (errno == EEXIST) continue;
            return err(std::generic_category().message(errno));
        }
        size_t wrote = std::fwrite(bytes.data(), 1, bytes.size(), f);
        int write_errno = errno;
        bool ok = wrote == bytes.size();
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            write_errno = errno;
        }
        if (!ok) {
            std::error_code ec;
            fs::remove(path, ec);  // leave no truncated picture behind
            return err(std::generic_category().message(write_errno));
        }
        return path;
    }
    return err(std::generic_category().message(EEXIST));
}

}  // namespace

const char* build_platform() { return platform::kOs.name; }

Json client_meta() {
    Json j = Json::object();
    j["name"] = identity::kProductName;
    j["version"] = identity::kVersion;
    j["platform"] = build_platform();
    return j;
}

void set_launch_args(std::vector<std::string> argv) {
    std::lock_guard lock(g_args_mutex);
    g_launch_args = std::move(argv);
}

bool has_control_characters(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x20 || b == 0x7F) return true;
        const auto next = [&](size_t k) { return i + k < utf8.size() ? static_cast<unsigned char>(utf8[i + k]) : 0; };
        if (b == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return true;  // C1 controls
        if (b == 0xD8 && next(1) == 0x9C) return true;                      // U+061C
        if (b == 0xE2 && next(1) == 0x80 &&
            (next(2) == 0x8E || next(2) == 0x8F || (next(2) >= 0xAA && next(2) <= 0xAE)))
            return true;  // U+200E, U+200F, U+202A..U+202E
        if (b == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) return true;  // U+2066..U+2069
    }
    return false;
}

std::optional<std::string> select_deep_link(const std::vector<std::string>& argv) {
    static constexpr std::string_view kScheme = "qorvel://";
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a.size() < kScheme.size() || a.compare(0, kScheme.size(), kScheme) != 0) continue;
        if (a.size() > kMaxLaunchLinkBytes || !valid_utf8(a) || has_control_characters(a)) continue;
        return a;
    }
    return std::nullopt;
}

std::optional<std::string> launch_deep_link() {
    if (platform::kOs.launch_args_from_system) return select_deep_link(platform::own_command_line());
    std::optional<std::vector<std::string>> given;
    {
        std::lock_guard lock(g_args_mutex);
        given = g_launch_args;
    }
    return select_deep_link(given ? *given : platform::own_command_line());
}

fs::path clips_dir(const std::optional<fs::path>& videos) {
    return (videos ? *videos : fs::path(".") / "Videos") / "Qorvel_Clips";
}

namespace {

void put_be32(std::string& out, uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void put_chunk(std::string& out, const char type[4], const uint8_t* data, size_t size) {
    put_be32(out, uint32_t(size));
    const size_t at = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    put_be32(out, uint32_t(libdeflate_crc32(0, out.data() + at, size + 4)));
}

// One scanline: the filter byte, then each pixel's Bpp channels (of the four
// in the source) minus those of the pixel to the left (Sub), above (Up), or
// nothing. Loops per filter, so that the compiler vectorises each.
template <size_t Bpp>
void filter_row(const uint8_t* row, const uint8_t* above, uint32_t width, PngFilter filter, uint8_t* out) {
    *out++ = uint8_t(filter);
    if (filter == PngFilter::sub) {
        for (size_t c = 0; c < Bpp; ++c) out[c] = row[c];
        for (uint32_t x = 1; x < width; ++x)
            for (size_t c = 0; c < Bpp; ++c) out[x * Bpp + c] = uint8_t(row[x * 4 + c] - row[x * 4 - 4 + c]);
    } else if (filter == PngFilter::up && above) {
        for (uint32_t x = 0; x < width; ++x)
            for (size_t c = 0; c < Bpp; ++c) out[x * Bpp + c] = uint8_t(row[x * 4 + c] - above[x * 4 + c]);
    } else {
        for (uint32_t x = 0; x < width; ++x)
            for (size_t c = 0; c < Bpp; ++c) out[x * Bpp + c] = row[x * 4 + c];
    }
}

}  // namespace

Result<std::string> encode_png(const platform::RgbaImage& image, const PngSettings& settings) {
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return err("invalid image: " + std::to_string(image.width) + "x" + std::to_string(image.height) + " with " +
                   std::to_string(image.rgba.size()) + " bytes");
    if (image.width > 0x7FFFFFFFu || image.height > 0x7FFFFFFFu) return err("PNG encoding failed: image too large");
    const size_t pixels = image.rgba.size() / 4;
    bool rgb = settings.rgb_when_opaque;
    if (rgb) {
        uint8_t all = 255;  // no early exit: the loop vectorises
        for (size_t i = 0; i < pixels; ++i) all &= image.rgba[i * 4 + 3];
        rgb = all == 255;
    }

    const size_t bpp = rgb ? 3 : 4;
    const size_t line = size_t(image.width) * bpp + 1;
    // Scratch buffers are written before they are read: no zero fill.
    std::unique_ptr<uint8_t[]> filtered(new uint8_t[line * image.height]);
    const size_t filtered_size = line * image.height;
    const size_t src_stride = size_t(image.width) * 4;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.rgba.data() + y * src_stride;
        const uint8_t* above = y ? row - src_stride : nullptr;
        if (rgb) filter_row<3>(row, above, image.width, settings.filter, filtered.get() + y * line);
        else filter_row<4>(row, above, image.width, settings.filter, filtered.get() + y * line);
    }

    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> z(
        libdeflate_alloc_compressor(std::clamp(settings.level, 1, 12)), libdeflate_free_compressor);
    if (!z) return err("PNG encoding failed: out of memory");
    const size_t bound = libdeflate_zlib_compress_bound(z.get(), filtered_size);
    std::unique_ptr<uint8_t[]> idat(new uint8_t[bound]);
    const size_t packed = libdeflate_zlib_compress(z.get(), filtered.get(), filtered_size, idat.get(), bound);
    if (packed == 0 || packed > 0x7FFFFFFFu) return err("PNG encoding failed: image too large");

    std::string out;
    out.reserve(packed + 64);
    out.append("\x89PNG\r\n\x1a\n", 8);
    uint8_t ihdr[13] = {uint8_t(image.width >> 24), uint8_t(image.width >> 16), uint8_t(image.width >> 8),
                        uint8_t(image.width), uint8_t(image.height >> 24), uint8_t(image.height >> 16),
                        uint8_t(image.height >> 8), uint8_t(image.height),
                        8, uint8_t(rgb ? 2 : 6), 0, 0, 0};  // depth, colour type, deflate, filtering, no interlace
    put_chunk(out, "IHDR", ihdr, sizeof ihdr);
    put_chunk(out, "IDAT", idat.get(), packed);
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

Result<Json> save_instant_clip(const ClipEnv& env) {
    auto monitors = env.capture->list_monitors();
    if (!monitors) return err(monitors.error());
    if (monitors->empty()) return err(kNoMonitor);
    auto image = env.capture->capture_monitor(monitors->front());
    if (!image) return err(image.error());

    // One encoding serves the file and the data URL: both are the same bytes.
    auto png = encode_png(*image);
    if (!png) return err(png.error());

    std::error_code ec;
    fs::create_directories(env.folder, ec);
    if (ec) return err(ec.message());

    int64_t secs = env.unix_seconds ? env.unix_seconds() : unix_seconds_now();
    if (secs < 0) secs = 0;
    auto path = write_new_file(env.folder, "Qorvel_Clip_" + std::to_string(secs), *png);
    if (!path) return err(path.error());
    std::string file_name = platform::path_utf8(path->filename());

    if (env.notifier) (void)env.notifier->notify(kClipTitle, kClipBodyPrefix + file_name);

    Json clip = Json::object();
    clip["filePath"] = platform::path_utf8(*path);
    clip["fileName"] = file_name;
    clip["dataUrl"] = "data:image/png;base64," + qorvel::base64_encode(*png);
    clip["sizeBytes"] = static_cast<uint64_t>(png->size());
    return clip;
}

}  // namespace qorvel::commands

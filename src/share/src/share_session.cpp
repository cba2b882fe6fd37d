/*
 * Turns a captured window or monitor into the frames a share sends. Picker ids are parsed into a
 * ShareSource and a ShareProfile, and open_share_session opens the matching capture inside a
 * ShareSession. Each next_frame grabs a BGRX picture, fits it within the profile (cropping an odd
 * size, scaling a larger one) and converts it to I420 behind a 16-byte header. It then compares
 * the result band by band with the last returned frame, so an unchanged picture is skipped and a
 * mostly unchanged one becomes a changed-rows message. share_consent and share_source_name build
 * the text of the dialog shown before a share starts.
 */
#include "qorvel/share/share_session.h"

#ifndef QORVEL_NO_LIBYUV
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstring>

#include "qorvel/capture/frame_convert.h"
#include "qorvel/core/limits.h"
#include "qorvel/text/unicode.h"

namespace qorvel::share {
namespace {

// The id as it may appear in an error: at most 64 bytes, cut at a character
// boundary.
std::string quoted(std::string_view id) {
    // n steps back while id[n] is a UTF-8 continuation byte (10xxxxxx), so the cut lands before a
    // character's first byte. For "x" followed by two-byte letters, byte 64 is a second byte, so n
    // becomes 63 and the text keeps "x" plus 31 letters.
    if (id.size() > 64) {
        size_t n = 64;
        while (n > 0 && (uint8_t(id[n]) & 0xC0) == 0x80) --n;
        return "\"" + std::string(id.substr(0, n)) + "…\"";
    }
    return "\"" + std::string(id) + "\"";
}

// Writes the low `bytes` bytes of v in little-endian order; for example, 1920 in 4 bytes gives 80
// 07 00 00.
void put_le(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The top-left dw x dh of a 4-byte-per-pixel picture (rows sw * 4 apart).
void crop_bgrx(const uint8_t* src, uint32_t sw, uint8_t* dst, uint32_t dw, uint32_t dh) {
#ifndef QORVEL_NO_LIBYUV
    // The source stride is sw*4 and the destination stride dw*4, so only the first dw pixels of
    // each of the first dh rows are kept.
    libyuv::ARGBCopy(src, int(sw * 4), dst, int(dw * 4), int(dw), int(dh));
#else
    for (uint32_t row = 0; row < dh; ++row) std::memcpy(dst + size_t(row) * dw * 4, src + size_t(row) * sw * 4, dw * 4);
#endif
}

// Bilinear scaling of a 4-byte-per-pixel picture.
void scale_bgrx(const uint8_t* src, uint32_t sw, uint32_t sh, uint8_t* dst, uint32_t dw, uint32_t dh) {
#ifndef QORVEL_NO_LIBYUV
    libyuv::ARGBScale(src, int(sw * 4), int(sw), int(sh), dst, int(dw * 4), int(dw), int(dh), libyuv::kFilterBilinear);
#else
    // Without libyuv (the mingw-w64 cross build): pixel centres mapped in
    // 16.16 fixed point, each output pixel from its four nearest inputs.
    auto origin = [](uint32_t i, uint32_t from, uint32_t to, uint32_t& i0, uint32_t& frac) {
        // Maps output index i to the source position of its pixel centre, (i+0.5)*from/to - 0.5,
        // in 16.16 fixed point. Halving 3840 to 1920, i=0 gives 3840*65536/3840 - 32768 = 32768,
        // which is 0.5: halfway between source pixels 0 and 1.
        const int64_t pos = ((int64_t(i) * 2 + 1) * from * 65536 / (int64_t(to) * 2)) - 32768;
        // Clamped so the edge outputs never read before the first or past the last source column
        // or row.
        const int64_t clamped = std::clamp<int64_t>(pos, 0, int64_t(from - 1) * 65536);
        i0 = uint32_t(clamped >> 16);
        frac = uint32_t(clamped & 0xFFFF);
    };
    // Column positions are the same for every row, so they are computed once.
    std::vector<uint32_t> x0(dw), fx(dw);
    for (uint32_t x = 0; x < dw; ++x) origin(x, sw, dw, x0[x], fx[x]);
    for (uint32_t y = 0; y < dh; ++y) {
        uint32_t y0 = 0, fy = 0;
        origin(y, sh, dh, y0, fy);
        const uint8_t* r0 = src + size_t(y0) * sw * 4;
        // At the last row the row below is clamped to itself; fy is 0 there, so it adds nothing.
        const uint8_t* r1 = src + size_t(std::min(y0 + 1, sh - 1)) * sw * 4;
        uint8_t* out = dst + size_t(y) * dw * 4;
        for (uint32_t x = 0; x < dw; ++x) {
            const size_t a = size_t(x0[x]) * 4, b = size_t(std::min(x0[x] + 1, sw - 1)) * 4;
            for (int c = 0; c < 4; ++c) {
                const uint64_t top = uint64_t(r0[a + c]) * (65536 - fx[x]) + uint64_t(r0[b + c]) * fx[x];
                const uint64_t bottom = uint64_t(r1[a + c]) * (65536 - fx[x]) + uint64_t(r1[b + c]) * fx[x];
                // Each weight has 16 fraction bits, so the sum carries 32; adding 2^31 rounds to
                // the nearest value before the shift.
                out[x * 4 + c] = uint8_t((top * (65536 - fy) + bottom * fy + (uint64_t(1) << 31)) >> 32);
            }
        }
    }
#endif
}

}  // namespace

// Accepts only the exact lowercase prefixes "window:" and "screen:"; for any other id the error
// quotes the id, shortened by quoted.
Result<ShareSource> parse_share_source(std::string_view id) {
    if (id.empty()) return err("no share source chosen");
    ShareSource::Kind kind;
    std::string_view digits;
    if (id.starts_with("window:"))
        kind = ShareSource::Kind::window, digits = id.substr(7);
    else if (id.starts_with("screen:"))
        kind = ShareSource::Kind::screen, digits = id.substr(7);
    else
        return err("unknown share source " + quoted(id) + ": expected window:<id> or screen:<index>");
    uint32_t value = 0;
    // Together these checks require the whole remainder to be digits that fit in 32 bits.
    // "screen:" is empty, "screen:1 " stops early at the end check, and "window:4294967296" fails
    // with an overflow error.
    const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (!all_digits || ec != std::errc() || end != digits.data() + digits.size())
        return err("invalid share source " + quoted(id) + ": " +
                   (kind == ShareSource::Kind::window ? "the window id" : "the screen index") +
                   " must be an unsigned 32-bit decimal number");
    // Screen index 0 is the first monitor, but window id 0 is refused.
    if (kind == ShareSource::Kind::window && value == 0)
        return err("invalid share source " + quoted(id) + ": window 0 is no window");
    return ShareSource{kind, value};
}

Result<ShareProfile> share_profile(std::string_view id) {
    for (const auto& p : kShareProfiles)
        if (p.id == id) return p;
    return err("unknown quality profile " + quoted(id) + ": expected 1080p30, 1080p60 or 1440p30");
}

// Never scales up: a source within the bounds keeps its size, rounded down to even. A larger one
// is fitted by comparing aspect ratios through 64-bit cross products. For 3840x1600 into
// 1920x1080, 3840*1080 >= 1600*1920, so the width becomes 1920 and the height 1600*1920/3840 =
// 800.
FrameSize fit_frame(uint32_t src_width, uint32_t src_height, uint32_t max_width, uint32_t max_height) {
    uint64_t w = src_width, h = src_height;
    if (w > max_width || h > max_height) {
        // The tighter bound decides; the other side follows the aspect ratio.
        if (uint64_t(src_width) * max_height >= uint64_t(src_height) * max_width) {
            w = max_width;
            h = uint64_t(src_height) * max_width / src_width;
        } else {
            h = max_height;
            w = uint64_t(src_width) * max_height / src_height;
        }
    }
    // I420 halves both sides for chroma, so both are made even. For example, 2561x1443 into 1440p
    // scales to 2555x1440 and then becomes 2554x1440.
    w &= ~uint64_t(1);
    h &= ~uint64_t(1);
    // A side under 2 yields the empty size, which next_frame treats as nothing to send; 5000x2
    // into 1080p gives 1920x0.
    if (w < 2 || h < 2) return {};
    return {uint32_t(w), uint32_t(h)};
}

ShareSession::ShareSession(std::unique_ptr<platform::SourceCapture> source, ShareProfile profile)
    : source_(std::move(source)), profile_(profile) {}

// Only a running session can be stopped. Stopping releases the capture at once, and every later
// next_frame fails with the stored reason.
void ShareSession::stop() {
    if (state_ != State::running) return;
    state_ = State::stopped;
    reason_ = "the share was stopped";
    source_.reset();
}

// Returns an error once stopped or ended, a null pointer when there is nothing to send, and
// otherwise &frame_, whose contents the next call replaces.
Result<const I420Frame*> ShareSession::next_frame(uint64_t timestamp_us) {
    if (state_ != State::running) return err(reason_);
    auto grabbed = source_->grab();
    // A failed grab ends the session for good: the source is released and its error becomes the
    // end reason.
    if (!grabbed) {
        state_ = State::ended;
        reason_ = grabbed.error();
        source_.reset();
        return err(reason_);
    }
    const platform::BgrxFrame& src = *grabbed;
    // A grab without pixels, such as a minimised window, keeps the session running and sends
    // nothing.
    if (!src.data) return static_cast<const I420Frame*>(nullptr);
    const FrameSize size = fit_frame(src.width, src.height, profile_.width, profile_.height);
    if (size.width == 0) return static_cast<const I420Frame*>(nullptr);

    // The conversion reads rows of exactly width * 4 bytes: a scaled or
    // cropped picture is made in the scratch buffer first.
    const uint8_t* pixels = src.data;
    // When the even-rounded source size equals the target, only an odd last row or column is
    // dropped, so the picture is cropped; any other change of size is a scale. For example,
    // 641x481 is cropped to 640x480.
    if (size.width != src.width || size.height != src.height) {
        scratch_.resize(size_t(size.width) * size.height * 4);
        if (size.width == (src.width & ~1u) && size.height == (src.height & ~1u))
            crop_bgrx(src.data, src.width, scratch_.data(), size.width, size.height);
        else
            scale_bgrx(src.data, src.width, src.height, scratch_.data(), size.width, size.height);
        pixels = scratch_.data();
    }

    // One byte of Y per pixel plus U and V at a quarter of that each: 64x36 gives 2304 + 2*576
    // bytes after the header.
    const size_t luma = size_t(size.width) * size.height, chroma = luma / 4;
    // Built in spare_ and swapped into frame_ only at the end, so frame_ still holds the last
    // returned picture while the two are compared.
    spare_.resize(kFrameHeaderBytes + luma + 2 * chroma);
    uint8_t* out = spare_.data();
    put_le(out, size.width, 4);
    put_le(out + 4, size.height, 4);
    put_le(out + 8, timestamp_us, 8);
    std::span<uint8_t> y(out + kFrameHeaderBytes, luma), u(y.data() + luma, chroma), v(u.data() + chroma, chroma);
    if (auto s = capture::rgba_to_i420(std::span<const uint8_t>(pixels, luma * 4), size.width, size.height, y, u, v);
        !s) {
        state_ = State::ended;
        reason_ = s.error();
        source_.reset();
        return err(reason_);
    }
    // A still window costs no transport and no encoding: the same picture is
    // returned again only once it is kStillRepeatUs old, and then as a
    // message without changed rows.
    const bool comparable = returned_ && size.width == frame_.width && size.height == frame_.height;
    // comparable holds only when a frame of the same size was returned before; the first frame and
    // any size change go out whole.
    runs_.clear();
    uint32_t changed_rows = 0;
    if (comparable) {
        const uint8_t* now = spare_.data() + kFrameHeaderBytes;
        const uint8_t* was = frame_.bytes.data() + kFrameHeaderBytes;
        const size_t cw = size.width / 2;
        // Works in bands of kBandRows rows, checking the band's Y rows and its half-height U and V
        // rows. The last band may be shorter: rows 48-51 of a 52-row picture.
        for (uint32_t y0 = 0; y0 < size.height; y0 += kBandRows) {
            const uint32_t rows = std::min(kBandRows, size.height - y0);
            const size_t yo = size_t(y0) * size.width, co = luma + size_t(y0 / 2) * cw;
            const bool differs = std::memcmp(now + yo, was + yo, size_t(rows) * size.width) != 0 ||
                                 std::memcmp(now + co, was + co, size_t(rows / 2) * cw) != 0 ||
                                 std::memcmp(now + co + chroma, was + co + chroma, size_t(rows / 2) * cw) != 0;
            if (!differs) continue;
            // A changed band that starts where the last run ends extends that run, so neighbouring
            // bands become one run.
            if (!runs_.empty() && runs_.back().first + runs_.back().second == y0)
                runs_.back().second += rows;
            else
                runs_.push_back({y0, rows});
            changed_rows += rows;
        }
        // Skips only when no band changed and the last returned frame is less than kStillRepeatUs
        // older. A timestamp earlier than the last one does not skip, and the subtraction is never
        // reached with it.
        if (runs_.empty() && timestamp_us >= frame_.timestamp_us && timestamp_us - frame_.timestamp_us < kStillRepeatUs)
            return static_cast<const I420Frame*>(nullptr);
    }
    // Partial only when fewer than 7/8 of the rows changed: 48 of 52 rows gives 384 < 364, which
    // is false, so that frame goes whole. An unchanged repeat is partial with zero runs.
    frame_.partial = comparable && uint64_t(changed_rows) * 8 < uint64_t(size.height) * 7;
    if (frame_.partial) {
        const uint8_t* now = spare_.data() + kFrameHeaderBytes;
        const size_t cw = size.width / 2;
        auto& m = frame_.changes;
        // Layout: the 16-byte header with kChangedRows ORed into the height, a 4-byte run count, 8
        // bytes per run (first row, row count), then for each run its Y rows followed by its U
        // rows and its V rows.
        m.resize(kFrameHeaderBytes + 4 + 8 * runs_.size() + size_t(changed_rows) * size.width * 3 / 2);
        uint8_t* p = m.data();
        put_le(p, size.width, 4);
        put_le(p + 4, size.height | kChangedRows, 4);
        put_le(p + 8, timestamp_us, 8);
        put_le(p + 16, runs_.size(), 4);
        p += kFrameHeaderBytes + 4;
        for (const auto& [first, rows] : runs_) {
            put_le(p, first, 4);
            put_le(p + 4, rows, 4);
            p += 8;
        }
        for (const auto& [first, rows] : runs_) {
            const size_t yn = size_t(rows) * size.width, cn = size_t(rows / 2) * cw;
            const size_t co = luma + size_t(first / 2) * cw;
            std::memcpy(p, now + size_t(first) * size.width, yn);
            std::memcpy(p + yn, now + co, cn);
            std::memcpy(p + yn + cn, now + co + chroma, cn);
            p += yn + 2 * cn;
        }
    }
    // spare_ takes back the previous frame's buffer, which the next call reuses through resize.
    std::swap(spare_, frame_.bytes);
    frame_.width = size.width;
    frame_.height = size.height;
    frame_.timestamp_us = timestamp_us;
    returned_ = true;
    return static_cast<const I420Frame*>(&frame_);
}

ShareConsent share_consent(ShareSource::Kind kind, std::string_view name) {
    // A blank name is shown as a dash, and any name is shortened by limits::shorten to 120 before
    // it is isolated.
    const std::string shown = limits::shorten(text::is_blank(name) ? std::string_view("—") : name, 120);
    // U+2068/U+2069 isolate the name, so a right-to-left or left-to-right
    // title cannot reorder the sentence around it.
    const std::string isolated = "\u2068" + shown + "\u2069";
    ShareConsent c;
    // The title and both sentences pair Arabic with English text, and each sentence holds the
    // isolated name once.
    c.title = "مشاركة الشاشة — Share screen";
    if (kind == ShareSource::Kind::window)
        c.question = "يطلب قورفل مشاركة النافذة «" + isolated +
                     "» وحدها مع المشاركين في المكالمة، دون أي نافذة أخرى. هل تسمح؟\n\n"
                     "Qorvel asks to share only the window “" +
                     isolated + "” with the people in the call. Allow?";
    else
        c.question = "يطلب قورفل مشاركة الشاشة «" + isolated +
                     "» وحدها مع المشاركين في المكالمة. هل تسمح؟\n\n"
                     "Qorvel asks to share only the monitor “" +
                     isolated + "” with the people in the call. Allow?";
    return c;
}

// A window is named by its title, with the capture's error passed through. A monitor is found by
// its index into list_monitors, so the index must be below the monitor count.
Result<std::string> share_source_name(platform::ScreenCapture& capture, const ShareSource& source) {
    if (source.kind == ShareSource::Kind::window) return capture.window_title(source.value);
    auto monitors = capture.list_monitors();
    if (!monitors) return err(monitors.error());
    if (source.value >= monitors->size())
        return err("no monitor " + std::to_string(source.value) + " (" + std::to_string(monitors->size()) +
                   " connected)");
    auto name = capture.monitor_name((*monitors)[source.value]);
    // An empty name, or a failed name query, falls back to a numbered name from the 1-based index;
    // the 64-bit add avoids wrapping at the largest index.
    if (name && !text::is_blank(*name)) return *name;
    return "الشاشة " + std::to_string(uint64_t(source.value) + 1);
}

// Both ids are checked before any capture is opened, so a bad id never reaches the platform.
Result<std::unique_ptr<ShareSession>> open_share_session(std::string_view source_id, std::string_view profile_id) {
    auto source = parse_share_source(source_id);
    if (!source) return err(source.error());
    auto profile = share_profile(profile_id);
    if (!profile) return err(profile.error());
    auto capture = source->kind == ShareSource::Kind::window ? platform::open_window_capture(source->value)
                                                             : platform::open_monitor_capture(source->value);
    if (!capture) return err(capture.error());
    return std::make_unique<ShareSession>(std::move(*capture), *profile);
}

}  // namespace qorvel::share

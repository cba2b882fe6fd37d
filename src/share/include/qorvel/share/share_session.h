#pragma once
// A screen share's capture: the chosen source (a desktop-source id), the
// quality profile's size and frame rate, and each picture converted to I420.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qorvel/core/result.h"
#include "qorvel/platform/capture.h"

namespace qorvel::share {

struct ShareSource {
    enum class Kind { window, screen };
    Kind kind;
    uint32_t value;  // the window handle, or the monitor index
};

// "window:<handle>" or "screen:<index>", as get_desktop_sources names them
// (unsigned decimal, 32 bits).
Result<ShareSource> parse_share_source(std::string_view id);

struct ShareProfile {
    std::string_view id;
    uint32_t width;
    uint32_t height;
    uint32_t fps;
};

inline constexpr std::array<ShareProfile, 3> kShareProfiles{{
    {"1080p30", 1920, 1080, 30},
    {"1080p60", 1920, 1080, 60},
    {"1440p30", 2560, 1440, 30},
}};

Result<ShareProfile> share_profile(std::string_view id);

struct FrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const FrameSize&) const = default;
};

// The size a source of this size is sent at: scaled down, keeping its aspect,
// to fit the bounds; never scaled up; both sides even. {0, 0} for a source
// too small to send (under 2 pixels on a side).
FrameSize fit_frame(uint32_t src_width, uint32_t src_height, uint32_t max_width, uint32_t max_height);

// One converted picture as it travels to the page: a 16-byte header
// (width and height as little-endian u32, the capture time in microseconds
// as little-endian u64), then the Y, U and V planes without padding.
//
// A picture that differs from the last one sent in only some rows travels
// as a changed-rows message instead: the same header with kChangedRows set
// in the height, a little-endian u32 count of row runs, per run its first
// luma row and its number of luma rows (u32 each, both even), then each
// run's Y rows, U rows and V rows in turn (the chroma rows half as many and
// half as wide). Every other row is that of the last picture sent. Runs are
// whole bands of kBandRows rows (the last band may be shorter); a message
// without runs shows the last picture again.
inline constexpr size_t kFrameHeaderBytes = 16;
inline constexpr uint32_t kChangedRows = 0x80000000u;
inline constexpr uint32_t kBandRows = 16;
struct I420Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t timestamp_us = 0;
    std::vector<uint8_t> bytes;    // the whole picture, in the full layout
    std::vector<uint8_t> changes;  // the changed-rows message, when `partial`
    bool partial = false;
    // What goes to the page for this picture.
    std::span<const uint8_t> message() const { return partial ? changes : bytes; }
};

class ShareSession {
public:
    enum class State { running, stopped, ended };

    ShareSession(std::unique_ptr<platform::SourceCapture> source, ShareProfile profile);

    // Grabs the source and converts its picture. Null when the source has no
    // picture just now, or when the picture is the one last returned and that
    // is less than kStillRepeat old; fails once the session has stopped or
    // ended. A grab that fails ends the session, and its text is the reason.
    // The picture goes out as a changed-rows message when that is smaller by
    // more than an eighth; otherwise whole (the first, and after a resize).
    Result<const I420Frame*> next_frame(uint64_t timestamp_us);
    // A still picture goes out again this often, so a viewer who joins late
    // or asks for a key frame gets one.
    static constexpr uint64_t kStillRepeatUs = 1000000;
    void stop();

    State state() const { return state_; }
    const std::string& end_reason() const { return reason_; }
    const ShareProfile& profile() const { return profile_; }
    std::chrono::microseconds frame_interval() const { return std::chrono::microseconds(1000000 / profile_.fps); }

private:
    std::unique_ptr<platform::SourceCapture> source_;
    ShareProfile profile_;
    State state_ = State::running;
    std::string reason_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> spare_;  // the picture being made; frame_ holds the last one returned
    bool returned_ = false;
    I420Frame frame_;
    std::vector<std::pair<uint32_t, uint32_t>> runs_;  // changed rows: first, count
};

// The user's consent before a share starts: the question names the source
// (the window's title or the monitor's name) so the user sees what is sent.
struct ShareConsent {
    std::string title;
    std::string question;
};
ShareConsent share_consent(ShareSource::Kind kind, std::string_view name);

// The source's name as the picker lists it: the window's title, the monitor's
// name (else "الشاشة " and its 1-based number). Fails when it is gone.
Result<std::string> share_source_name(platform::ScreenCapture& capture, const ShareSource& source);

// A session on the system's capture backend for a source id and a profile id.
Result<std::unique_ptr<ShareSession>> open_share_session(std::string_view source_id, std::string_view profile_id);

}  // namespace qorvel::share

#pragma once
// The Win32 backend's selection rules, kept free of Win32 types so that they
// are built and tested on every platform.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorvel::platform::win32 {

struct WindowFacts {
    bool visible = false;
    std::u16string class_name;
    bool own_process = false;
    bool cloaked = false;
    bool frame_readable = false;
    bool frame_empty = true;
    bool tool_window = false;  // WS_EX_TOOLWINDOW
    bool has_title = false;
};

// Whether a top-level window belongs in the window list.
bool keep_window(const WindowFacts& w);

// Version-resource strings tried for an application name, in order.
inline constexpr std::array<std::u16string_view, 5> kVersionKeys = {
    u"FileDescription", u"ProductName", u"ProductShortName", u"InternalName", u"OriginalFilename"};

// "\StringFileInfo\<lang><codepage>\<key>" with both as four lower-case hex digits.
std::u16string version_query_path(uint16_t language, uint16_t codepage, std::u16string_view key);

// The first value that is not blank, trimmed, trying each key in every
// translation before the next key; nullopt when there is none.
std::optional<std::u16string> first_version_value(
    const std::vector<std::pair<uint16_t, uint16_t>>& translations,
    const std::function<std::optional<std::u16string>(const std::u16string& path)>& query);

// The last path component of a Windows path.
std::u16string file_name_of(std::u16string_view path);

}  // namespace qorvel::platform::win32

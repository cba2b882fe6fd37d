/*
 * Serves the bundled web assets. It looks up brotli-compressed entries in a key-sorted table,
 * falls back through HTML variants of a path, decompresses entries and picks a media type.
 * inline_scripts and hash_source produce the hashes a policy needs for inline scripts.
 * with_policy_meta writes the finished Content-Security-Policy into the page's head.
 */
#include "qorvel/core/assets.h"

#include "qorvel/core/base64.h"

#include <brotli/decode.h>

#include "qorvel/core/sha256.h"

#include <algorithm>
#include <cctype>

namespace qorvel::assets {

// Binary search, so the table's entries must be sorted by key in ascending byte order. Returns
// null when the key is absent.
const Entry* find(const Table& t, std::string_view key) {
    auto end = t.entries + t.count;
    auto it = std::lower_bound(t.entries, end, key, [](const Entry& e, std::string_view k) { return e.key < k; });
    return it != end && it->key == key ? it : nullptr;
}

// Tries the path as given, then with ".html", then as a directory index, then the root page.
// on_miss hears each key not found, including the last. Example: "/about" tries "/about",
// "/about.html", "/about/index.html", "/index.html".
const Entry* resolve(const Table& t, std::string_view path, const std::function<void(std::string_view)>& on_miss) {
    std::string p(path);
    if (p.empty() || p == "/") p = "/index.html";
    const std::string tries[] = {p, p + ".html", p + "/index.html", "/index.html"};
    for (const auto& k : tries) {
        if (const Entry* e = find(t, k)) return e;
        if (on_miss) on_miss(k);
    }
    return nullptr;
}

// Hashes that apply to every page come first, followed by those listed for this key. A key with
// several page records gets all of them.
std::vector<std::string> script_hashes(const Table& t, std::string_view key) {
    std::vector<std::string> out;
    for (size_t i = 0; i < t.global_count; ++i) out.emplace_back(t.global_hashes[i]);
    for (size_t i = 0; i < t.page_count; ++i)
        if (t.pages[i].key == key)
            for (size_t j = 0; j < t.pages[i].count; ++j) out.emplace_back(t.pages[i].hashes[j]);
    return out;
}

Result<std::string> decompress(const Entry& e) {
    // The output is sized to the recorded original size up front. A stream that decodes to any
    // other length is reported as an error.
    std::string out(e.original_size, '\0');
    size_t decoded = out.size();
    auto rc = BrotliDecoderDecompress(e.size, e.data, &decoded, reinterpret_cast<uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != e.original_size)
        return err("failed to decompress asset " + std::string(e.key));
    return out;
}

namespace {

std::string lower(std::string_view s) {
    std::string o(s);
    for (auto& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return o;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::string media_type(std::string_view key, std::string_view bytes) {
    static constexpr std::pair<std::string_view, std::string_view> by_ext[] = {
        {".html", "text/html"},        {".htm", "text/html"},
        {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},          {".json", "application/json"},
        {".map", "application/json"},  {".svg", "image/svg+xml"},
        {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
        {".webp", "image/webp"},       {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},      {".woff", "font/woff"},
        {".ttf", "font/ttf"},          {".otf", "font/otf"},
        {".wasm", "application/wasm"}, {".txt", "text/plain"},
        {".mp3", "audio/mpeg"},        {".ogg", "audio/ogg"},
        {".wav", "audio/wav"},         {".webm", "video/webm"},
        {".mp4", "video/mp4"},         {".webmanifest", "application/manifest+json"},
    };
    std::string k = lower(key);
    auto slash = k.rfind('/');
    // Only the last path segment is matched, after lowercasing, so "/Img/Logo.PNG" maps to
    // image/png.
    std::string_view name = std::string_view(k).substr(slash == std::string::npos ? 0 : slash + 1);
    for (auto& [ext, type] : by_ext)
        if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) return std::string(type);
    // Unknown name: look at the content.
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts_with(bytes, "\xff\xd8\xff")) return "image/jpeg";
    if (starts_with(bytes, "GIF8")) return "image/gif";
    if (starts_with(bytes, "wOF2")) return "font/woff2";
    if (starts_with(bytes, "wOFF")) return "font/woff";
    // Text guesses look at the first 64 bytes, lowercased, after leading whitespace, so "
    // <!DOCTYPE HTML>" counts as HTML.
    std::string head = lower(bytes.substr(0, 64));
    size_t i = head.find_first_not_of(" \t\r\n");
    std::string_view h = i == std::string::npos ? std::string_view() : std::string_view(head).substr(i);
    if (starts_with(h, "<!doctype html") || starts_with(h, "<html")) return "text/html";
    if (starts_with(h, "<svg") || starts_with(h, "<?xml")) return "image/svg+xml";
    if (starts_with(h, "{") || starts_with(h, "[")) return "application/json";
    return "application/octet-stream";
}

// Returns a quoted CSP source expression: 'sha256-' followed by the base64 digest. value() throws
// bad_optional_access if hashing fails.
std::string hash_source(std::string_view bytes) {
    const Sha256Digest digest = sha256(bytes).value();
    return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) +
           "'";
}

// Collects the bodies of script elements that have no src attribute, ready for hashing. Matching
// runs on a lowercased copy, which keeps every byte offset, and the bodies are cut unchanged from
// the original text. Scanning stops at a tag missing its '>' or its closing tag.
std::vector<std::string> inline_scripts(std::string_view html) {
    std::vector<std::string> out;
    std::string lowered = lower(html);
    size_t pos = 0;
    while ((pos = lowered.find("<script", pos)) != std::string::npos) {
        size_t after = pos + 7;
        // Skips tag names that only begin with "script", such as "<scripts".
        if (after < lowered.size() && !(std::isspace(static_cast<unsigned char>(lowered[after])) ||
                                        lowered[after] == '>' || lowered[after] == '/')) {
            pos = after;
            continue;
        }
        size_t tag_end = lowered.find('>', after);
        if (tag_end == std::string::npos) break;
        std::string_view attrs = std::string_view(lowered).substr(after, tag_end - after);
        size_t close = lowered.find("</script", tag_end + 1);
        if (close == std::string::npos) break;
        bool has_src = false;
        for (size_t a = attrs.find("src"); a != std::string_view::npos; a = attrs.find("src", a + 3)) {
            // src counts only as a whole attribute name, so "data-src" fails the word-start test.
            bool word_start = a == 0 || std::isspace(static_cast<unsigned char>(attrs[a - 1]));
            size_t b = a + 3;
            while (b < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[b]))) ++b;
            if (word_start && (b >= attrs.size() || attrs[b] == '=' || attrs[b] == '/' ||
                               std::isspace(static_cast<unsigned char>(attrs[b])))) {
                has_src = true;
                break;
            }
        }
        if (!has_src) out.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
        // Resumes past "</script" so that text is not searched again.
        pos = close + 8;
    }
    return out;
}

// Escapes the characters that could end the attribute or start markup. It then inserts the meta
// tag right after the opening head tag. Without a head tag, a head element is added after the
// opening html tag; failing that, the tag goes at the very start.
std::string with_policy_meta(std::string_view html, std::string_view policy) {
    std::string escaped;
    for (char c : policy) {
        if (c == '"')
            escaped += "&quot;";
        else if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else
            escaped += c;
    }
    std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escaped + "\">";
    std::string lowered = lower(html);
    size_t head = lowered.find("<head");
    // Skips tags such as "<header" whose name only begins with "head".
    while (head != std::string::npos && head + 5 < lowered.size() && lowered[head + 5] != '>' &&
           !std::isspace(static_cast<unsigned char>(lowered[head + 5])))
        head = lowered.find("<head", head + 5);
    std::string out(html);
    if (head != std::string::npos) {
        size_t gt = lowered.find('>', head);
        if (gt != std::string::npos) {
            out.insert(gt + 1, meta);
            return out;
        }
    }
    // No head element: the policy still comes before any content.
    size_t html_tag = lowered.find("<html");
    if (html_tag != std::string::npos) {
        size_t gt = lowered.find('>', html_tag);
        if (gt != std::string::npos) {
            out.insert(gt + 1, "<head>" + meta + "</head>");
            return out;
        }
    }
    return meta + out;
}

}  // namespace qorvel::assets

#pragma once
// Which framework commands a page may call: the permission catalogue of the
// framework's modules and the one resolved capability of this program.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qorvel::acl {

struct Module {
    std::string name;                      // "window", "notification", ...
    std::vector<std::string> commands;     // every command of the module
    std::vector<std::string> default_set;  // commands allowed by "<module>:default"
};

// A permission of the catalogue: "allow-<cmd>" or "deny-<cmd>".
struct Permission {
    std::string identifier;  // "window:allow-set-size"
    std::string command;
    bool allow = true;
};

const std::vector<Module>& catalogue();
std::vector<Permission> permissions_of(const Module& m);

// Glob over a window or web-view label ('*' and '?').
bool pattern_matches(std::string_view pattern, std::string_view label);

struct Grant {
    bool local = true;                  // pages served from the app's own assets
    std::vector<std::string> windows;   // label patterns
    std::vector<std::string> webviews;  // empty: every web view of those windows
};

class CommandAcl {
public:
    void grant(const std::string& command_id, Grant g) { grants_[command_id].push_back(std::move(g)); }
    bool allows(std::string_view command_id, std::string_view window, std::string_view webview, bool local) const;
    size_t size() const { return grants_.size(); }
    std::vector<std::string> identifiers() const;
    const std::vector<Grant>* grants_of(std::string_view command_id) const;

private:
    std::map<std::string, std::vector<Grant>, std::less<>> grants_;
};

// "plugin:<module>|<command>"
std::string command_id(std::string_view module, std::string_view command);
std::string not_allowed_text(std::string_view command_id);

// The program's capability: core defaults, ten window actions and the
// notification defaults, for windows "main" and "overlay".
CommandAcl resolve_capabilities();

}  // namespace qorvel::acl

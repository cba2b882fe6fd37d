#pragma once
// Test fixtures of the Windows build only.
#include <string>
#include <vector>

namespace qorvel::testing {

// Points the user's Local AppData known folder (the shell-folders entry of
// the registry) at a path for the scope, and puts the old entry back.
class LocalAppDataOverride {
public:
    LocalAppDataOverride();
    ~LocalAppDataOverride();
    LocalAppDataOverride(const LocalAppDataOverride&) = delete;
    LocalAppDataOverride& operator=(const LocalAppDataOverride&) = delete;
    void set(const std::wstring& path);

private:
    bool had_ = false;
    unsigned long type_ = 1;  // REG_SZ
    std::vector<char> old_;
};

}  // namespace qorvel::testing

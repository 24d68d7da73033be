// A folder of a test's own under $TMPDIR (or /tmp), removed with everything in it.
#pragma once
#include <string>

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "quorvel-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

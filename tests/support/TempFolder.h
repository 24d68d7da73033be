// A folder of a test's own under $TMPDIR (or /tmp), removed with everything in it.
#pragma once
#include <string>

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "quorvel-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

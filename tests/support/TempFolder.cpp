/*
 * Makes a uniquely named folder with mkdtemp and deletes it with the object.
 */
#include "TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

TempFolder::TempFolder(const std::string& prefix)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot make a folder like " + pattern);
    m_path = buffer.data();
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload does not throw for a failed removal; an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(m_path, ignored);
}

// Root may read and write any file whatever its mode (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH). Tests of what a file's mode allows drop those capabilities
// from the calling thread for as long as this lives (where it may: a test then looks
// with opensWith whether the mode holds, and skips otherwise).
#pragma once
#include <linux/capability.h>

class WithoutReadOverride {
public:
    WithoutReadOverride();
    ~WithoutReadOverride();
    WithoutReadOverride(const WithoutReadOverride&) = delete;
    WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

// The file opens with the given open(2) flags in this thread as it stands.
bool opensWith(const char* path, int flags);

/*
 * Clears two capabilities from the calling thread's effective set and puts the saved sets back on
 * destruction; opensWith tries a file under whichever set is in force.
 */
#include "ReadOverride.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

WithoutReadOverride::WithoutReadOverride()
{
    if (syscall(SYS_capget, &m_header, m_saved) != 0)
        return;
    __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
    // The permitted set is left alone, which lets the destructor raise them again.
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
}

WithoutReadOverride::~WithoutReadOverride()
{
    if (m_lowered)
        syscall(SYS_capset, &m_header, m_saved);
}

bool opensWith(const char* path, int flags)
{
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

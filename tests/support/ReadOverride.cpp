#include "ReadOverride.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

WithoutReadOverride::WithoutReadOverride()
{
    if (syscall(SYS_capget, &FHeader, FSaved) != 0)
        return;
    __user_cap_data_struct lowered[2] = {FSaved[0], FSaved[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    FLowered = syscall(SYS_capset, &FHeader, lowered) == 0;
}

WithoutReadOverride::~WithoutReadOverride()
{
    if (FLowered)
        syscall(SYS_capset, &FHeader, FSaved);
}

bool OpensWith(const char* path, int flags)
{
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

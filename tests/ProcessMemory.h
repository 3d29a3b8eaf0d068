#pragma once

// The test process's own memory, as the kernel counts it (Linux).

#include <fstream>
#include <unistd.h>

namespace orlenza::test
{
/** Resident memory in MiB. */
inline long residentMiB()
{
    long pages = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return resident * sysconf (_SC_PAGESIZE) / (1024 * 1024);
}
} // namespace orlenza::test

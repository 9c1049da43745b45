#include "platform/EnvironmentChange.h"

#include <dirent.h>

#include <cstdlib>

namespace platform {

int CountProcessThreads() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}

bool ChangeEnvironmentAlone(const char* name, const char* value) {
    // A thread can only be started by one that runs: with this one alone, none can appear between
    // the count and the change.
    if (CountProcessThreads() != 1)
        return false;
    return (value ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

}  // namespace platform

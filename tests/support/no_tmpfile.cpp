// Preloaded into a run of a program: the system's temporary folder is full.
#include <cerrno>
#include <cstdio>

extern "C" std::FILE* tmpfile() {
    errno = ENOSPC;
    return nullptr;
}

extern "C" std::FILE* tmpfile64() {
    errno = ENOSPC;
    return nullptr;
}

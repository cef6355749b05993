// peak_rss RESULT PROGRAM ARGS...: runs PROGRAM and writes its peak resident
// set in KiB to RESULT; exits with the program's status. A small process of
// its own, so that what a child inherits at fork does not count. On Linux
// the program runs without address-space randomisation: where the stack, the
// heap and the libraries land moves the peak by up to a quarter of a MiB from
// run to run, more than some of the differences the tests look for.
#ifdef __linux__
#include <sys/personality.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    pid_t pid = fork();
    if (pid == 0) {
#ifdef __linux__
        const int persona = personality(0xffffffff);
        if (persona != -1) personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE);
#endif
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0) return 2;
    std::FILE* f = std::fopen(argv[1], "w");
    if (!f) return 2;
#ifdef __APPLE__
    const long kib = long(usage.ru_maxrss / 1024);  // bytes there
#else
    const long kib = long(usage.ru_maxrss);
#endif
    std::fprintf(f, "%ld\n", kib);
    std::fclose(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

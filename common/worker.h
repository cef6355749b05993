// The worker thread: large outputs' writer and the decoders' helper. Where
// there is none to be had (MinGW-w64's win32 thread model before GCC 13 has
// no std::thread, or the system refuses one), available() is false and the
// owner does the work itself.
#pragma once

namespace picfmt {

// A second thread that runs one job at a time for its owner, started on
// first use.
class Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();  // waits for the job, then ends the thread

    bool available();
    // Runs job(arg) on the thread once the job before it has returned
    // (available() must be true).
    void start(void (*job)(void*), void* arg);
    // Returns once the last job started has returned; what it wrote is
    // then seen here.
    void wait();

private:
    struct Thread;
    Thread* thread_ = nullptr;
    bool refused_ = false;
};

}  // namespace picfmt

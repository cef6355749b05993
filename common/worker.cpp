// The worker thread.
#include "worker.h"

#include "platform.h"

#include <cstddef>  // defines __GLIBCXX__ and _GLIBCXX_HAS_GTHREADS for the check below

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define PICFMT_THREADS 0
#else
#define PICFMT_THREADS 1
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace picfmt {

#if PICFMT_THREADS
// A job is handed over under the mutex, and each side sleeps on its
// condition variable until the other has done its part: a side that waits
// costs no processor time. (The blocks handed over are large, so that
// there are few such waits.)
struct Worker::Thread {
    std::mutex m;
    std::condition_variable job_set;   // the worker waits for a job, or the end
    std::condition_variable job_done;  // the owner waits for the job's return
    std::thread thread;
    bool busy = false;  // a job is set and has not returned yet
    bool quit = false;
    void (*job)(void*) = nullptr;
    void* arg = nullptr;

    void run() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            job_set.wait(lock, [this] { return busy || quit; });
            if (!busy) return;
            lock.unlock();
            job(arg);
            lock.lock();
            busy = false;
            job_done.notify_one();
        }
    }

    void wait_idle(std::unique_lock<std::mutex>& lock) {
        job_done.wait(lock, [this] { return !busy; });
    }
};

Worker::~Worker() {
    if (!thread_) return;
    {
        std::unique_lock<std::mutex> lock(thread_->m);
        thread_->wait_idle(lock);
        thread_->quit = true;
        thread_->job_set.notify_one();
    }
    thread_->thread.join();
    delete thread_;
}

bool Worker::available() {
    if (thread_ || refused_) return thread_ != nullptr;
    Thread* t = new (std::nothrow) Thread;
    if (t) {
        // The stop signals stay with the thread that owns the temporary files.
        hold_stop_signals(true);
        try {
            t->thread = std::thread([t] { t->run(); });
            thread_ = t;
        } catch (const std::system_error&) {
            delete t;
        }
        hold_stop_signals(false);
    }
    refused_ = thread_ == nullptr;
    return thread_ != nullptr;
}

void Worker::start(void (*job)(void*), void* arg) {
    std::unique_lock<std::mutex> lock(thread_->m);
    thread_->wait_idle(lock);
    thread_->job = job;
    thread_->arg = arg;
    thread_->busy = true;
    thread_->job_set.notify_one();
}

void Worker::wait() {
    if (!thread_) return;
    std::unique_lock<std::mutex> lock(thread_->m);
    thread_->wait_idle(lock);
}
#else
Worker::~Worker() = default;
bool Worker::available() { return false; }
void Worker::start(void (*)(void*), void*) {}
void Worker::wait() {}
#endif

}  // namespace picfmt

// The worker thread.
#include "worker.h"

#include "platform.h"

#include <cstddef>  // defines __GLIBCXX__ and _GLIBCXX_HAS_GTHREADS for the check below

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define PICFMT_THREADS 0
#else
#define PICFMT_THREADS 1
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace picfmt {

#if PICFMT_THREADS
// A job is handed over through the atomic flag busy. Each side first spins
// for a while (the other side is usually about to be ready), and only then
// sleeps on the condition variable, saying so under the mutex, so that the
// other side wakes it only when it sleeps: in a virtual machine a wake-up
// costs more than the job's wait.
struct Worker::Thread {
    std::mutex m;
    std::condition_variable cv;
    std::thread thread;
    std::atomic<bool> busy{false};  // a job is set and has not returned yet
    bool quit = false;              // these three under m
    bool worker_sleeps = false;
    bool owner_sleeps = false;
    void (*job)(void*) = nullptr;
    void* arg = nullptr;

    template <typename Ready>
    static bool spin(Ready ready) {
        for (int i = 0; i < 2000; ++i) {
            if (ready()) return true;
            if (i % 16 == 15) std::this_thread::yield();
        }
        return ready();
    }

    void run() {
        for (;;) {
            if (!spin([this] { return busy.load(std::memory_order_acquire); })) {
                std::unique_lock<std::mutex> lock(m);
                worker_sleeps = true;
                cv.wait(lock, [this] { return busy.load(std::memory_order_acquire) || quit; });
                worker_sleeps = false;
                if (!busy.load(std::memory_order_acquire)) return;
            }
            job(arg);
            busy.store(false, std::memory_order_release);
            std::lock_guard<std::mutex> lock(m);
            if (owner_sleeps) cv.notify_all();
        }
    }

    void wait_idle() {
        if (spin([this] { return !busy.load(std::memory_order_acquire); })) return;
        std::unique_lock<std::mutex> lock(m);
        owner_sleeps = true;
        cv.wait(lock, [this] { return !busy.load(std::memory_order_acquire); });
        owner_sleeps = false;
    }
};

Worker::~Worker() {
    if (!thread_) return;
    thread_->wait_idle();
    {
        std::lock_guard<std::mutex> lock(thread_->m);
        thread_->quit = true;
        thread_->cv.notify_all();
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
    thread_->wait_idle();
    thread_->job = job;
    thread_->arg = arg;
    thread_->busy.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(thread_->m);
    if (thread_->worker_sleeps) thread_->cv.notify_all();
}

void Worker::wait() {
    if (thread_) thread_->wait_idle();
}

void yield_thread() { std::this_thread::yield(); }
#else
Worker::~Worker() = default;
bool Worker::available() { return false; }
void Worker::start(void (*)(void*), void*) {}
void Worker::wait() {}
void yield_thread() {}
#endif

}  // namespace picfmt

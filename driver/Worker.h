// The library's own thread that hosts every Qt object of the driver. Callers
// hand it work through a queue guarded by a std::mutex, so that nothing the
// callers own crosses threads through Qt's event queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QObject;

namespace driver {

class Worker {
  public:
    static Worker& instance();

    // Runs fn on the worker thread later.
    void post(std::function<void()> fn);
    // Runs fn on the worker thread and waits for it (inline when called there).
    void call(const std::function<void()>& fn);
    bool onWorker() const;

    // Runs once on the worker thread before it ends (to free Qt objects).
    void setShutdownHook(std::function<void()> hook);
    // Registers the exit handler again so that it runs before Qt's global
    // objects created until now are destroyed.
    void armExitHandler();
    void shutdown();

    void drain(); // worker thread only

  private:
    Worker();
    void run();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    std::function<void()> m_shutdownHook;
    QObject* m_hub = nullptr;
    bool m_ready = false;
    bool m_wakePending = false;
    bool m_stopped = false;
    bool m_ownApp = false; // the library made the application object itself
    std::thread m_thread;
    std::thread::id m_threadId;
};

} // namespace driver

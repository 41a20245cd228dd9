#include "Worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QObject>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

namespace driver {

class WorkerHub : public QObject {
    Q_OBJECT
  public:
    explicit WorkerHub(Worker* worker) : m_worker(worker) {}
    Q_INVOKABLE void drain() { m_worker->drain(); }
    Q_INVOKABLE void quit() { m_loop.quit(); }
    QEventLoop& loop() { return m_loop; }

  private:
    Worker* m_worker;
    QEventLoop m_loop;
};

namespace {
void exitHandler() {
    Worker::instance().shutdown();
}
} // namespace

Worker& Worker::instance() {
    // Never destroyed: the exit handler stops the thread instead.
    static Worker* worker = new Worker;
    return *worker;
}

Worker::Worker() {
    m_thread = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_ready; });
    std::atexit(exitHandler);
    // The host's application object delivers the worker's events; once it is
    // gone the worker could not be told to stop, so stop it while it exists.
    if (!m_ownApp)
        qAddPostRoutine(exitHandler);
}

void Worker::run() {
    // Without an application object Qt delivers no events to any thread, so
    // the library brings its own when the host program has none.
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "libkelda2";
        static char* argv[] = {name, nullptr};
        const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
        app = std::make_unique<QCoreApplication>(argc, argv);
        std::setlocale(LC_ALL, savedLocale.c_str());
    }
    const bool ownApp = app != nullptr;
    if (!std::getenv("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus.plugins.*.info=false"));
    auto hub = std::make_unique<WorkerHub>(this);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hub = hub.get();
        m_ownApp = ownApp;
        m_threadId = std::this_thread::get_id();
        m_ready = true;
        m_wakePending = true;
    }
    m_cv.notify_all();
    drain();
    hub->loop().exec();

    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hook = m_shutdownHook;
    }
    if (hook)
        hook();
    drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hub = nullptr;
    }
    hub.reset();
    app.reset();
}

void Worker::post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopped)
        return;
    m_queue.push_back(std::move(fn));
    const bool wake = !m_wakePending;
    m_wakePending = true;
    // Posted under the lock that drain() takes: Qt's own queue lock is
    // invisible to ThreadSanitizer, this one orders the event's creation
    // before the worker deletes it.
    if (wake && m_hub)
        QMetaObject::invokeMethod(m_hub, "drain", Qt::QueuedConnection);
}

void Worker::call(const std::function<void()>& fn) {
    if (onWorker()) {
        fn();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return;
    }
    post([&] {
        fn();
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneCv.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

bool Worker::onWorker() const {
    return std::this_thread::get_id() == m_threadId;
}

void Worker::setShutdownHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutdownHook = std::move(hook);
}

void Worker::armExitHandler() {
    std::atexit(exitHandler);
}

void Worker::drain() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty()) {
                m_wakePending = false;
                return;
            }
            fn = std::move(m_queue.front());
            m_queue.pop_front();
        }
        fn();
    }
}

void Worker::shutdown() {
    QObject* hub = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped || onWorker())
            return;
        hub = m_hub;
    }
    if (hub)
        QMetaObject::invokeMethod(hub, "quit", Qt::QueuedConnection);
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    m_queue.clear();
}

} // namespace driver

#include "Worker.moc"

/*
 * Routes every user message through one replaceable handler held in function-local statics behind
 * a mutex. setMessageHandler swaps the handler; showMessage copies it under the lock and calls it
 * after releasing the lock, so a handler may itself call either function without deadlocking.
 */
#include "MessageSink.h"

#include <cstdio>
#include <mutex>

namespace can {

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
MessageHandler& currentHandler() {
    static MessageHandler handler;
    return handler;
}
} // namespace

MessageHandler setMessageHandler(MessageHandler handler) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    MessageHandler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

void showMessage(const std::string& text, MessageIcon icon) {
    MessageHandler handler;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        handler = currentHandler();
    }
    if (handler)
        handler("Calvo", text, icon);
    else
        std::fprintf(stderr, "Calvo: %s\n", text.c_str());
}

} // namespace can

// The one way the CAN client reports to the user: a message box captioned
// "Calvo". The wizard installs a handler that shows one; tests install one
// that records; without a handler the text goes to stderr.
#pragma once

#include <functional>
#include <string>

namespace can {

enum class MessageIcon { Error, Warning, Information };

using MessageHandler =
    std::function<void(const std::string& caption, const std::string& text, MessageIcon icon)>;

// Installs handler (an empty one restores the default) and returns the previous one.
MessageHandler setMessageHandler(MessageHandler handler);
void showMessage(const std::string& text, MessageIcon icon);

} // namespace can

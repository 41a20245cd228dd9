#pragma once
// Every message box of the wizard, captioned "Calvo", goes through here, so
// that tests (and scripted runs) can answer or record them.

#include <QString>
#include <functional>

class QWidget;

namespace wizard {

enum class TMessageIcon { Error, Warning, Information };
enum class TMessageButtons { Ok, OkCancel, SaveDiscardCancel };
enum class TMessageResult { Ok, Cancel, Save, Discard };

struct TMessage {
    QString sCaption;
    QString sText;
    TMessageIcon eIcon = TMessageIcon::Information;
    TMessageButtons eButtons = TMessageButtons::Ok;
};

// Answers instead of a window. Returns the previous answerer; an empty one
// shows real message boxes.
using TMessageAnswerer = std::function<TMessageResult(const TMessage& Message)>;
TMessageAnswerer SetMessageAnswerer(TMessageAnswerer Answerer);

// Caption of every message box.
extern const char* const kMessageCaption;

TMessageResult ShowMessage(QWidget* Parent, const QString& Text, TMessageIcon Icon,
                           TMessageButtons Buttons = TMessageButtons::Ok);

// Text as the message box shows it: a "!", "?" or ":" written after a blank
// is bound to the word before it, so that wrapping never leaves it alone on
// a line. Answerers get the text unchanged.
QString DisplayedMessageText(const QString& Text);

// Routes the CAN client's messages (can::showMessage) here.
void InstallCanMessageHandler();

} // namespace wizard

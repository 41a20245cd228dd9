/*
 * Every message the wizard shows passes through ShowMessage, which hands it to the installed
 * answerer when one is set and otherwise opens a modal QMessageBox with the fixed caption. The
 * answerer lives in one function-local static that SetMessageAnswerer and ShowMessage share. Only
 * the real box gets its text through DisplayedMessageText, and InstallCanMessageHandler feeds the
 * CAN client's messages into the same path.
 */
#include "wizard/MessageBox.h"

#include "MessageSink.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>

namespace wizard {

const char* const kMessageCaption = "Calvo";

namespace {

TMessageAnswerer& Answerer() {
    static TMessageAnswerer answerer;
    return answerer;
}

// Information, and any value the switch does not list, maps to QMessageBox::Information.
QMessageBox::Icon BoxIcon(TMessageIcon Icon) {
    switch (Icon) {
    case TMessageIcon::Error:
        return QMessageBox::Critical;
    case TMessageIcon::Warning:
        return QMessageBox::Warning;
    case TMessageIcon::Information:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

TMessageAnswerer SetMessageAnswerer(TMessageAnswerer Value) {
    // The old answerer is moved out first, and the moved-from static is overwritten right after by
    // the new value.
    TMessageAnswerer previous = std::move(Answerer());
    Answerer() = std::move(Value);
    return previous;
}

TMessageResult ShowMessage(QWidget* Parent, const QString& Text, TMessageIcon Icon,
                           TMessageButtons Buttons) {
    const TMessage message{QString::fromLatin1(kMessageCaption), Text, Icon, Buttons};
    // The answerer's result is returned as is, and no window opens.
    if (Answerer())
        return Answerer()(message);
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    if (Buttons == TMessageButtons::OkCancel) {
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    } else if (Buttons == TMessageButtons::SaveDiscardCancel) {
        buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
        // Only the three-button form defaults to Save; the Ok and OkCancel boxes default to Ok.
        defaultButton = QMessageBox::Save;
    }
    // With no parent, the box is placed over the window that is currently in front.
    QMessageBox box(BoxIcon(Icon), message.sCaption, DisplayedMessageText(Text), buttons,
                    Parent ? Parent : QApplication::activeWindow());
    box.setDefaultButton(defaultButton);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return TMessageResult::Ok;
    case QMessageBox::Save:
        return TMessageResult::Save;
    case QMessageBox::Discard:
        return TMessageResult::Discard;
    // Cancel, and any other button exec returns, count as Cancel.
    default:
        return TMessageResult::Cancel;
    }
}

QString DisplayedMessageText(const QString& Text) {
    // "... hardware !": the mark stays on the line of its word.
    static const QRegularExpression looseMark(QStringLiteral(" ([!?:])(?=\\s|$)"));
    QString shown = Text;
    // A blank becomes a no-break space only when the mark after it ends the text or is followed by
    // whitespace; in "Status :ok" the mark is followed by a letter, so the blank stays.
    shown.replace(looseMark, QStringLiteral("\u00A0\\1"));
    return shown;
}

void InstallCanMessageHandler() {
    can::setMessageHandler([](const std::string&, const std::string& text, can::MessageIcon icon) {
        TMessageIcon i = TMessageIcon::Information;
        if (icon == can::MessageIcon::Error)
            i = TMessageIcon::Error;
        else if (icon == can::MessageIcon::Warning)
            i = TMessageIcon::Warning;
        // The CAN client's own caption is dropped in favour of the wizard's caption, the text is
        // decoded from the local 8-bit encoding, and the result is ignored because this box offers
        // only Ok.
        ShowMessage(nullptr, QString::fromLocal8Bit(text.c_str()), i);
    });
}

} // namespace wizard

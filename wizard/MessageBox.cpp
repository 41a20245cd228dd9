#include "wizard/MessageBox.h"

#include "MessageSink.h"

#include <QApplication>
#include <QMessageBox>

namespace wizard {

const char* const kMessageCaption = "Calvo";

namespace {

TMessageAnswerer& Answerer() {
    static TMessageAnswerer answerer;
    return answerer;
}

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
    TMessageAnswerer previous = std::move(Answerer());
    Answerer() = std::move(Value);
    return previous;
}

TMessageResult ShowMessage(QWidget* Parent, const QString& Text, TMessageIcon Icon,
                           TMessageButtons Buttons) {
    const TMessage message{QString::fromLatin1(kMessageCaption), Text, Icon, Buttons};
    if (Answerer())
        return Answerer()(message);
    const QMessageBox::StandardButtons buttons =
        Buttons == TMessageButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                             : QMessageBox::StandardButtons(QMessageBox::Ok);
    QMessageBox box(BoxIcon(Icon), message.sCaption, Text, buttons,
                    Parent ? Parent : QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? TMessageResult::Ok : TMessageResult::Cancel;
}

void InstallCanMessageHandler() {
    can::setMessageHandler([](const std::string&, const std::string& text, can::MessageIcon icon) {
        TMessageIcon i = TMessageIcon::Information;
        if (icon == can::MessageIcon::Error)
            i = TMessageIcon::Error;
        else if (icon == can::MessageIcon::Warning)
            i = TMessageIcon::Warning;
        ShowMessage(nullptr, QString::fromLocal8Bit(text.c_str()), i);
    });
}

} // namespace wizard

// Calvo: the configuration wizard for thermocouple CAN modules.

#include "common/VersionNote.h"
#include "wizard/MainForm.h"

#include <QApplication>

CALVO_EMBED_FILE_VERSION(1, 0, 0, 0);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("calvo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Calvo"));
    TMainForm form;
    if (!form.Started())
        return 1;
    form.show();
    return app.exec();
}

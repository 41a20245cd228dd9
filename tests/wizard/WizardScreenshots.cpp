// Draws the wizard's pages into PNG files, as a user sees them after walking
// there with Next:
//   wizard-screenshots --screenshot-dir DIR
// Runs the real driver on a private virtual bus.

#include "common/VersionNote.h"
#include "components/TorviWizard.h"
#include "components/TorviWizardButton.h"
#include "wizard/MainForm.h"
#include "wizard/MessageBox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

// The welcome page shows the version of the running program; show the wizard's.
CALVO_EMBED_FILE_VERSION(1, 0, 0, 0);

int main(int argc, char** argv) {
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("KELDA2_RUNTIME_DIR"))
        qputenv("KELDA2_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Saves the wizard's pages as PNG files.");
    parser.addHelpOption();
    const QCommandLineOption dirOption("screenshot-dir", "Folder for the PNG files.", "DIR");
    parser.addOption(dirOption);
    parser.process(app);
    const QDir dir(parser.value(dirOption).isEmpty() ? QStringLiteral(".")
                                                      : parser.value(dirOption));

    // A message would wait for a user; say what it was instead.
    wizard::SetMessageAnswerer([](const wizard::TMessage& Message) {
        std::fprintf(stderr, "message: %s\n", qPrintable(Message.sText));
        return wizard::TMessageResult::Ok;
    });
    TMainForm form;
    if (!form.Started())
        return 1;
    form.show();
    static const char* const names[] = {"welcome", "open", "temperature", "reference-temperature",
                                        "save"};
    for (int page = 0; page < 5; ++page) {
        QApplication::processEvents();
        const QString file =
            dir.filePath(QStringLiteral("wizard-%1-%2.png").arg(page + 1).arg(names[page]));
        if (!form.grab().save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
        // Next from the save page would write a file; stop before it.
        if (page < 4)
            form.WizardCtrl()->ButtonNext().Control()->click();
    }
    form.close();
    return 0;
}

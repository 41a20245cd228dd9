// Draws the wizard's pages into PNG files, as a user sees them after walking
// there with Next:
//   wizard-screenshots --screenshot-dir DIR [--size WIDTHxHEIGHT]
// With --size the window has that size and the file names end in it.
// Runs the real driver on a private virtual bus with calvo-module-sim (from
// beside this program) playing modules 1, 2 and 5, and walks the whole
// wizard: a saved file, 250 kBit/s as target, module 2 configured.

#include "common/VersionNote.h"
#include "components/TorviEdit.h"
#include "components/TorviListBox.h"
#include "components/TorviWizard.h"
#include "components/TorviWizardButton.h"
#include "wizard/ChannelGrid.h"
#include "wizard/ChannelTableModel.h"
#include "wizard/MainForm.h"
#include "wizard/MessageBox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <cstdio>
#include <functional>

// The welcome page shows the version of the running program; show the wizard's.
CALVO_EMBED_FILE_VERSION(1, 0, 0, 0);

namespace {

quint16 FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Runs the event loop until Done or the time is up.
bool WaitFor(const std::function<bool()>& Done, int TimeoutMs) {
    QDeadlineTimer deadline(TimeoutMs);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

bool StartSimulator(QProcess& Sim, quint16 Port) {
    Sim.setProgram(QCoreApplication::applicationDirPath() + "/calvo-module-sim");
    Sim.setArguments(
        {"--modules", "1,2,5", "--channel", QStringLiteral("tcp://127.0.0.1:%1/can0").arg(Port)});
    Sim.start();
    QString output;
    return WaitFor(
               [&] {
                   Sim.waitForReadyRead(10);
                   output += QString::fromUtf8(Sim.readAllStandardOutput());
                   return output.contains("ready on the") || Sim.state() == QProcess::NotRunning;
               },
               10000) &&
           Sim.state() == QProcess::Running;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir work;
    if (qEnvironmentVariableIsEmpty("KELDA2_RUNTIME_DIR"))
        qputenv("KELDA2_RUNTIME_DIR", work.path().toLocal8Bit());
    const quint16 port = FreePort();
    qputenv("KELDA2_VIRTUALCAN_PORT", QByteArray::number(port));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Saves the wizard's pages as PNG files.");
    parser.addHelpOption();
    const QCommandLineOption dirOption("screenshot-dir", "Folder for the PNG files.", "DIR");
    parser.addOption(dirOption);
    const QCommandLineOption sizeOption("size", "Window size, e.g. 1920x1080.", "WxH");
    parser.addOption(sizeOption);
    parser.process(app);
    QSize size;
    QString suffix;
    if (parser.isSet(sizeOption)) {
        const QStringList parts = parser.value(sizeOption).split('x');
        if (parts.size() == 2)
            size = QSize(parts[0].toInt(), parts[1].toInt());
        if (!size.isValid()) {
            std::fprintf(stderr, "--size wants WIDTHxHEIGHT\n");
            return 1;
        }
        suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
    }
    const QDir dir(parser.value(dirOption).isEmpty() ? QStringLiteral(".")
                                                     : parser.value(dirOption));

    QProcess sim;
    if (!StartSimulator(sim, port)) {
        std::fprintf(stderr, "calvo-module-sim did not start\n");
        return 1;
    }
    // A message would wait for a user; say what it was instead.
    wizard::SetMessageAnswerer([](const wizard::TMessage& Message) {
        std::fprintf(stderr, "message: %s\n", qPrintable(Message.sText));
        return wizard::TMessageResult::Ok;
    });
    int result = 0;
    {
        TMainForm form;
        if (!form.Started())
            return 1;
        if (size.isValid())
            form.resize(size);
        form.show();
        // Focus frames show only in the active window.
        form.activateWindow();
        WaitFor([&] { return form.isActiveWindow(); }, 2000);
        TorviWizard* wizard = form.WizardCtrl();
        auto enabled = [wizard](TorviWizardButtonKind Kind) {
            QPushButton* b = wizard->Button(Kind).Control();
            return b->isVisible() && b->isEnabled();
        };
        auto next = [wizard] { wizard->ButtonNext().Control()->click(); };
        auto shoot = [&](int Page, const char* Name) {
            QApplication::processEvents();
            const QString file =
                dir.filePath(QStringLiteral("wizard-%1-%2%3.png").arg(Page).arg(Name).arg(suffix));
            if (!form.grab().save(file, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return false;
            }
            std::printf("%s\n", qPrintable(file));
            return true;
        };

        static const char* const names[] = {"welcome", "open", "temperature",
                                            "reference-temperature", "save"};
        bool ok = true;
        for (int page = 0; ok && page < 5; ++page) {
            // A refused offset with its mark and the line under the grid,
            // then the page as it is with the current cell's frame in a
            // follower row.
            if (page == 2) {
                TChannelGrid* grid = form.TempGrid();
                const QModelIndex offset = grid->Model()->index(1, TChannelTableModel::colOffset);
                grid->setCurrentIndex(offset);
                grid->setFocus();
                grid->Model()->setData(offset, QStringLiteral("-273.15"));
                ok = shoot(3, "temperature-refused");
                grid->Model()->setData(offset, QStringLiteral("-273"));
            }
            if (page == 4)
                form.eSaveFilePath()->setText(work.filePath("oven.dbc"));
            ok = shoot(page + 1, names[page]);
            next();
        }
        // The CAN page with the virtual hardware at 500 kBit/s.
        ok = ok && form.ActivePageIndex() == wizard::wpCAN && shoot(6, "can-connection");
        next();
        // 250 kBit/s as the module's own bit rate.
        if (ok && form.ActivePageIndex() == wizard::wpBaudrate) {
            TorviListBox* list = form.lbBaudrate();
            // A custom value first, with its reminder.
            list->setCurrentRow(list->count() - 1);
            emit list->itemClicked(list->currentItem());
            form.eBaudrateVal()->setText(QStringLiteral("0000"));
            ok = shoot(7, "bit-rate-refused");
            form.eBaudrateVal()->setText(QStringLiteral("4914"));
            ok = ok && shoot(7, "bit-rate-custom");
            list->setCurrentRow(2);
            emit list->itemClicked(list->currentItem());
            ok = shoot(7, "bit-rate");
        } else {
            ok = false;
        }
        next();
        ok = ok && WaitFor([&] { return enabled(bkBack); }, 15000);
        if (ok) {
            QTreeWidget* modules = form.lvDetectedNodes();
            for (int row = 0; row < modules->topLevelItemCount(); ++row)
                if (modules->topLevelItem(row)->text(1) == "2")
                    modules->setCurrentItem(modules->topLevelItem(row));
            ok = shoot(8, "detection");
        }
        next();
        ok = ok && form.ActivePageIndex() == wizard::wpSend &&
             WaitFor([&] { return enabled(bkNext); }, 30000) && shoot(9, "transmission");
        next();
        ok = ok && form.ActivePageIndex() == wizard::wpFinish && shoot(10, "finish");
        // The module gone in the middle: back to the list and transmit again.
        sim.kill();
        sim.waitForFinished(3000);
        wizard->ButtonBack().Control()->click();
        ok = ok && form.ActivePageIndex() == wizard::wpDetect;
        next();
        ok = ok && form.ActivePageIndex() == wizard::wpSend &&
             WaitFor([&] { return enabled(bkNext); }, 40000) && shoot(9, "transmission-failed");
        next();
        ok = ok && form.ActivePageIndex() == wizard::wpFinish && shoot(10, "finish-failed");
        // Two message boxes as they are shown.
        const struct {
            const char* name;
            const char* text;
            QMessageBox::Icon icon;
            QMessageBox::StandardButtons buttons;
        } boxes[] = {
            {"message-admin-rights",
             "Error: Administrator rights are required to add or modify CAN hardware !",
             QMessageBox::Critical, QMessageBox::Ok},
            {"message-save-changes", "Save changes?", QMessageBox::Warning,
             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel},
        };
        for (const auto& b : boxes) {
            if (!ok || !suffix.isEmpty())
                break;
            QMessageBox box(b.icon, QStringLiteral("Calvo"),
                            wizard::DisplayedMessageText(QString::fromLatin1(b.text)), b.buttons,
                            &form);
            box.show();
            QApplication::processEvents();
            const QString file = dir.filePath(QStringLiteral("%1.png").arg(b.name));
            ok = box.grab().save(file, "PNG");
            std::printf("%s\n", qPrintable(file));
        }
        if (!ok) {
            std::fprintf(stderr, "the walk stopped on page %d\n", form.ActivePageIndex() + 1);
            result = 1;
        }
        form.close();
    }
    sim.terminate();
    sim.waitForFinished(3000);
    return result;
}

// Calvo: the configuration wizard for thermocouple CAN modules.

#include "common/TimeZoneOnce.h"
#include "common/VersionNote.h"
#include "wizard/MainForm.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

CALVO_EMBED_FILE_VERSION(1, 0, 0, 0);

namespace {

// The Qt options listed here are ones that QApplication itself consumes.
const char* const kHelp =
    "Usage: calvo [QT-OPTIONS]\n"
    "Configures CAN thermocouple measurement modules: a wizard that builds a module's\n"
    "configuration, saves and reopens it as a .dbc file, finds the modules on the bus\n"
    "and writes the configuration into one of them. Every choice is made in the wizard.\n"
    "\n"
    "Options:\n"
    "  -h, --help            show this help and exit\n"
    "  -platform NAME        Qt platform plugin, e.g. xcb or wayland\n"
    "  -style NAME           Qt widget style, e.g. Fusion\n";

} // namespace

int main(int argc, char** argv) {
    common::ReadTimeZoneOnce();
    // Answered before the GUI starts, so that it works without a display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            // The option counts in any argument position; the help is printed and the program
            // exits with 0 before Qt parses anything.
            std::fputs(kHelp, stdout);
            return 0;
        }
    // QApplication removes the Qt options it recognises, such as -style, from argc and argv.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("calvo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Calvo"));
    TMainForm form;
    // A form that fails to start ends the program with exit code 1 before any window is shown.
    if (!form.Started())
        return 1;
    form.show();
    // The event loop's exit code becomes the program's exit code.
    return app.exec();
}

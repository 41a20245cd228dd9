#include "components/ThemeChangeWatcher.h"

#include <QCoreApplication>
#include <QEvent>

TThemeChangeWatcher::TThemeChangeWatcher(QWidget* Window) : QObject(Window), m_window(Window) {
    if (Window)
        Window->installEventFilter(this);
}

bool TThemeChangeWatcher::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == m_window) {
        switch (Event->type()) {
        case QEvent::ThemeChange:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
            Repaint();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(Watched, Event);
}

void TThemeChangeWatcher::Repaint() {
    if (!m_window)
        return;
    ++m_nRepaints;
    // Children paint colours of their own (steps, title, panels): repaint
    // every one of them, not only the window's own area.
    m_window->update();
    for (QWidget* w : m_window->findChildren<QWidget*>())
        w->update();
}

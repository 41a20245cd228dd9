#pragma once
// Repaints a window when the desktop's theme, palette or style changes.

#include <QObject>
#include <QPointer>
#include <QWidget>

class TThemeChangeWatcher : public QObject {
    Q_OBJECT

  public:
    // Watches Window for as long as it lives (the watcher is its child).
    explicit TThemeChangeWatcher(QWidget* Window);

    // Number of repaints requested so far.
    int RepaintCount() const { return m_nRepaints; }

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    void Repaint();

    QPointer<QWidget> m_window;
    int m_nRepaints = 0;
};

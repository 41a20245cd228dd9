#pragma once
// The line under a channel grid that keeps what the last edit was told: why a
// typed value was refused (error picture, the cell keeps its value) or what
// it changed beyond its cell. Hidden while there is nothing to say.

#include "components/TorviPanel.h"

class QLabel;

class TGridNotice : public TorviPanel {
    Q_OBJECT

  public:
    explicit TGridNotice(QWidget* Parent = nullptr);

    void Show(const QString& Text, bool Refused);
    QLabel* Label() const { return m_lbText; }
    bool Refused() const { return m_fRefused; }

  private:
    QLabel* m_imgKind;
    QLabel* m_lbText;
    bool m_fRefused = false;
};

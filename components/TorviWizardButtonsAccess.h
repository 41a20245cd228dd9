#pragma once
// The wizard's buttons panel: holds the navigation buttons and paints the
// top border and the footer text.

#include <QWidget>

class TorviWizard;

class TorviWizardButtonsAccess : public QWidget {
    Q_OBJECT

  public:
    explicit TorviWizardButtonsAccess(TorviWizard* AOwner);

    // The rectangle the footer text is drawn in: from (8, 8) to 8 pixels
    // left of the leftmost visible button (or of the right edge) and 8 above
    // the bottom.
    QRect FooterTextRect() const;

  protected:
    void paintEvent(QPaintEvent* Event) override;

  private:
    TorviWizard* FOwner;
};

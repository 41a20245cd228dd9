#pragma once
// One page of a TorviWizard: a container for the page's own controls, with
// the texts the steps panel and the title bar show and the navigation buttons
// the page wants.

#include "components/TorviWizardTypes.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>

class TorviWizard;

class TorviWizardPage : public QWidget {
    Q_OBJECT

  public:
    // Joins AWizard as its last page when one is given; hidden until shown
    // by a page change.
    explicit TorviWizardPage(TorviWizard* AWizard = nullptr);
    // Leaves the wizard first.
    ~TorviWizardPage() override;

    // Text of the page's step in the steps panel.
    QString Caption() const { return FsCaption; }
    void SetCaption(const QString& Value);
    // Title bar texts; an empty caption takes the title.
    QString Title() const { return FsTitle; }
    void SetTitle(const QString& Value);
    QString SubTitle() const { return FsSubTitle; }
    void SetSubTitle(const QString& Value);

    // Buttons shown and enabled while this page is active (both default
    // [bkBack, bkNext, bkCancel]).
    TorviWizardButtonSet EnabledButtons() const { return FEnabledButtons; }
    void SetEnabledButtons(TorviWizardButtonSet Value);
    TorviWizardButtonSet VisibleButtons() const { return FVisibleButtons; }
    void SetVisibleButtons(TorviWizardButtonSet Value);
    // Enables or disables one button; only for a visible kind and only when
    // its state changes.
    void EnableButton(TorviWizardButtonKind ButtonKind, bool ButtonEnabled);

    // Background colour of the page.
    QColor Color() const;
    void SetColor(const QColor& Value);

    // Position in the wizard's page list, or -1.
    int32_t PageIndex() const;
    TorviWizard* Wizard() const { return FWizard; }
    // Leaves the old wizard and joins the new one (appended, made active).
    void SetWizard(TorviWizard* Value);

  private:
    friend class TorviWizard;
    TorviWizard* OwningWizard() const;

    TorviWizard* FWizard = nullptr;
    QString FsTitle;
    QString FsSubTitle;
    QString FsCaption;
    TorviWizardButtonSet FEnabledButtons{bkBack, bkNext, bkCancel};
    TorviWizardButtonSet FVisibleButtons{bkBack, bkNext, bkCancel};
};

#pragma once
// A channel grid: a flat table over a TChannelTableModel with a check box,
// text, spin or drop-down editor per column. The message's cells of follower
// rows are drawn grey as text; check boxes of other rows sit centred. The
// columns grow with the grid; an offset the module rounds carries a mark.

#include "wizard/ChannelTableModel.h"

#include <QColor>
#include <QPalette>
#include <QTableView>
#include <utility>

class TChannelGrid : public QTableView {
    Q_OBJECT

  public:
    explicit TChannelGrid(QWidget* Parent = nullptr);

    TChannelTableModel* Model() const { return m_pModel; }

    // Contrast ratio of two colours (1 to 21, as the WCAG define it).
    static double ContrastRatio(const QColor& A, const QColor& B);
    // Text and background of the message cells of follower rows: grey and
    // read-only looking, with a contrast of at least 4.5:1.
    static std::pair<QColor, QColor> FollowerCellColors(const QPalette& Palette);
    // The frame around the current cell, in a selected row or not.
    static QColor FocusFrameColor(const QPalette& Palette, bool Selected);

  protected:
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;

  private:
    // The selection colour dark (or light) enough for its text.
    void ApplyReadablePalette();
    // The columns' own widths, grown alike to fill a wider grid.
    void ApplyColumnWidths();

    TChannelTableModel* m_pModel;
};

#pragma once
// A channel grid: a flat table over a TChannelTableModel with a check box,
// text, spin or drop-down editor per column. The message's cells of follower
// rows are drawn grey as text; check boxes of other rows sit centred.

#include "wizard/ChannelTableModel.h"

#include <QTableView>

class TChannelGrid : public QTableView {
    Q_OBJECT

  public:
    explicit TChannelGrid(QWidget* Parent = nullptr);

    TChannelTableModel* Model() const { return m_pModel; }

  private:
    TChannelTableModel* m_pModel;
};

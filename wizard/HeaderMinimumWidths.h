#pragma once
// Per-column minimum widths of a list's header (the header itself knows only
// one minimum for all). A column dragged narrower stops at its minimum; one
// dragged wider stops where the stretching column would fall below its own.

#include <QObject>
#include <vector>

class QHeaderView;

class THeaderMinimumWidths : public QObject {
    Q_OBJECT

  public:
    // Minimums[i] is the least width of section i; StretchSection fills the
    // rest of the header's width.
    THeaderMinimumWidths(QHeaderView* Header, std::vector<int> Minimums, int StretchSection);

  private:
    void SectionResized(int Section, int NewSize);
    int Minimum(int Section) const;

    QHeaderView* m_pHeader;
    std::vector<int> m_Minimums;
    int m_nStretchSection;
    bool m_fAdjusting = false;
};

/*
 * Keeps each header section at or above its own minimum width, and stops a widening section where
 * the stretching section would fall below its minimum. It reacts to sectionResized and resizes the
 * section again when the new size breaks either limit.
 */
#include "wizard/HeaderMinimumWidths.h"

#include <QHeaderView>

THeaderMinimumWidths::THeaderMinimumWidths(QHeaderView* Header, std::vector<int> Minimums,
                                           int StretchSection)
    : QObject(Header), m_pHeader(Header), m_Minimums(std::move(Minimums)),
      m_nStretchSection(StretchSection) {
    // The header's own minimum becomes the least positive entry, so it never blocks a section
    // above its minimum; the larger minimums are held in SectionResized.
    int least = 0;
    for (int m : m_Minimums)
        if (m > 0 && (least == 0 || m < least))
            least = m;
    if (least > 0)
        Header->setMinimumSectionSize(least);
    Header->setSectionResizeMode(StretchSection, QHeaderView::Stretch);
    connect(Header, &QHeaderView::sectionResized, this,
            [this](int Section, int, int NewSize) { SectionResized(Section, NewSize); });
}

int THeaderMinimumWidths::Minimum(int Section) const {
    return Section >= 0 && Section < static_cast<int>(m_Minimums.size())
               ? m_Minimums[static_cast<size_t>(Section)]
               : 0;
}

void THeaderMinimumWidths::SectionResized(int Section, int NewSize) {
    if (m_fAdjusting || Section == m_nStretchSection || m_pHeader->isSectionHidden(Section))
        return;
    int size = qMax(NewSize, Minimum(Section));
    // Room left for this section with the stretching one at its minimum.
    int others = 0;
    for (int s = 0; s < m_pHeader->count(); ++s)
        if (s != Section && s != m_nStretchSection && !m_pHeader->isSectionHidden(s))
            others += m_pHeader->sectionSize(s);
    // Example: header 800 px wide, other sections 500 px, stretch minimum 100: room is 200, so a
    // drag to 250 ends at 200 unless this section's minimum is higher.
    const int room = m_pHeader->width() - others - Minimum(m_nStretchSection);
    // Only on screen: widths set while the list is built come before its width.
    if (m_pHeader->isVisible() && size > room)
        size = qMax(room, Minimum(Section));
    if (size != NewSize) {
        // resizeSection emits sectionResized again; the flag makes that nested call return at
        // once.
        m_fAdjusting = true;
        m_pHeader->resizeSection(Section, size);
        m_fAdjusting = false;
    }
}

/*
 * Implements TorviListBox. A selection change reaches OnChange in one of two ways: through
 * CurrentRowChanged, which acts only while a TUserInput guard is active in the key and mouse
 * handlers, or from SetItemIndex, which zeroes that count with TProgramChange and raises the event
 * itself. m_nOldItemIndex holds the selection last reported; removed rows and model resets set it
 * to -1. In the owner-drawn styles, TListBoxDelegate sends painting to DrawItem and fixes the
 * entry height, while ApplyFrame, ApplyColors and event handle the flat vsNET border and the
 * background for the enabled and disabled states.
 */
#include "components/TorviListBox.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <memory>

// Counts the input events in progress: selection changes while one runs
// come from the user.
class TorviListBox::TUserInput {
  public:
    // Nested events each add one, and the destructor takes it back on every return path, so the
    // count is above zero only while a handler runs.
    explicit TUserInput(int& Counter) : m_counter(Counter) { ++m_counter; }
    ~TUserInput() { --m_counter; }
    TUserInput(const TUserInput&) = delete;
    TUserInput& operator=(const TUserInput&) = delete;

  private:
    int& m_counter;
};

namespace {

// Sets a counter to 0 for the lifetime of the guard: changes made by the
// program while handling user input are not the user's.
class TProgramChange {
  public:
    // Zeroing rather than decrementing also covers changes made by OnChange code called from
    // inside a mouse or key handler. The old count comes back when the guard ends.
    explicit TProgramChange(int& Counter) : m_counter(Counter), m_old(Counter) { m_counter = 0; }
    ~TProgramChange() { m_counter = m_old; }
    TProgramChange(const TProgramChange&) = delete;
    TProgramChange& operator=(const TProgramChange&) = delete;

  private:
    int& m_counter;
    int m_old;
};

class TListBoxDelegate : public QStyledItemDelegate {
  public:
    explicit TListBoxDelegate(TorviListBox* List) : QStyledItemDelegate(List), m_list(List) {}

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        if (m_list->Style() == lbStandard) {
            QStyledItemDelegate::paint(Painter, Option, Index);
            return;
        }
        // DrawItem and OnDrawItem change the font and pen, so the painter state is saved around
        // them for the focus frame and the following entries.
        Painter->save();
        m_list->DrawItem(*Painter, Index.row(), Option.rect,
                         Option.state.testFlag(QStyle::State_Selected));
        Painter->restore();
        // The focus frame is drawn after the entry, so custom drawing cannot cover it.
        if (Option.state.testFlag(QStyle::State_HasFocus)) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(Option);
            focus.backgroundColor = Option.palette.color(QPalette::Highlight);
            m_list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, Painter, m_list);
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QSize s = QStyledItemDelegate::sizeHint(Option, Index);
        // The width stays Qt's, and every owner-drawn entry takes ItemHeight.
        if (m_list->Style() != lbStandard)
            s.setHeight(m_list->ItemHeight());
        return s;
    }

  private:
    TorviListBox* m_list;
};

} // namespace

TorviListBox::TorviListBox(QWidget* Parent) : QListWidget(Parent) {
    m_clBorderColor = palette().color(QPalette::Dark);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new TListBoxDelegate(this));
    // Each current-row change passes through CurrentRowChanged, which drops the program's own
    // changes.
    connect(this, &QListWidget::currentRowChanged, this,
            [this](int Row) { CurrentRowChanged(Row); });
    // Deleting entries forgets the remembered selection.
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { m_nOldItemIndex = -1; });
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { m_nOldItemIndex = -1; });
    ApplyFrame();
    ApplyColors();
}

TorviListBox::~TorviListBox() {
    // The base classes clear the model after this part is gone.
    disconnect(model(), nullptr, this, nullptr);
    // This also drops the currentRowChanged link, whose lambda calls back into this class.
    disconnect(this, nullptr, this, nullptr);
}

void TorviListBox::CurrentRowChanged(int Row) {
    // Changes made with no input guard active come from the program, and SetItemIndex and
    // DeleteItem report those themselves.
    if (m_nUserInput == 0)
        return;
    const int32_t old = m_nOldItemIndex;
    // Example: with 1 remembered, the user clicks row 3. OldItemIndex becomes 3 before
    // OnChange(this, 1) runs, so the handler sees both values.
    m_nOldItemIndex = Row;
    if (m_OnChange)
        m_OnChange(this, old);
}

void TorviListBox::SetItemIndex(int32_t Value) {
    TProgramChange program(m_nUserInput);
    // Anything outside 0..count()-1 clears the selection: with three entries, 5 and -7 both become
    // -1.
    if (Value < -1 || Value >= count())
        Value = -1;
    setCurrentRow(Value);
    // The comparison is with the remembered index, not the previous row, so setting the remembered
    // index again stays silent.
    if (Value == m_nOldItemIndex)
        return;
    const int32_t old = m_nOldItemIndex;
    m_nOldItemIndex = Value;
    if (m_OnChange)
        m_OnChange(this, old);
}

void TorviListBox::SelectLast() {
    if (count() > 0)
        SetItemIndex(count() - 1);
}

void TorviListBox::DeleteItem(int32_t Index) {
    TProgramChange program(m_nUserInput);
    if (Index < 0 || Index >= count())
        return;
    // takeItem hands over the entry, and the unique_ptr deletes it at scope end. The guard keeps
    // the resulting row change away from OnChange.
    std::unique_ptr<QListWidgetItem> item(takeItem(Index));
    m_nOldItemIndex = -1;
}

void TorviListBox::DeleteSelectedObject() {
    const int32_t index = ItemIndex();
    if (count() == 0 || index < 0)
        return;
    DeleteItem(index);
    if (count() == 0)
        return;
    // DeleteItem left the remembered index at -1, so this raises OnChange with old -1. With four
    // entries, deleting 3 selects 2, and deleting 1 selects the entry that moved into row 1.
    SetItemIndex(index < count() ? index : count() - 1);
}

void TorviListBox::SetStyle(TListBoxStyle Value) {
    if (Value == m_Style)
        return;
    m_Style = Value;
    // Fixed owner-drawn entries share one height. doItemsLayout asks sizeHint again for the new
    // style.
    setUniformItemSizes(Value == lbOwnerDrawFixed);
    doItemsLayout();
    viewport()->update();
}

void TorviListBox::SetItemHeight(int32_t Value) {
    // Zero, negative and unchanged heights are ignored.
    if (Value == m_nItemHeight || Value <= 0)
        return;
    m_nItemHeight = Value;
    doItemsLayout();
    viewport()->update();
}

void TorviListBox::DrawItem(QPainter& Canvas, int32_t Index, const QRect& Rect,
                            bool Selected) const {
    if (m_OnDrawItem) {
        m_OnDrawItem(const_cast<TorviListBox*>(this), Index, Canvas, Rect, Selected);
        return;
    }
    bool drawColorBox = true;
    // Defaults that OnGetData may change: a red box and the entry's own text, or empty text for a
    // row with no entry.
    QColor color(255, 0, 0);
    const QListWidgetItem* entry = item(Index);
    QString text = entry ? entry->text() : QString();
    if (m_OnGetData)
        m_OnGetData(Index, drawColorBox, color, text);

    const QPalette& pal = palette();
    Canvas.fillRect(Rect, pal.color(Selected ? QPalette::Highlight : QPalette::Base));
    if (drawColorBox) {
        // For Rect (0,0)-(99,15), the box spans (2,1)-(17,14): a 16 by 14 black square whose inner
        // 14 by 12 takes the colour. The text then starts at x 22, or at 2 without a box.
        const QRect box(QPoint(Rect.left() + 2, Rect.top() + 1),
                        QPoint(Rect.left() + 18 - 1, Rect.bottom() - 1));
        Canvas.fillRect(box, Qt::black);
        Canvas.fillRect(box.adjusted(1, 1, -1, -1), color);
    }
    const int32_t textLeft = drawColorBox ? 22 : 2;
    Canvas.setFont(font());
    Canvas.setPen(pal.color(Selected ? QPalette::HighlightedText : QPalette::Text));
    Canvas.drawText(Rect.adjusted(textLeft, 0, 0, 0),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void TorviListBox::SetViewStyle(TorviViewStyle Value) {
    if (Value == m_ViewStyle)
        return;
    m_ViewStyle = Value;
    ApplyFrame();
}

void TorviListBox::SetBorderColor(const QColor& Value) {
    if (Value == m_clBorderColor)
        return;
    m_clBorderColor = Value;
    if (m_ViewStyle != vsStandard)
        update();
}

void TorviListBox::SetBorderStyle(TBorderStyle Value) {
    if (Value == m_BorderStyle)
        return;
    m_BorderStyle = Value;
    ApplyFrame();
}

void TorviListBox::ApplyFrame() {
    // bsNone removes the frame whatever the view style.
    if (m_BorderStyle == bsNone) {
        setFrameStyle(QFrame::NoFrame);
    } else if (m_ViewStyle == vsNET) {
        // Two pixels of frame, painted over in event().
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(2);
    } else {
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        setLineWidth(1);
    }
    update();
}

void TorviListBox::ApplyColors() {
    const QPalette app = QApplication::palette(this);
    // Taken from the application palette, so re-enabling the list restores the real base colour.
    const QColor back = isEnabled() ? app.color(QPalette::Base) : app.color(QPalette::Button);
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, back);
    setPalette(p);
    update();
}

bool TorviListBox::event(QEvent* Event) {
    // Tried at each show until a name is set. Only the first label whose buddy is this list is
    // used, with its '&' mnemonic marks removed.
    if (Event->type() == QEvent::Show && accessibleName().isEmpty()) {
        // Item views don't take their label's text as accessible name the
        // way edits do; take it from the label that names this list.
        for (const QLabel* label : window()->findChildren<QLabel*>()) {
            if (label->buddy() == this) {
                setAccessibleName(QString(label->text()).remove(QLatin1Char('&')));
                break;
            }
        }
    }
    // The base paints its frame first, and the flat border is then drawn over it.
    const bool result = QListWidget::event(Event);
    if (Event->type() == QEvent::Paint && m_ViewStyle == vsNET && m_BorderStyle == bsSingle) {
        QPainter p(this);
        p.setBrush(Qt::NoBrush);
        // Two rings cover the two-pixel box frame: the outer one in the button colour, the inner
        // one in the border colour.
        p.setPen(palette().color(QPalette::Button));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.setPen(m_clBorderColor);
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
    return result;
}

void TorviListBox::changeEvent(QEvent* Event) {
    QListWidget::changeEvent(Event);
    if (Event->type() == QEvent::EnabledChange)
        ApplyColors();
}

void TorviListBox::keyPressEvent(QKeyEvent* Event) {
    // Row changes emitted while the base handler runs count as the user's.
    TUserInput input(m_nUserInput);
    QListWidget::keyPressEvent(Event);
}

void TorviListBox::mousePressEvent(QMouseEvent* Event) {
    TUserInput input(m_nUserInput);
    QListWidget::mousePressEvent(Event);
}

void TorviListBox::mouseMoveEvent(QMouseEvent* Event) {
    TUserInput input(m_nUserInput);
    QListWidget::mouseMoveEvent(Event);
}

void TorviListBox::mouseReleaseEvent(QMouseEvent* Event) {
    TUserInput input(m_nUserInput);
    QListWidget::mouseReleaseEvent(Event);
}

void TorviListBox::mouseDoubleClickEvent(QMouseEvent* Event) {
    TUserInput input(m_nUserInput);
    QListWidget::mouseDoubleClickEvent(Event);
}

/*
 * Shows and edits a TChannelTableModel in a table view. A private delegate picks an editor per
 * column from the model's EditorKind, copies values between editor and model, and paints follower
 * cells, centred check boxes, its own focus frame and a hint or refusal mark. Edits flow from an
 * editor through setModelData into the model's setData; spin steps and drop-down picks commit at
 * once through commitData, while typed text commits when the editor closes. TChannelGrid sets up
 * the model, delegate and view, shows refusals from EditReported as a tooltip, raises the
 * selection colour's contrast and spreads the column widths on each resize.
 */
#include "wizard/ChannelGrid.h"

#include "wizard/ChannelFormat.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <cmath>

namespace {

// Typed values beyond the cycle-time limits reach the model, which refuses
// them where the user sees it, so the editor lets them through.
constexpr int kSpinTypingRange = 999999;
// Text contrast the grid keeps at least (WCAG AA for normal text).
constexpr double kTextContrast = 4.5;

// Relative luminance as the WCAG define it: each sRGB channel is linearised, then weighted, so
// white gives 1.0 and black 0.0.
double Luminance(const QColor& C) {
    auto channel = [](double V) {
        return V <= 0.03928 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(C.redF()) + 0.7152 * channel(C.greenF()) + 0.0722 * channel(C.blueF());
}

// Background moved away from Text until the pair has the wanted contrast.
QColor WithContrast(const QColor& Text, QColor Background, double Wanted) {
    // Light text gets a darker background and dark text a lighter one. Each step moves the colour
    // by 8%, and after 40 steps the last colour is returned even if the wanted contrast was not
    // reached, as with a background already black.
    const bool darken = Luminance(Text) > Luminance(Background);
    for (int i = 0; i < 40 && TChannelGrid::ContrastRatio(Text, Background) < Wanted; ++i)
        Background = darken ? Background.darker(108) : Background.lighter(108);
    return Background;
}

// Channel-wise linear blend: a WeightOfB of 0 gives A and 1 gives B. The result is opaque.
QColor Mixed(const QColor& A, const QColor& B, double WeightOfB) {
    auto mix = [WeightOfB](double X, double Y) { return X + (Y - X) * WeightOfB; };
    return QColor::fromRgbF(static_cast<float>(mix(A.redF(), B.redF())),
                            static_cast<float>(mix(A.greenF(), B.greenF())),
                            static_cast<float>(mix(A.blueF(), B.blueF())));
}

// Posts every step of its buttons, arrow keys or wheel at once; typed text
// is posted when the editor closes.
class TPeriodSpinBox : public QSpinBox {
  public:
    using QSpinBox::QSpinBox;
    // Set by the delegate so that each step commits to the model.
    std::function<void()> OnStep;
    // The buttons, arrow keys and wheel only reach valid cycle times.
    void stepBy(int Steps) override {
        setValue(wizard::SteppedPeriod(value(), Steps));
        // Keeps the text selected so that typing after a step replaces it.
        selectAll();
        if (OnStep)
            OnStep();
    }
};

class TChannelGridDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const override {
        const int column = Index.column();
        const QString name = TChannelTableModel::ColumnCaption(column);
        switch (TChannelTableModel::EditorKind(column)) {
        case TChannelTableModel::ekText: {
            auto* edit = new QLineEdit(Parent);
            edit->setAccessibleName(name);
            edit->setFrame(false);
            const auto* model = qobject_cast<const TChannelTableModel*>(Index.model());
            if (column == TChannelTableModel::colOffset && model) {
                // Says while typing that a fractional offset would be refused.
                const QLocale locale = model->Locale();
                // The locale is copied when the editor is made. Each keystroke reparses the text,
                // and text that is not a number clears the hint and hides the tooltip.
                connect(edit, &QLineEdit::textEdited, edit, [edit, locale](const QString& Text) {
                    double value = 0;
                    const QString hint = wizard::TryStrToFloat(Text, locale, value)
                                             ? wizard::OffsetRoundingHint(value, locale)
                                             : QString();
                    edit->setToolTip(hint);
                    edit->setAccessibleDescription(hint);
                    if (hint.isEmpty())
                        QToolTip::hideText();
                    else
                        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), hint,
                                           edit);
                });
            }
            return edit;
        }
        case TChannelTableModel::ekSpin: {
            auto* spin = new TPeriodSpinBox(Parent);
            spin->setAccessibleName(name);
            spin->setFrame(false);
            spin->setRange(-kSpinTypingRange, kSpinTypingRange);
            // With keyboard tracking off, typing emits no value changes; the typed text reaches
            // the model only through setModelData.
            spin->setKeyboardTracking(false);
            // Commits every button, arrow or wheel step at once. The const_cast is needed because
            // createEditor is const while commitData is a non-const signal.
            spin->OnStep = [this, spin] {
                const_cast<TChannelGridDelegate*>(this)->commitData(spin);
            };
            return spin;
        }
        case TChannelTableModel::ekDropDown: {
            auto* combo = new QComboBox(Parent);
            combo->setAccessibleName(name);
            combo->addItems(TChannelTableModel::DropDownItems(column));
            // Each pick commits at once; setEditorData blocks signals, so loading the model's
            // value does not commit it back.
            connect(combo, &QComboBox::currentIndexChanged, combo,
                    [this, combo] { const_cast<TChannelGridDelegate*>(this)->commitData(combo); });
            return combo;
        }
        default:
            return QStyledItemDelegate::createEditor(Parent, Option, Index);
        }
    }

    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
        // Blocks signals so that filling the editor does not trigger the commit connected in
        // createEditor.
        const QSignalBlocker blocker(Editor);
        const QVariant value = Index.data(Qt::EditRole);
        if (auto* spin = qobject_cast<QSpinBox*>(Editor))
            spin->setValue(value.toInt());
        else if (auto* combo = qobject_cast<QComboBox*>(Editor))
            combo->setCurrentIndex(value.toInt());
        else if (auto* edit = qobject_cast<QLineEdit*>(Editor))
            edit->setText(value.toString());
        else
            QStyledItemDelegate::setEditorData(Editor, Index);
    }

    void setModelData(QWidget* Editor, QAbstractItemModel* Model,
                      const QModelIndex& Index) const override {
        if (auto* spin = qobject_cast<QSpinBox*>(Editor)) {
            // Parses pending typed text first, since keyboard tracking is off and value() may
            // still hold the earlier value.
            spin->interpretText();
            // An Int value lets ApplyCellEdit skip text parsing for the period.
            Model->setData(Index, spin->value(), Qt::EditRole);
        } else if (auto* combo = qobject_cast<QComboBox*>(Editor)) {
            // Sent as the item index; -1 means nothing is chosen.
            Model->setData(Index, combo->currentIndex(), Qt::EditRole);
        } else if (auto* edit = qobject_cast<QLineEdit*>(Editor)) {
            Model->setData(Index, edit->text(), Qt::EditRole);
        } else {
            QStyledItemDelegate::setModelData(Editor, Model, Index);
        }
    }

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        const auto* model = qobject_cast<const TChannelTableModel*>(Index.model());
        if (!model) {
            QStyledItemDelegate::paint(Painter, Option, Index);
            return;
        }
        const int row = Index.row();
        const int column = Index.column();
        // The style's focus frame is dark on the selection colour; the grid
        // draws its own.
        QStyleOptionViewItem option = Option;
        // Only the copy loses the focus state; the original Option still carries it for the grid's
        // own frame below.
        option.state &= ~QStyle::State_HasFocus;
        if (model->IsFollowerSymbolCell(row, column))
            PaintFollowerCell(Painter, option, Index);
        else if (TChannelTableModel::EditorKind(column) == TChannelTableModel::ekCheckBox)
            PaintCheckCell(Painter, option, Index);
        else
            QStyledItemDelegate::paint(Painter, option, Index);
        if (Option.state & QStyle::State_HasFocus)
            PaintFocusFrame(Painter, Option);
        // A refusal mark replaces the hint mark, since both sit in the top-right corner.
        if (Index.data(TChannelTableModel::kRefusedRole).toBool())
            PaintRefusedMark(Painter, Option);
        else if (!Index.data(Qt::ToolTipRole).toString().isEmpty())
            PaintHintMark(Painter, Option);
    }

    bool editorEvent(QEvent* Event, QAbstractItemModel* Model, const QStyleOptionViewItem& Option,
                     const QModelIndex& Index) override {
        // Only checkable check-box cells are handled here. Extended and RTR on follower rows lack
        // ItemIsUserCheckable and go to the base class.
        if (TChannelTableModel::EditorKind(Index.column()) != TChannelTableModel::ekCheckBox ||
            !(Index.flags() & Qt::ItemIsUserCheckable))
            return QStyledItemDelegate::editorEvent(Event, Model, Option, Index);
        bool toggle = false;
        if (Event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(Event);
            // The hit area is the centred indicator grown by 3 pixels on each side, so a click
            // elsewhere in the cell does not toggle.
            toggle = mouse->button() == Qt::LeftButton &&
                     CheckRect(Option).adjusted(-3, -3, 3, 3).contains(mouse->position().toPoint());
        } else if (Event->type() == QEvent::MouseButtonDblClick) {
            // Swallowed so that a double click toggles twice, not once plus an edit.
            return true;
        } else if (Event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(Event)->key();
            toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        }
        // Returning false leaves the event to the view, for example for selection.
        if (!toggle)
            return false;
        const bool checked = Index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The model reads this Qt::CheckState through CheckedValue and returns whether it accepted
        // the change.
        return Model->setData(Index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

  private:
    static QStyle* Style(const QStyleOptionViewItem& Option) {
        // Falls back to the application style when the option names no widget.
        return Option.widget ? Option.widget->style() : QApplication::style();
    }

    // The style's indicator size, centred in the cell in the layout direction; both painting and
    // the click test use it, so they agree.
    static QRect CheckRect(const QStyleOptionViewItem& Option) {
        QStyleOptionButton button;
        const QRect r =
            Style(Option)->subElementRect(QStyle::SE_CheckBoxIndicator, &button, Option.widget);
        return QStyle::alignedRect(Option.direction, Qt::AlignCenter, r.size(), Option.rect);
    }

    void PaintCheckCell(QPainter* Painter, const QStyleOptionViewItem& Option,
                        const QModelIndex& Index) const {
        QStyleOptionViewItem opt = Option;
        initStyleOption(&opt, Index);
        // Text and the check feature are dropped so that the base drawing gives only background
        // and selection, with the indicator drawn centred on top.
        opt.text.clear();
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        QStyle* style = Style(opt);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, opt.widget);
        QStyleOptionViewItem check = opt;
        check.rect = CheckRect(Option);
        // The focus state is cleared so the style draws no focus frame around the indicator
        // itself.
        check.state = check.state & ~QStyle::State_HasFocus;
        check.state |= Index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On
                                                                             : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, Painter, opt.widget);
    }

    // The selected row's highlight runs through; elsewhere grey, read-only.
    static void PaintFollowerCell(QPainter* Painter, const QStyleOptionViewItem& Option,
                                  const QModelIndex& Index) {
        const int column = Index.column();
        // A selected follower row uses the highlight colours so the row's selection band is not
        // broken; otherwise the grey pair from FollowerCellColors is used.
        const bool selected = Option.state & QStyle::State_Selected;
        const auto [textColor, background] = TChannelGrid::FollowerCellColors(Option.palette);
        Painter->save();
        Painter->fillRect(Option.rect,
                          selected ? Option.palette.color(QPalette::Highlight) : background);
        Painter->setPen(selected ? Option.palette.color(QPalette::HighlightedText) : textColor);
        Painter->setFont(Option.font);
        const QString text = Index.data(Qt::DisplayRole).toString();
        // Extended and RTR show their "True" or "False" text centred where editable rows show a
        // check box; other columns are left-aligned with a 2-pixel inset and elided at the right.
        if (column == TChannelTableModel::colExtended || column == TChannelTableModel::colRTR) {
            Painter->drawText(Option.rect, Qt::AlignCenter, text);
        } else {
            const QRect r = Option.rect.adjusted(2, 0, 0, 0);
            Painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                              Option.fontMetrics.elidedText(text, Qt::ElideRight, r.width()));
        }
        Painter->restore();
    }

    // A corner mark on a cell with a hint (an offset the module rounds).
    static void PaintHintMark(QPainter* Painter, const QStyleOptionViewItem& Option) {
        const QRect r = Option.rect;
        // The triangle is 7 pixels, or half the row height on short rows; the +1 reaches past
        // topRight, which lies one pixel inside the rect's right edge.
        const int size = qMin(7, r.height() / 2);
        const QPoint corner = r.topRight();
        Painter->save();
        Painter->setRenderHint(QPainter::Antialiasing);
        Painter->setPen(Qt::NoPen);
        Painter->setBrush(QColor(0xD0, 0x60, 0x00));
        Painter->drawPolygon(QPolygon(
            {corner + QPoint(1 - size, 0), corner + QPoint(1, 0), corner + QPoint(1, size)}));
        Painter->restore();
    }

    // A red frame with a red corner on a cell whose typed value was refused.
    static void PaintRefusedMark(QPainter* Painter, const QStyleOptionViewItem& Option) {
        const QColor red(0xC0, 0x10, 0x10);
        Painter->save();
        QPen pen(red);
        pen.setWidth(2);
        pen.setJoinStyle(Qt::MiterJoin);
        Painter->setPen(pen);
        Painter->setBrush(Qt::NoBrush);
        // With a 2-pixel pen centred on a rect inset by 1, the stroke stays inside the cell.
        Painter->drawRect(QRectF(Option.rect).adjusted(1, 1, -1, -1));
        const QRect r = Option.rect;
        const int size = qMin(9, r.height() / 2);
        const QPoint corner = r.topRight();
        Painter->setRenderHint(QPainter::Antialiasing);
        Painter->setPen(Qt::NoPen);
        Painter->setBrush(red);
        Painter->drawPolygon(QPolygon(
            {corner + QPoint(1 - size, 0), corner + QPoint(1, 0), corner + QPoint(1, size)}));
        Painter->restore();
    }

    static void PaintFocusFrame(QPainter* Painter, const QStyleOptionViewItem& Option) {
        Painter->save();
        QPen pen(
            TChannelGrid::FocusFrameColor(Option.palette, Option.state & QStyle::State_Selected));
        pen.setWidth(2);
        pen.setJoinStyle(Qt::MiterJoin);
        Painter->setPen(pen);
        Painter->setBrush(Qt::NoBrush);
        // The 2-pixel frame is inset by 1.5 pixels so its stroke stays inside the cell.
        Painter->drawRect(QRectF(Option.rect).adjusted(1.5, 1.5, -1.5, -1.5));
        Painter->restore();
    }
};

} // namespace

TChannelGrid::TChannelGrid(QWidget* Parent)
    : QTableView(Parent), m_pModel(new TChannelTableModel(this)) {
    setModel(m_pModel);
    // A refusal shows at the cell at once; the page's notice keeps it.
    connect(m_pModel, &TChannelTableModel::EditReported, this,
            [this](const QString& Text, bool Refused) {
                // Only refusals pop up, and only while the grid is visible. The tooltip sits under
                // the current cell, the one just edited.
                if (!Refused || !isVisible())
                    return;
                const QRect cell = visualRect(currentIndex());
                QToolTip::showText(viewport()->mapToGlobal(cell.bottomLeft()), Text, this);
            });
    setItemDelegate(new TChannelGridDelegate(this));
    setSortingEnabled(false);
    setTextElideMode(Qt::ElideRight);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing on a cell open its editor directly.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // Tab leaves the grid; the arrow keys move between cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows, 8 pixels taller than the font.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(false);
    ApplyReadablePalette();
    ApplyColumnWidths();
}

// Example: white on black gives (1 + 0.05) / (0 + 0.05) = 21; equal colours give 1.
double TChannelGrid::ContrastRatio(const QColor& A, const QColor& B) {
    const double a = Luminance(A);
    const double b = Luminance(B);
    return (qMax(a, b) + 0.05) / (qMin(a, b) + 0.05);
}

// The background is the Midlight colour, and the text starts at 65% Text and 35% background.
std::pair<QColor, QColor> TChannelGrid::FollowerCellColors(const QPalette& Palette) {
    const QColor background = Palette.color(QPalette::Active, QPalette::Midlight);
    // Greyer than the editable cells' text, yet readable.
    QColor text = Mixed(Palette.color(QPalette::Active, QPalette::Text), background, 0.35);
    // Each of up to 40 rounds moves the text 25% back toward the Text colour until the 4.5:1
    // contrast holds.
    for (int i = 0; i < 40 && ContrastRatio(text, background) < kTextContrast; ++i)
        text = Mixed(text, Palette.color(QPalette::Active, QPalette::Text), 0.25);
    return {text, background};
}

QColor TChannelGrid::FocusFrameColor(const QPalette& Palette, bool Selected) {
    // In a selected row the frame takes the highlighted-text colour so it shows on the highlight;
    // elsewhere it takes the highlight colour.
    return Selected ? Palette.color(QPalette::Active, QPalette::HighlightedText)
                    : Palette.color(QPalette::Active, QPalette::Highlight);
}

void TChannelGrid::ApplyReadablePalette() {
    // From the application's palette, so that a theme change reaches the grid.
    QPalette p = QApplication::palette(this);
    // The Disabled group is left as the application gives it.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = p.color(group, QPalette::HighlightedText);
        // Moves the selection background, not its text, until the highlighted text reaches 4.5:1.
        p.setColor(group, QPalette::Highlight,
                   WithContrast(text, p.color(group, QPalette::Highlight), kTextContrast));
    }
    setPalette(p);
}

void TChannelGrid::ApplyColumnWidths() {
    int total = 0;
    for (int c = 0; c < TChannelTableModel::kColumnCount; ++c)
        total += TChannelTableModel::ColumnWidth(c);
    const int available = viewport()->width();
    // On a wide window every column grows alike; never below its own width.
    int used = 0;
    for (int c = 0; c < TChannelTableModel::kColumnCount; ++c) {
        int width = TChannelTableModel::ColumnWidth(c);
        // Example: the own widths sum to 595. On a 1190-pixel viewport each column doubles, so No
        // becomes 54, and the last column takes whatever remains so that rounding losses end
        // there. At or below 595 the own widths stay and the view scrolls.
        if (available > total) {
            width = c + 1 == TChannelTableModel::kColumnCount
                        ? available - used
                        : static_cast<int>(static_cast<qint64>(width) * available / total);
        }
        used += width;
        setColumnWidth(c, width);
    }
}

void TChannelGrid::resizeEvent(QResizeEvent* Event) {
    QTableView::resizeEvent(Event);
    // The base class first updates the viewport, whose new width the spreading reads.
    ApplyColumnWidths();
}

void TChannelGrid::changeEvent(QEvent* Event) {
    QTableView::changeEvent(Event);
    // PaletteChange is not among the handled events; ApplyReadablePalette's own setPalette raises
    // that event.
    if (Event->type() == QEvent::StyleChange || Event->type() == QEvent::ApplicationPaletteChange)
        ApplyReadablePalette();
}

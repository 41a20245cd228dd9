#include "wizard/ChannelGrid.h"

#include "wizard/MessageBox.h"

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

namespace {

// Typed values beyond the cycle-time limits are taken and then limited by
// the configuration's rules, so the editor lets them through.
constexpr int kSpinTypingRange = 999999;

// Posts every step of its buttons, arrow keys or wheel at once; typed text
// is posted when the editor closes.
class TPeriodSpinBox : public QSpinBox {
  public:
    using QSpinBox::QSpinBox;
    std::function<void()> OnStep;
    void stepBy(int Steps) override {
        QSpinBox::stepBy(Steps);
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
            return edit;
        }
        case TChannelTableModel::ekSpin: {
            auto* spin = new TPeriodSpinBox(Parent);
            spin->setAccessibleName(name);
            spin->setFrame(false);
            spin->setRange(-kSpinTypingRange, kSpinTypingRange);
            spin->setKeyboardTracking(false);
            spin->OnStep = [this, spin] {
                const_cast<TChannelGridDelegate*>(this)->commitData(spin);
            };
            return spin;
        }
        case TChannelTableModel::ekDropDown: {
            auto* combo = new QComboBox(Parent);
            combo->setAccessibleName(name);
            combo->addItems(TChannelTableModel::DropDownItems(column));
            connect(combo, &QComboBox::currentIndexChanged, combo,
                    [this, combo] { const_cast<TChannelGridDelegate*>(this)->commitData(combo); });
            return combo;
        }
        default:
            return QStyledItemDelegate::createEditor(Parent, Option, Index);
        }
    }

    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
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
            spin->interpretText();
            Model->setData(Index, spin->value(), Qt::EditRole);
        } else if (auto* combo = qobject_cast<QComboBox*>(Editor)) {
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
        if (model->IsFollowerSymbolCell(row, column)) {
            PaintFollowerCell(Painter, Option, Index);
            return;
        }
        if (TChannelTableModel::EditorKind(column) == TChannelTableModel::ekCheckBox) {
            PaintCheckCell(Painter, Option, Index);
            return;
        }
        QStyledItemDelegate::paint(Painter, Option, Index);
    }

    bool editorEvent(QEvent* Event, QAbstractItemModel* Model, const QStyleOptionViewItem& Option,
                     const QModelIndex& Index) override {
        if (TChannelTableModel::EditorKind(Index.column()) != TChannelTableModel::ekCheckBox ||
            !(Index.flags() & Qt::ItemIsUserCheckable))
            return QStyledItemDelegate::editorEvent(Event, Model, Option, Index);
        bool toggle = false;
        if (Event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(Event);
            toggle = mouse->button() == Qt::LeftButton &&
                     CheckRect(Option).adjusted(-3, -3, 3, 3).contains(mouse->position().toPoint());
        } else if (Event->type() == QEvent::MouseButtonDblClick) {
            // Swallowed so that a double click toggles twice, not once plus an edit.
            return true;
        } else if (Event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(Event)->key();
            toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        }
        if (!toggle)
            return false;
        const bool checked = Index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return Model->setData(Index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

  private:
    static QStyle* Style(const QStyleOptionViewItem& Option) {
        return Option.widget ? Option.widget->style() : QApplication::style();
    }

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
        opt.text.clear();
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        QStyle* style = Style(opt);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, opt.widget);
        QStyleOptionViewItem check = opt;
        check.rect = CheckRect(Option);
        check.state = check.state & ~QStyle::State_HasFocus;
        check.state |= Index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On
                                                                             : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, Painter, opt.widget);
    }

    static void PaintFollowerCell(QPainter* Painter, const QStyleOptionViewItem& Option,
                                  const QModelIndex& Index) {
        const int column = Index.column();
        Painter->save();
        Painter->fillRect(Option.rect, Option.palette.color(QPalette::Midlight));
        Painter->setPen(QColor(Qt::gray));
        Painter->setFont(Option.font);
        const QString text = Index.data(Qt::DisplayRole).toString();
        if (column == TChannelTableModel::colExtended || column == TChannelTableModel::colRTR) {
            Painter->drawText(Option.rect, Qt::AlignCenter, text);
        } else {
            const QRect r = Option.rect.adjusted(2, 0, 0, 0);
            Painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                              Option.fontMetrics.elidedText(text, Qt::ElideRight, r.width()));
        }
        Painter->restore();
    }
};

} // namespace

TChannelGrid::TChannelGrid(QWidget* Parent)
    : QTableView(Parent), m_pModel(new TChannelTableModel(this)) {
    setModel(m_pModel);
    connect(m_pModel, &TChannelTableModel::ValueRefused, this, [this](const QString& Text) {
        wizard::ShowMessage(this, Text, wizard::TMessageIcon::Error);
    });
    setItemDelegate(new TChannelGridDelegate(this));
    setSortingEnabled(false);
    setTextElideMode(Qt::ElideRight);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // Tab leaves the grid; the arrow keys move between cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(false);
    for (int c = 0; c < TChannelTableModel::kColumnCount; ++c)
        setColumnWidth(c, TChannelTableModel::ColumnWidth(c));
}

#pragma once
// The rows of a channel grid: one row per signal of the configuration, with
// the message's settings (identifier, 29-bit flag, cycle time, RTR) shown in
// every row of the message but edited only in its first row. Every edit is
// written into the configuration at once.

#include "records/SymbolRecords.h"

#include <QAbstractTableModel>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TChannelTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum TColumn : int32_t {
        colNo,
        colEnable,
        colCanID,
        colExtended,
        colPeriod,
        colRTR,
        colDataType,
        colDataFormat,
        colScale,
        colOffset
    };
    static constexpr int32_t kColumnCount = 10;

    // The kind of editor a column uses.
    enum TEditorKind : uint8_t { ekNone, ekCheckBox, ekText, ekSpin, ekDropDown };

    explicit TChannelTableModel(QObject* Parent = nullptr);
    ~TChannelTableModel() override;

    // Replaces the rows by the signals of Symbols[First..Last] (indexes past
    // the end are skipped), in order.
    void Fill(const TMURIXSymbols& Symbols, int32_t First, int32_t Last);
    // Frees every row's link and removes the rows.
    void Clear();

    // Decimal separator and float format of the Scale and Offset cells.
    const QLocale& Locale() const { return m_Locale; }
    void SetLocale(const QLocale& Value);
    // Alignment of the Period cells.
    void SetPeriodAlignment(Qt::Alignment Value) { m_PeriodAlignment = Value; }

    const TLinkTemp* Link(int32_t Row) const;
    // The first row of its message (the only one where the message's
    // settings can be edited).
    bool IsFirstRowOfSymbol(int32_t Row) const;
    // A message cell (identifier, 29-bit, period, RTR) of a follower row.
    bool IsFollowerSymbolCell(int32_t Row, int32_t Column) const;
    bool CanEdit(int32_t Row, int32_t Column) const;
    static TEditorKind EditorKind(int32_t Column);
    static QString ColumnCaption(int32_t Column);
    static int32_t ColumnWidth(int32_t Column);
    static const QStringList& DropDownItems(int32_t Column);

    // Writes Value, as the column's editor gives it, into the configuration
    // and hands back the normalised texts of the edited cell (DisplayText)
    // and of its partner column (OtherText). True only for check boxes.
    // Changes nothing for a row without link, symbol or variable.
    bool ApplyCellEdit(int32_t Row, int32_t Column, const QVariant& Value, QString& DisplayText,
                       QString& OtherText);

    // The cell's text as shown ("True"/"False" for check boxes).
    QString CellText(int32_t Row, int32_t Column) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    // Check boxes take Qt::CheckStateRole; the other editors Qt::EditRole.
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;

    // Why the last edit was not taken (a text that is no value, or a value
    // the module can't hold); empty when it was.
    const QString& LastValueError() const { return m_sValueError; }
    // What the last edit changed beyond its cell, or what its value means
    // (Extended switched on, an identifier limited, a message not sent).
    const QString& LastValueNote() const { return m_sValueNote; }

    // Qt::UserRole data: true on the cell whose last typed value was refused.
    static constexpr int kRefusedRole = Qt::UserRole + 1;

  signals:
    // After every edit: Text says why it was refused (the cell keeps its old
    // value) or what it changed; empty when there is nothing to say.
    void EditReported(const QString& Text, bool Refused);

  private:
    // Rows that show the same message as Row.
    std::pair<int32_t, int32_t> SymbolRows(int32_t Row) const;
    void CellsChanged(int32_t FirstRow, int32_t LastRow, int32_t FirstColumn, int32_t LastColumn);

    std::vector<std::unique_ptr<TLinkTemp>> m_Links;
    QLocale m_Locale;
    Qt::Alignment m_PeriodAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QString m_sValueError;
    QString m_sValueNote;
    // The cell whose last typed value was refused, -1 for none.
    int32_t m_nRefusedRow = -1;
    int32_t m_nRefusedColumn = -1;
};

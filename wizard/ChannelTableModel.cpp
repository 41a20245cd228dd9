/*
 * Presents a range of symbols as a flat table with one row per variable. Each row links a symbol
 * to one of its variables, so a message spans consecutive rows, and only its first row edits the
 * message columns. The static kColumns table supplies the captions, widths and editor kinds the
 * grid uses. setData checks the role and editability, then ApplyCellEdit parses and checks the
 * value and writes the records only when no error was found. setData then marks a refused cell,
 * reports the error or note through EditReported, and repaints every row of the message; data
 * serves the kept texts as tooltips.
 */
#include "wizard/ChannelTableModel.h"

#include "common/CheckedNarrow.h"
#include "config/ValueCheck.h"

#include "wizard/ChannelFormat.h"

#include <array>
#include <exception>

using namespace wizard;

namespace {

// The largest 11-bit (standard) and 29-bit (extended) identifiers.
constexpr int32_t kMaxStandardId = 0x7FF;
constexpr int32_t kMaxExtendedId = 0x1FFFFFFF;

struct TColumnInfo {
    const char* sCaption;
    int32_t nWidth;
    TChannelTableModel::TEditorKind eEditor;
};

// Indexed by column number, so the entry order is the column order that the col* values name.
constexpr std::array<TColumnInfo, TChannelTableModel::kColumnCount> kColumns = {{
    {"No", 27, TChannelTableModel::ekNone},
    {"Enable", 50, TChannelTableModel::ekCheckBox},
    {"CAN-ID (hex)", 81, TChannelTableModel::ekText},
    {"Extended", 58, TChannelTableModel::ekCheckBox},
    {"Period", 66, TChannelTableModel::ekSpin},
    {"RTR", 50, TChannelTableModel::ekCheckBox},
    {"Data Type", 72, TChannelTableModel::ekDropDown},
    {"Data Format", 78, TChannelTableModel::ekDropDown},
    {"Scale", 56, TChannelTableModel::ekText},
    {"Offset", 57, TChannelTableModel::ekText},
}};

bool ValidColumn(int32_t Column) {
    return Column >= 0 && Column < TChannelTableModel::kColumnCount;
}

QString BoolText(bool Value) {
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

bool IsSymbolColumn(int32_t Column) {
    return Column >= TChannelTableModel::colCanID && Column <= TChannelTableModel::colRTR;
}

// The message as its notes name it: "Message "Temperature1" (channels 1A, 1B, 2A, 2B)".
QString MessageWho(const TMURIXSymbol& Sym) {
    QStringList channels;
    for (const auto& var : Sym.pVars)
        if (var && !var->sNo.isEmpty())
            channels << var->sNo;
    // "channels" is plural only with more than one number.
    if (channels.isEmpty())
        return QStringLiteral("Message \"%1\"").arg(Sym.sName);
    return QStringLiteral("Message \"%1\" (channel%2 %3)")
        .arg(Sym.sName, channels.size() > 1 ? QStringLiteral("s") : QString(),
             channels.join(QStringLiteral(", ")));
}

QString ChannelWho(const TMURIXVariable& Var) {
    return QStringLiteral("Channel %1 (\"%2\")").arg(Var.sNo, Var.sName);
}

QString NotSentText(const TMURIXSymbol& Sym) {
    return QStringLiteral("%1: period 0 means the module does not send this message.")
        .arg(MessageWho(Sym));
}

// Accepts a bool or a Qt::CheckState; only Qt::Checked counts, so PartiallyChecked reads as
// unchecked.
bool CheckedValue(const QVariant& Value) {
    if (Value.typeId() == QMetaType::Bool)
        return Value.toBool();
    return Value.toInt() == Qt::Checked;
}

} // namespace

TChannelTableModel::TChannelTableModel(QObject* Parent)
    : QAbstractTableModel(Parent), m_Locale(QLocale::system()) {}

TChannelTableModel::~TChannelTableModel() = default;

// First..Last is inclusive and clipped to the list size; a message without variables adds no row.
// The links hold raw pointers to records that stay owned by Symbols, and an empty result leaves
// the model cleared.
void TChannelTableModel::Fill(const TMURIXSymbols& Symbols, int32_t First, int32_t Last) {
    Clear();
    std::vector<std::unique_ptr<TLinkTemp>> links;
    for (int32_t s = First; s <= Last && s < static_cast<int32_t>(Symbols.size()); ++s) {
        TMURIXSymbol* sym = Symbols[static_cast<size_t>(s)].get();
        if (!sym)
            continue;
        for (const auto& var : sym->pVars) {
            auto link = std::make_unique<TLinkTemp>();
            link->pSym = sym;
            link->pVar = var.get();
            links.push_back(std::move(link));
        }
    }
    if (links.empty())
        return;
    beginInsertRows(QModelIndex(), 0, static_cast<int>(links.size()) - 1);
    m_Links = std::move(links);
    endInsertRows();
}

void TChannelTableModel::Clear() {
    m_sValueError.clear();
    m_sValueNote.clear();
    m_nRefusedRow = -1;
    m_nRefusedColumn = -1;
    // An empty, unrefused report tells receivers that nothing is pending.
    emit EditReported(QString(), false);
    if (m_Links.empty())
        return;
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(m_Links.size()) - 1);
    m_Links.clear();
    endRemoveRows();
}

void TChannelTableModel::SetLocale(const QLocale& Value) {
    m_Locale = Value;
    // Only the scale and offset texts depend on the locale.
    if (!m_Links.empty())
        CellsChanged(0, rowCount() - 1, colScale, colOffset);
}

const TLinkTemp* TChannelTableModel::Link(int32_t Row) const {
    if (Row < 0 || Row >= static_cast<int32_t>(m_Links.size()))
        return nullptr;
    return m_Links[static_cast<size_t>(Row)].get();
}

bool TChannelTableModel::IsFirstRowOfSymbol(int32_t Row) const {
    const TLinkTemp* link = Link(Row);
    if (!link)
        return false;
    const TLinkTemp* previous = Link(Row - 1);
    // Row 0 has no previous link and always counts as first.
    return !previous || previous->pSym != link->pSym;
}

bool TChannelTableModel::IsFollowerSymbolCell(int32_t Row, int32_t Column) const {
    return IsSymbolColumn(Column) && Link(Row) && !IsFirstRowOfSymbol(Row);
}

bool TChannelTableModel::CanEdit(int32_t Row, int32_t Column) const {
    if (!Link(Row) || !ValidColumn(Column) || Column == colNo)
        return false;
    // Message columns are editable only on a message's first row; signal columns on every row.
    return !IsSymbolColumn(Column) || IsFirstRowOfSymbol(Row);
}

TChannelTableModel::TEditorKind TChannelTableModel::EditorKind(int32_t Column) {
    return ValidColumn(Column) ? kColumns[static_cast<size_t>(Column)].eEditor : ekNone;
}

QString TChannelTableModel::ColumnCaption(int32_t Column) {
    return ValidColumn(Column) ? QString::fromLatin1(kColumns[static_cast<size_t>(Column)].sCaption)
                               : QString();
}

int32_t TChannelTableModel::ColumnWidth(int32_t Column) {
    return ValidColumn(Column) ? kColumns[static_cast<size_t>(Column)].nWidth : 0;
}

// The lists are static, so the reference stays valid. An item's position is the value stored in
// the record: 0 or 1.
const QStringList& TChannelTableModel::DropDownItems(int32_t Column) {
    static const QStringList dataTypes{QStringLiteral("Unsigned"), QStringLiteral("Signed")};
    static const QStringList dataFormats{QStringLiteral("Intel"), QStringLiteral("Motorola")};
    static const QStringList none;
    if (Column == colDataType)
        return dataTypes;
    if (Column == colDataFormat)
        return dataFormats;
    return none;
}

// Walks outward while the links share a symbol, relying on Fill putting a message's rows together.
// Example: rows 3 to 5 share a symbol, so row 4 gives {3, 5}. A row without a link gives {Row,
// Row}.
std::pair<int32_t, int32_t> TChannelTableModel::SymbolRows(int32_t Row) const {
    const TLinkTemp* link = Link(Row);
    if (!link)
        return {Row, Row};
    int32_t first = Row;
    while (Link(first - 1) && Link(first - 1)->pSym == link->pSym)
        --first;
    int32_t last = Row;
    while (Link(last + 1) && Link(last + 1)->pSym == link->pSym)
        ++last;
    return {first, last};
}

// Returns true only from the check-box branch. Errors go to m_sValueError and notes to
// m_sValueNote; DisplayText and OtherText carry the cell's new text and the partner column's
// (CAN-ID or Extended) when known.
bool TChannelTableModel::ApplyCellEdit(int32_t Row, int32_t Column, const QVariant& Value,
                                       QString& DisplayText, QString& OtherText) {
    DisplayText.clear();
    OtherText.clear();
    m_sValueError.clear();
    m_sValueNote.clear();
    const TLinkTemp* link = Link(Row);
    if (!link || !link->pSym || !link->pVar || !ValidColumn(Column))
        return false;
    TMURIXSymbol& sym = *link->pSym;
    TMURIXVariable& var = *link->pVar;

    switch (EditorKind(Column)) {
    case ekCheckBox: {
        const bool checked = CheckedValue(Value);
        if (Column == colEnable) {
            var.fEnabled = checked;
        } else if (Column == colExtended) {
            sym.fExtended = checked;
            // A standard identifier has 11 bits.
            if (!checked && sym.nCanID > kMaxStandardId) {
                m_sValueNote =
                    QStringLiteral("%1: a standard (11-bit) identifier ends at 7FFh, so %2 is "
                                   "now limited to 7FFh.")
                        .arg(MessageWho(sym), FormatCanId(sym.nCanID, true));
                sym.nCanID = kMaxStandardId;
            }
            // The identifier is printed in the width the new flag implies.
            OtherText = FormatCanId(sym.nCanID, checked);
        } else if (Column == colRTR) {
            sym.fRTR = checked;
        }
        DisplayText = BoolText(checked);
        return true;
    }
    case ekText: {
        const QString text = Value.toString();
        if (Column == colCanID) {
            // Read as shown: hex, with or without "h", "$" or "0x".
            uint32_t typed = 0;
            if (!TryReadCanId(text, typed)) {
                m_sValueError = QStringLiteral("%1: \"%2\" is not a hexadecimal identifier (type "
                                               "it as shown, e.g. 7FF, 7FFh, $7FF or 0x7FF).")
                                    .arg(MessageWho(sym), text.trimmed());
            } else if (typed > static_cast<uint32_t>(kMaxExtendedId)) {
                m_sValueError = QStringLiteral("%1: the identifier %2h is above 1FFFFFFFh, the "
                                               "largest extended (29-bit) identifier.")
                                    .arg(MessageWho(sym), QString::number(typed, 16).toUpper());
            } else {
                const auto id = static_cast<int32_t>(typed);
                // An identifier no record field can hold is refused, not cut.
                TMURIXSymbol candidate;
                candidate.sName = sym.sName;
                candidate.nCanID = id;
                candidate.fExtended = sym.fExtended || id > kMaxStandardId;
                m_sValueError = config::CheckSymbolValues(candidate, &var);
                if (m_sValueError.isEmpty()) {
                    if (id > kMaxStandardId && !sym.fExtended)
                        m_sValueNote = QStringLiteral("%1: %2 is above 7FFh, the largest standard "
                                                      "identifier, so Extended (29-bit) is now "
                                                      "switched on.")
                                           .arg(MessageWho(sym), FormatCanId(id, false));
                    sym.nCanID = id;
                    sym.fExtended = candidate.fExtended;
                }
            }
            // On refusal the kept identifier is shown again.
            DisplayText = FormatCanId(sym.nCanID, sym.fExtended);
            OtherText = BoolText(sym.fExtended);
        } else {
            const bool scale = Column == colScale;
            double& target = scale ? var.dScale : var.dOffset;
            const QString field = scale ? QStringLiteral("scale") : QStringLiteral("offset");
            // x starts at the current value, which stays in place on any refusal.
            double x = target;
            if (!TryStrToFloat(text, m_Locale, x)) {
                m_sValueError =
                    QStringLiteral("%1: the %2 \"%3\" is not a number (digits with "
                                   "\"%4\" or \".\" as the decimal separator, no "
                                   "thousands separator).")
                        .arg(ChannelWho(var), field, text.trimmed(), m_Locale.decimalPoint());
            } else {
                TMURIXVariable candidate = var;
                (scale ? candidate.dScale : candidate.dOffset) = x;
                m_sValueError = config::CheckVariableValues(candidate);
                if (m_sValueError.isEmpty() && !scale) {
                    // The module holds whole offsets; a file or a decoder
                    // taking the fraction would show other values than it sends.
                    const auto held = common::RoundToInt32(x);
                    // When RoundToInt32 gives no value, the offset passes this test. Example:
                    // -273.15 rounds to -273 and is refused.
                    if (held && static_cast<double>(*held) != x)
                        m_sValueError = QStringLiteral("%1: the module holds whole-number offsets, "
                                                       "so %2 would become %3 there. Type a whole "
                                                       "number.")
                                            .arg(ChannelWho(var), FormatFloat(x, m_Locale))
                                            .arg(*held);
                }
                if (m_sValueError.isEmpty())
                    target = x;
            }
            DisplayText = FormatFloat(target, m_Locale);
        }
        return false;
    }
    case ekSpin: {
        int32_t n = sym.nPeriod;
        bool ok = false;
        // The spin box sends an Int; other callers send text, read by TryStrToInt, so "$3E8" gives
        // 1000.
        if (Value.typeId() == QMetaType::Int) {
            n = Value.toInt(&ok);
        } else {
            ok = TryStrToInt(Value.toString(), n);
        }
        if (!ok) {
            m_sValueError = QStringLiteral("%1: the period \"%2\" is not a whole number of "
                                           "milliseconds.")
                                .arg(MessageWho(sym), Value.toString().trimmed());
        } else if (!IsValidPeriod(n)) {
            m_sValueError = QStringLiteral("%1: the period %2 ms is outside what the module "
                                           "takes: 0 (not sent) or %3..%4 ms.")
                                .arg(MessageWho(sym))
                                .arg(n)
                                .arg(kMinPeriod)
                                .arg(kMaxPeriod);
        } else {
            // The not-sent note appears only when a non-zero period becomes 0.
            if (n == 0 && sym.nPeriod != 0)
                m_sValueNote = NotSentText(sym);
            sym.nPeriod = n;
        }
        DisplayText = QString::number(sym.nPeriod);
        return false;
    }
    case ekDropDown: {
        int32_t index = -1;
        if (Value.typeId() == QMetaType::Int)
            index = Value.toInt();
        else
            index = static_cast<int32_t>(DropDownItems(Column).indexOf(Value.toString()));
        // Any index other than 0 or 1, including unknown text, becomes -1. No error is set.
        if (index < -1 || index > 1)
            index = -1;
        if (Column == colDataType)
            var.nDataType = index;
        else
            var.nDataFormat = index;
        return false;
    }
    case ekNone:
        break;
    }
    return false;
}

QString TChannelTableModel::CellText(int32_t Row, int32_t Column) const {
    const TLinkTemp* link = Link(Row);
    if (!link || !link->pSym || !link->pVar)
        return QString();
    const TMURIXSymbol& sym = *link->pSym;
    const TMURIXVariable& var = *link->pVar;
    switch (Column) {
    case colNo:
        return var.sNo;
    case colEnable:
        return BoolText(var.fEnabled);
    case colCanID:
        return FormatCanId(sym.nCanID, sym.fExtended);
    case colExtended:
        return BoolText(sym.fExtended);
    case colPeriod:
        return QString::number(sym.nPeriod);
    case colRTR:
        return BoolText(sym.fRTR);
    case colDataType:
        // Any stored value other than 1, including -1, shows as the first item.
        return var.nDataType == 1 ? DropDownItems(colDataType)[1] : DropDownItems(colDataType)[0];
    case colDataFormat:
        return var.nDataFormat == 1 ? DropDownItems(colDataFormat)[1]
                                    : DropDownItems(colDataFormat)[0];
    case colScale:
        return FormatFloat(var.dScale, m_Locale);
    case colOffset:
        return FormatFloat(var.dOffset, m_Locale);
    default:
        return QString();
    }
}

int TChannelTableModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(m_Links.size());
}

int TChannelTableModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : kColumnCount;
}

QVariant TChannelTableModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || !Link(Index.row()))
        return QVariant();
    const int32_t row = Index.row();
    const int32_t column = Index.column();
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return CellText(row, column);
    case Qt::EditRole:
        // The spin box gets the period as an int, and drop-downs their index.
        if (column == colPeriod)
            return Link(row)->pSym->nPeriod;
        if (EditorKind(column) == ekDropDown)
            return static_cast<int>(DropDownItems(column).indexOf(CellText(row, column)));
        return CellText(row, column);
    case Qt::CheckStateRole:
        if (EditorKind(column) != ekCheckBox)
            return QVariant();
        // The check state is derived from the "True" or "False" text of the same cell.
        return CellText(row, column) == QLatin1String("True") ? Qt::Checked : Qt::Unchecked;
    case kRefusedRole:
        return row == m_nRefusedRow && column == m_nRefusedColumn;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // Priority: the refusal text for the marked cell, then the offset rounding hint, then the
        // not-sent note for a zero period.
        if (row == m_nRefusedRow && column == m_nRefusedColumn)
            return m_sValueError;
        // A fractional offset reaches the module rounded: say so on the cell.
        if (column == colOffset)
            return OffsetRoundingHint(Link(row)->pVar->dOffset, m_Locale);
        if (column == colPeriod && Link(row)->pSym->nPeriod == 0)
            return NotSentText(*Link(row)->pSym);
        return QVariant();
    case Qt::TextAlignmentRole:
        if (column == colPeriod)
            return static_cast<int>(m_PeriodAlignment);
        if (EditorKind(column) == ekCheckBox || column == colNo)
            return static_cast<int>(Qt::AlignCenter);
        return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant TChannelTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal)
        return QVariant();
    if (Role == Qt::DisplayRole)
        return ColumnCaption(Section);
    if (Role == Qt::TextAlignmentRole)
        return static_cast<int>(Qt::AlignCenter);
    return QVariant();
}

Qt::ItemFlags TChannelTableModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Read-only cells stay enabled and selectable so the row can still be chosen.
    if (!CanEdit(Index.row(), Index.column()))
        return f;
    if (EditorKind(Index.column()) == ekCheckBox)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

bool TChannelTableModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    if (!Index.isValid() || !CanEdit(Index.row(), Index.column()))
        return false;
    const int32_t row = Index.row();
    const int32_t column = Index.column();
    const bool checkBox = EditorKind(column) == ekCheckBox;
    // Check boxes change only through CheckStateRole and other columns only through EditRole; any
    // other role returns false.
    if ((checkBox && Role != Qt::CheckStateRole) || (!checkBox && Role != Qt::EditRole))
        return false;
    QString display;
    QString other;
    // The return value is not used; the outcome is read from m_sValueError.
    ApplyCellEdit(row, column, Value, display, other);
    // The mark stays on the refused cell until the next edit.
    const int32_t markedRow = m_nRefusedRow;
    const int32_t markedColumn = m_nRefusedColumn;
    const bool refused = !m_sValueError.isEmpty();
    m_nRefusedRow = refused ? row : -1;
    m_nRefusedColumn = refused ? column : -1;
    // A mark left on another cell is repainted away.
    if (markedRow >= 0 && (markedRow != row || markedColumn != column))
        CellsChanged(markedRow, markedRow, markedColumn, markedColumn);
    // The report carries either the error or the note, and the note may be empty.
    emit EditReported(refused ? m_sValueError : m_sValueNote, refused);
    // The message's settings show in all its rows; the edited cell on its
    // own too, so that an open editor takes the normalised value.
    if (IsSymbolColumn(column)) {
        const auto [first, last] = SymbolRows(row);
        // The message's columns are repainted across all its rows, so follower rows show the new
        // value.
        CellsChanged(first, last, colCanID, colRTR);
    }
    CellsChanged(row, row, column, column);
    // True even for a refused value; the refusal shows through kRefusedRole and the report.
    return true;
}

void TChannelTableModel::CellsChanged(int32_t FirstRow, int32_t LastRow, int32_t FirstColumn,
                                      int32_t LastColumn) {
    // One rectangular dataChanged covers the whole given block.
    emit dataChanged(index(FirstRow, FirstColumn), index(LastRow, LastColumn));
}

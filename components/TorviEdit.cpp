/*
 * Implements TorviEdit. The As... getters read the trimmed text as hex (through IsHexText and
 * StripHexMarks), decimal, locale number or date, and record failures in m_bConvertError. The
 * SetAs... setters write the text without signals and make it the confirmed text in
 * m_strOriginalText. Enter, focus loss and the ...WithEvent setters run CheckUpdate, which calls
 * OnUpdate once for each text that differs from the confirmed one. event and keyPressEvent claim
 * Enter and Escape only while WantsConfirmKeys holds, and ApplyFrame with paintEvent draws the
 * flat vsNET border.
 */
#include "components/TorviEdit.h"

#include "common/LocaleNumber.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace components {

bool IsHexText(const QString& Text) {
    // A lone "$" or "h" is plain text. "0x" alone is rejected by the size check below, while "0x1"
    // passes.
    if (Text.size() < 2)
        return false;
    if (Text.startsWith(QLatin1Char('$')) || Text.endsWith(QLatin1Char('h')))
        return true;
    return Text.size() > 2 && Text.startsWith(QLatin1String("0x"));
}

QString StripHexMarks(const QString& Text) {
    QString s = Text;
    // Marks are removed wherever they stand, not only at the ends: "0x1Fh" becomes "1F".
    s.remove(QLatin1String("h"), Qt::CaseInsensitive);
    s.remove(QLatin1String("0x"), Qt::CaseInsensitive);
    s.remove(QLatin1Char('$'));
    return s;
}

} // namespace components

namespace {

// The application's locale: the system's unless the program chose another.
QLocale UserLocale() {
    QLocale loc;
    // Numbers written through this locale carry no group separators, so 1234.5 is written
    // "1234.5".
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc;
}

// Short date with a four-digit year, so that a written date reads back in the
// same century.
QString DateFormat(const QLocale& Locale) {
    QString f = Locale.dateFormat(QLocale::ShortFormat);
    // A two-digit year is widened, e.g. "dd/MM/yy" becomes "dd/MM/yyyy".
    if (!f.contains(QLatin1String("yyyy")))
        f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

// Long time without the time zone.
QString TimeFormat(const QLocale& Locale) {
    QString f = Locale.timeFormat(QLocale::LongFormat);
    // Drops each time-zone token together with the white space before it, so "HH:mm:ss t" becomes
    // "HH:mm:ss".
    f.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return f.trimmed();
}

} // namespace

TorviEdit::TorviEdit(QWidget* Parent) : QLineEdit(Parent) {
    m_clBorderColor = palette().color(QPalette::Dark);
    ApplyColors();
}

void TorviEdit::SetTextSilently(const QString& Value) {
    const QSignalBlocker blocker(this);
    setText(Value);
}

void TorviEdit::SetAsString(const QString& Value) {
    SetTextSilently(Value);
    // Reads text() back rather than Value, so the confirmed text is what setText left in the edit
    // and a later CheckUpdate finds no difference.
    m_strOriginalText = text();
}

uint32_t TorviEdit::ReadHexText(const QString& Text) {
    const QString digits = components::StripHexMarks(Text);
    bool ok = false;
    // Up to eight digits fit, so "FFFFFFFF" gives 4294967295. Nine or more digits fail to convert.
    const uint32_t value = digits.toUInt(&ok, 16);
    // The text is rewritten whether or not it converted, and the confirmed text is left alone, so
    // the rewritten text differs from the confirmed one unless that was already in this form.
    SetTextSilently(digits + QLatin1Char('h'));
    if (!ok) {
        m_bConvertError = true;
        return 0;
    }
    return value;
}

int32_t TorviEdit::AsInteger() {
    m_bConvertError = false;
    // Surrounding spaces are ignored, and an empty text yields 0 without an error.
    const QString t = text().trimmed();
    if (t.isEmpty())
        return 0;
    // Up to eight hex digits, read as the 32-bit pattern ($FFFFFFFF is -1).
    if (components::IsHexText(t))
        return static_cast<int32_t>(ReadHexText(t));
    bool ok = false;
    // Decimal with an optional sign. "12a" fails, and so does a value outside the int32 range.
    const int32_t v = t.toInt(&ok, 10);
    if (!ok) {
        m_bConvertError = true;
        return 0;
    }
    return v;
}

void TorviEdit::SetAsInteger(int32_t Value) {
    SetAsString(QString::number(Value));
}

double TorviEdit::AsFloat() {
    m_bConvertError = false;
    const QString t = text().trimmed();
    if (t.isEmpty())
        return 0;
    // Hex goes through the unsigned value, so "$FFFFFFFF" gives 4294967295.0 here, while AsInteger
    // gives -1.
    if (components::IsHexText(t))
        return static_cast<double>(ReadHexText(t));
    double v = 0;
    if (!common::ReadLocaleDouble(t, UserLocale(), v)) {
        m_bConvertError = true;
        return 0;
    }
    return v;
}

void TorviEdit::SetAsFloat(double Value) {
    SetAsString(UserLocale().toString(Value, 'g', 15));
}

QDateTime TorviEdit::AsDateTime() {
    m_bConvertError = false;
    const QString t = text().trimmed();
    const QLocale loc = UserLocale();
    // Tried in order: the date-and-time form that SetAsDateTime writes, then the date alone at
    // midnight, then the locale's short format, then ISO 8601. The first valid result wins, and an
    // empty text fails them all.
    QDateTime dt = loc.toDateTime(t, DateFormat(loc) + QLatin1Char(' ') + TimeFormat(loc));
    if (!dt.isValid()) {
        const QDate d = loc.toDate(t, DateFormat(loc));
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    if (!dt.isValid())
        dt = loc.toDateTime(t, QLocale::ShortFormat);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) {
        m_bConvertError = true;
        return QDateTime();
    }
    return dt;
}

void TorviEdit::SetAsDateTime(const QDateTime& Value) {
    const QLocale loc = UserLocale();
    QString s = loc.toString(Value.date(), DateFormat(loc));
    // Midnight reads as the date alone.
    if (Value.time() != QTime(0, 0))
        s += QLatin1Char(' ') + loc.toString(Value.time(), TimeFormat(loc));
    SetAsString(s);
}

void TorviEdit::SetStringWithEvent(const QString& Value) {
    // This setText is not blocked, so textChanged reaches its slots before CheckUpdate decides on
    // OnUpdate.
    setText(Value);
    CheckUpdate();
}

void TorviEdit::SetIntegerWithEvent(int32_t Value) {
    SetStringWithEvent(QString::number(Value));
}

void TorviEdit::SetDoubleWithEvent(double Value) {
    SetStringWithEvent(UserLocale().toString(Value, 'g', 15));
}

void TorviEdit::CheckUpdate() {
    if (text() == m_strOriginalText)
        return;
    // The confirmed text is updated before OnUpdate runs, so a check triggered from the handler
    // finds no change and raises nothing a second time.
    m_strOriginalText = text();
    if (m_OnUpdate)
        m_OnUpdate(this);
}

void TorviEdit::SetAlignment(TAlignment Value) {
    if (Value == m_alignment)
        return;
    m_alignment = Value;
    Qt::Alignment a = Qt::AlignLeft;
    if (Value == taRightJustify)
        a = Qt::AlignRight;
    else if (Value == taCenter)
        a = Qt::AlignHCenter;
    setAlignment(a | Qt::AlignVCenter);
}

void TorviEdit::SetViewStyle(TorviViewStyle Value) {
    if (Value == m_ViewStyle)
        return;
    m_ViewStyle = Value;
    ApplyFrame();
}

void TorviEdit::SetBorderColor(const QColor& Value) {
    if (Value == m_clBorderColor)
        return;
    m_clBorderColor = Value;
    if (m_ViewStyle != vsStandard)
        update();
}

void TorviEdit::SetBorderStyle(TBorderStyle Value) {
    if (Value == m_BorderStyle)
        return;
    m_BorderStyle = Value;
    ApplyFrame();
}

void TorviEdit::ApplyFrame() {
    // bsNone gives no frame. bsSingle gives the native frame with vsStandard; with vsNET it gives
    // no native frame, and paintEvent draws the flat one inside the three-pixel margin.
    const bool flat = m_ViewStyle == vsNET && m_BorderStyle == bsSingle;
    setFrame(m_BorderStyle == bsSingle && !flat);
    // The flat border takes the outer three pixels.
    setTextMargins(flat ? QMargins(3, 3, 3, 3) : QMargins());
    update();
}

void TorviEdit::ApplyColors() {
    // The colours come from the application palette, not the widget's own, so re-enabling the edit
    // brings back the window colour rather than the button face set while it was disabled.
    const QPalette app = QApplication::palette(this);
    const QColor back = isEnabled() ? app.color(QPalette::Base) : app.color(QPalette::Button);
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, back);
    setPalette(p);
    update();
}

bool TorviEdit::event(QEvent* Event) {
    // Accepting the shortcut override while the text is unconfirmed keeps window shortcuts and
    // default buttons from taking these keys, so they reach keyPressEvent.
    if (Event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(Event);
        const int k = key->key();
        if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) &&
            WantsConfirmKeys()) {
            Event->accept();
            return true;
        }
    }
    return QLineEdit::event(Event);
}

void TorviEdit::keyPressEvent(QKeyEvent* Event) {
    // A key whose text is a line feed is swallowed before QLineEdit sees it.
    if (Event->text() == QLatin1String("\n")) {
        Event->accept();
        return;
    }
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (WantsConfirmKeys()) {
            // Base handling runs first so returnPressed fires. CheckUpdate then confirms the text,
            // and selectAll readies it for overtyping.
            QLineEdit::keyPressEvent(Event);
            CheckUpdate();
            selectAll();
            Event->accept();
        } else {
            // Nothing to confirm: the window's default button may have it.
            QLineEdit::keyPressEvent(Event);
            selectAll();
            Event->ignore();
        }
        return;
    case Qt::Key_Escape:
        if (WantsConfirmKeys()) {
            // The restore emits textChanged. Afterwards the text equals the confirmed one, so no
            // OnUpdate follows.
            setText(m_strOriginalText);
            selectAll();
            Event->accept();
        } else {
            // Ignored, so the key travels on to the parent, e.g. a dialog that closes on Escape.
            Event->ignore();
        }
        return;
    default:
        QLineEdit::keyPressEvent(Event);
    }
}

void TorviEdit::focusOutEvent(QFocusEvent* Event) {
    QLineEdit::focusOutEvent(Event);
    // A context menu of the edit is no leaving.
    if (Event->reason() != Qt::PopupFocusReason)
        CheckUpdate();
}

void TorviEdit::paintEvent(QPaintEvent* Event) {
    QLineEdit::paintEvent(Event);
    if (m_ViewStyle != vsNET || m_BorderStyle != bsSingle)
        return;
    QPainter p(this);
    const QColor inner = palette().color(QPalette::Base);
    p.setBrush(Qt::NoBrush);
    p.setPen(m_clBorderColor);
    // The -1 keeps the outline inside the widget. The outer ring takes the border colour, and the
    // next two rings take the base colour, covering the rest of the three-pixel margin.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(inner);
    p.drawRect(rect().adjusted(1, 1, -2, -2));
    p.drawRect(rect().adjusted(2, 2, -3, -3));
}

void TorviEdit::changeEvent(QEvent* Event) {
    QLineEdit::changeEvent(Event);
    if (Event->type() == QEvent::EnabledChange)
        ApplyColors();
}

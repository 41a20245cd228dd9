#pragma once
// An edit box that reads and writes its text as integer (decimal or hex),
// float, date-time or plain text, and reports confirmed edits through
// OnUpdate: on Enter, when the focus leaves, and after the ...WithEvent
// setters. Escape restores the last confirmed text.

#include "components/TorviStyles.h"

#include <QColor>
#include <QDateTime>
#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <functional>

class TorviEdit : public QLineEdit {
    Q_OBJECT

  public:
    using TOnUpdate = std::function<void(TorviEdit* Sender)>;

    explicit TorviEdit(QWidget* Parent = nullptr);

    // Plain text; setting it raises no change signal and confirms it.
    QString AsString() const { return text(); }
    void SetAsString(const QString& Value);
    // Decimal, or hex written as $1F, 1Fh or 0x1F (a hex text is rewritten
    // as "1Fh"). Empty gives 0; a text that is no number gives 0 and sets
    // ConvertError.
    int32_t AsInteger();
    void SetAsInteger(int32_t Value);
    // As AsInteger for empty and hex texts, else a number in the user's locale
    // (its decimal separator or "."; a group separator makes it no number).
    double AsFloat();
    void SetAsFloat(double Value);
    // Date and time in the user's locale; an invalid QDateTime and
    // ConvertError when the text is none.
    QDateTime AsDateTime();
    void SetAsDateTime(const QDateTime& Value);
    bool ConvertError() const { return m_bConvertError; }
    void SetConvertError(bool Value) { m_bConvertError = Value; }
    bool IsEmpty() const { return text().isEmpty(); }

    // Set the text with the change signal, then confirm it (OnUpdate when it
    // differs from the confirmed text).
    void SetStringWithEvent(const QString& Value);
    void SetIntegerWithEvent(int32_t Value);
    void SetDoubleWithEvent(double Value);

    // Enabled edits have the window colour, disabled ones the button face.
    void Enable() { setEnabled(true); }
    void Disable() { setEnabled(false); }

    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment Value);
    TorviViewStyle ViewStyle() const { return m_ViewStyle; }
    void SetViewStyle(TorviViewStyle Value);
    QColor BorderColor() const { return m_clBorderColor; }
    void SetBorderColor(const QColor& Value);
    TBorderStyle BorderStyle() const { return m_BorderStyle; }
    void SetBorderStyle(TBorderStyle Value);

    const TOnUpdate& OnUpdate() const { return m_OnUpdate; }
    void SetOnUpdate(TOnUpdate Value) { m_OnUpdate = std::move(Value); }

    // The text the edit falls back to on Escape.
    QString ConfirmedText() const { return m_strOriginalText; }
    // True while the text differs from the confirmed one: then the edit keeps
    // Enter and Escape for itself instead of the window's default buttons.
    bool WantsConfirmKeys() const { return text() != m_strOriginalText; }

  protected:
    bool event(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void changeEvent(QEvent* Event) override;

  private:
    // A hex text ("$1F", "1Fh", ...) as its 32-bit value, shown as "1Fh";
    // 0 and ConvertError for digits that don't convert.
    uint32_t ReadHexText(const QString& Text);
    void CheckUpdate();
    void SetTextSilently(const QString& Value);
    void ApplyFrame();
    void ApplyColors();

    QString m_strOriginalText;
    TAlignment m_alignment = taLeftJustify;
    TOnUpdate m_OnUpdate;
    TorviViewStyle m_ViewStyle = vsStandard;
    QColor m_clBorderColor;
    bool m_bConvertError = false;
    TBorderStyle m_BorderStyle = bsSingle;
};

namespace components {

// A text of at least two characters is hex when it begins with "$", ends
// with a lower-case "h", or (longer than two) begins with "0x".
bool IsHexText(const QString& Text);
// Removes every "h", "0x" and "$", ignoring case.
QString StripHexMarks(const QString& Text);

} // namespace components

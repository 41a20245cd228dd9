#pragma once
// A list box that reports selection changes together with the previous
// selection, and, when owner-drawn, draws a colour box in front of each
// entry (OnGetData supplies the colour and text).

#include "components/TorviStyles.h"

#include <QColor>
#include <QListWidget>
#include <QString>
#include <cstdint>
#include <functional>

class QPainter;

class TorviListBox : public QListWidget {
    Q_OBJECT

  public:
    // The selection changed; OldItemIndex is the selection remembered before.
    using TOnChangeEvent = std::function<void(TorviListBox* Sender, int32_t OldItemIndex)>;
    // Asked for each entry while the list draws its entries itself.
    using TListBoxGetDataEvent =
        std::function<void(int32_t Index, bool& DrawColorBox, QColor& AColor, QString& AText)>;
    // Draws one entry completely; replaces the list's own drawing.
    using TDrawItemEvent = std::function<void(TorviListBox* Sender, int32_t Index, QPainter& Canvas,
                                              const QRect& Rect, bool Selected)>;

    explicit TorviListBox(QWidget* Parent = nullptr);
    ~TorviListBox() override;

    // The selected entry, or -1. Setting a value other than the remembered
    // one raises OnChange.
    int32_t ItemIndex() const { return currentRow(); }
    void SetItemIndex(int32_t Value);
    // Selects the last entry (none when empty).
    void SelectLast();
    // Deletes the entry at Index (its data goes with it); the remembered
    // selection becomes -1 without an event.
    void DeleteItem(int32_t Index);
    // Deletes the selected entry and selects the one now at its place, or
    // the last entry when it was the last.
    void DeleteSelectedObject();
    // The selection OnChange last reported.
    int32_t OldItemIndex() const { return m_nOldItemIndex; }

    void Enable() { setEnabled(true); }
    void Disable() { setEnabled(false); }

    TListBoxStyle Style() const { return m_Style; }
    void SetStyle(TListBoxStyle Value);
    // Height of an owner-drawn entry.
    int32_t ItemHeight() const { return m_nItemHeight; }
    void SetItemHeight(int32_t Value);

    TorviViewStyle ViewStyle() const { return m_ViewStyle; }
    void SetViewStyle(TorviViewStyle Value);
    QColor BorderColor() const { return m_clBorderColor; }
    void SetBorderColor(const QColor& Value);
    TBorderStyle BorderStyle() const { return m_BorderStyle; }
    void SetBorderStyle(TBorderStyle Value);

    void SetOnChange(TOnChangeEvent Value) { m_OnChange = std::move(Value); }
    void SetOnGetData(TListBoxGetDataEvent Value) { m_OnGetData = std::move(Value); }
    void SetOnDrawItem(TDrawItemEvent Value) { m_OnDrawItem = std::move(Value); }

    // Draws entry Index into Rect the way an owner-drawn list does.
    void DrawItem(QPainter& Canvas, int32_t Index, const QRect& Rect, bool Selected) const;

  protected:
    bool event(QEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

  private:
    class TUserInput;
    void CurrentRowChanged(int Row);
    void ApplyFrame();
    void ApplyColors();

    int32_t m_nOldItemIndex = -1;
    TorviViewStyle m_ViewStyle = vsStandard;
    QColor m_clBorderColor;
    TOnChangeEvent m_OnChange;
    TListBoxGetDataEvent m_OnGetData;
    TDrawItemEvent m_OnDrawItem;
    TListBoxStyle m_Style = lbStandard;
    int32_t m_nItemHeight = 16;
    TBorderStyle m_BorderStyle = bsSingle;
    int m_nUserInput = 0;
};

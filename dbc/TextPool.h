#pragma once
// The short texts of a document read from a file (names, units, value
// descriptions) share blocks: each text is a QString that points into a
// block and holds a reference to it, so it costs its characters and a
// terminator instead of an allocation of its own with Qt's header. A block
// goes with the last text in it. Texts stay ordinary QStrings: changing one
// that shares its block copies it first, as Qt does for any shared string.
//
// The pool takes the references of the block being filled many at a time,
// so that handing out a text of it costs no atomic operation; those it has
// not handed out are given back when it moves on to the next block.

#include <QString>

namespace dbc {

class TTextPool {
  public:
    // Longer texts (comments mostly) get an allocation of their own.
    static constexpr qsizetype kMaxPooled = 64;

    TTextPool() = default;
    TTextPool(TTextPool&& Other) noexcept;
    TTextPool& operator=(TTextPool&& Other) noexcept;
    TTextPool(const TTextPool&) = delete;
    TTextPool& operator=(const TTextPool&) = delete;
    ~TTextPool() { LeaveBlock(); }

    // A text of Size characters; the caller writes them at Chars before the
    // text is copied or handed on.
    QString Make(qsizetype Size, char16_t*& Chars) {
        if (Size <= 0 || Size > kMaxPooled || m_Used + Size + 1 > m_Block.constAllocatedCapacity())
            return MakeElsewhere(Size, Chars);
        char16_t* start = m_Block.data() + m_Used;
        start[Size] = u'\0'; // QString's data ends with one, as elsewhere
        m_Used += Size + 1;
        Chars = start;
        return QString(QString::DataPointer(TakeReference(), start, Size));
    }

    // A copy of Text: one of the pool's references when Text lies in the
    // block being filled, else an ordinary copy.
    QString Share(const QString& Text) {
        const QString::DataPointer& t = Text.data_ptr();
        if (!t.d || t.d != m_Block.d_ptr())
            return Text;
        return QString(QString::DataPointer(TakeReference(), t.ptr, t.size));
    }

    // Empties Text; its reference goes back to the pool when it lies in the
    // block being filled.
    void Drop(QString& Text) {
        QString::DataPointer& t = Text.data_ptr();
        if (t.d && t.d == m_Block.d_ptr()) {
            t.d = nullptr;
            ++m_Reserved;
        }
        Text = QString();
    }

  private:
    using TBlock = QTypedArrayData<char16_t>;

    TBlock* TakeReference() {
        if (m_Reserved == 0) {
            m_Block.d_ptr()->ref_.fetchAndAddRelaxed(kReserveStep);
            m_Reserved = kReserveStep;
        }
        --m_Reserved;
        return m_Block.d_ptr();
    }
    // Gives back the references not handed out, and the pool's own.
    void LeaveBlock() noexcept;
    // A text of its own, or the first of a new block.
    QString MakeElsewhere(qsizetype Size, char16_t*& Chars);

    static constexpr qsizetype kBlockChars = 2048;
    static constexpr int kReserveStep = 1024;
    QString::DataPointer m_Block; // the block being filled, one reference
    qsizetype m_Used = 0;
    int m_Reserved = 0; // references of m_Block taken but not handed out
};

} // namespace dbc

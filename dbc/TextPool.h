#pragma once
// The short texts of a document read from a file (names, units, value
// descriptions) share blocks: each text is a QString that points into a
// block and holds a reference to it, so it costs its characters and a
// terminator instead of an allocation of its own with Qt's header. A block
// goes with the last text in it. Texts stay ordinary QStrings: changing one
// that shares its block copies it first, as Qt does for any shared string.

#include <QString>

namespace dbc {

class TTextPool {
  public:
    // Longer texts (comments mostly) get an allocation of their own.
    static constexpr qsizetype kMaxPooled = 64;

    // A text of Size characters; the caller writes them at Chars before the
    // text is copied or handed on.
    QString Make(qsizetype Size, char16_t*& Chars) {
        if (Size <= 0 || Size > kMaxPooled || m_Used + Size + 1 > m_Block.constAllocatedCapacity())
            return MakeElsewhere(Size, Chars);
        char16_t* start = m_Block.data() + m_Used;
        start[Size] = u'\0'; // QString's data ends with one, as elsewhere
        m_Used += Size + 1;
        Chars = start;
        m_Block.d_ptr()->ref();
        return QString(QString::DataPointer(m_Block.d_ptr(), start, Size));
    }

  private:
    // A text of its own, or the first of a new block.
    QString MakeElsewhere(qsizetype Size, char16_t*& Chars);

    static constexpr qsizetype kBlockChars = 2048;
    QString::DataPointer m_Block; // the block being filled, one reference
    qsizetype m_Used = 0;
};

} // namespace dbc

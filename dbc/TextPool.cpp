#include "dbc/TextPool.h"

namespace dbc {

QString TTextPool::Make(qsizetype Size, char16_t*& Chars) {
    if (Size <= 0 || Size > kMaxPooled) {
        QString own(Size, Qt::Uninitialized);
        Chars = reinterpret_cast<char16_t*>(own.data());
        return own;
    }
    if (!m_Block.d_ptr() || m_Used + Size + 1 > m_Block.constAllocatedCapacity()) {
        m_Block = QString::DataPointer(QTypedArrayData<char16_t>::allocate(kBlockChars));
        m_Used = 0;
    }
    char16_t* start = m_Block.data() + m_Used;
    start[Size] = u'\0'; // QString's data ends with one, as elsewhere
    m_Used += Size + 1;
    Chars = start;
    m_Block.d_ptr()->ref();
    return QString(QString::DataPointer(m_Block.d_ptr(), start, Size));
}

} // namespace dbc

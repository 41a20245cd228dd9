#include "dbc/TextPool.h"

namespace dbc {

QString TTextPool::MakeElsewhere(qsizetype Size, char16_t*& Chars) {
    if (Size <= 0 || Size > kMaxPooled) {
        QString own(Size, Qt::Uninitialized);
        Chars = reinterpret_cast<char16_t*>(own.data());
        return own;
    }
    m_Block = QString::DataPointer(QTypedArrayData<char16_t>::allocate(kBlockChars));
    m_Used = 0;
    return Make(Size, Chars);
}

} // namespace dbc

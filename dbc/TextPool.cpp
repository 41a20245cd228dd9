/*
 * Moves a pool together with its block and the references it holds but has not handed out, gives
 * those references back when a block is left, and starts a fresh block when a short text no longer
 * fits in the current one.
 */
#include "dbc/TextPool.h"

#include <utility>

namespace dbc {

TTextPool::TTextPool(TTextPool&& Other) noexcept
    : m_Block(std::exchange(Other.m_Block, QString::DataPointer())),
      m_Used(std::exchange(Other.m_Used, 0)), m_Reserved(std::exchange(Other.m_Reserved, 0)) {}

TTextPool& TTextPool::operator=(TTextPool&& Other) noexcept {
    if (this != &Other) {
        // The target's own block and its reserved references go back first; otherwise they would
        // be lost on the overwrite below.
        LeaveBlock();
        m_Block = std::exchange(Other.m_Block, QString::DataPointer());
        m_Used = std::exchange(Other.m_Used, 0);
        m_Reserved = std::exchange(Other.m_Reserved, 0);
    }
    return *this;
}

void TTextPool::LeaveBlock() noexcept {
    // The pool's own reference keeps the block until the reset below.
    if (m_Block.d_ptr() && m_Reserved > 0)
        m_Block.d_ptr()->ref_.fetchAndSubRelaxed(m_Reserved);
    m_Reserved = 0;
    m_Block = QString::DataPointer();
    m_Used = 0;
}

QString TTextPool::MakeElsewhere(qsizetype Size, char16_t*& Chars) {
    if (Size <= 0 || Size > kMaxPooled) {
        QString own(Size, Qt::Uninitialized);
        Chars = reinterpret_cast<char16_t*>(own.data());
        return own;
    }
    LeaveBlock();
    // Any size that reaches here is at most kMaxPooled (64), far below kBlockChars (2048), so the
    // Make call that follows fits the new block and does not come back here.
    m_Block = QString::DataPointer(TBlock::allocate(kBlockChars));
    return Make(Size, Chars);
}

} // namespace dbc

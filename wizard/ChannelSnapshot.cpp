/*
 * Writes the fields the grids edit, each message's followed by each of its signals', into one
 * QDataStream byte array. Null symbols and variables are skipped, and names are not written.
 */
#include "wizard/ChannelSnapshot.h"

#include <QDataStream>
#include <QIODevice>

namespace wizard {

QByteArray ChannelSnapshot(const TMURIXSymbols& Symbols) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (const auto& sym : Symbols) {
        if (!sym)
            continue;
        out << sym->nCanID << sym->fExtended << sym->nPeriod << sym->fRTR;
        for (const auto& var : sym->pVars) {
            if (var)
                out << var->fEnabled << var->nDataType << var->nDataFormat << var->dScale
                    << var->dOffset;
        }
    }
    return bytes;
}

} // namespace wizard

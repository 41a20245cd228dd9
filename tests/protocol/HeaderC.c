/* The public header must stay usable from C. */
#include "protocol/MURIXB32.h"

size_t MurixControlSizeSeenFromC(void) {
    return sizeof(MURIX_CONTROL);
}
size_t MurixBufferOffsetSeenFromC(void) {
    return offsetof(MURIX_CONTROL, aBuffer);
}

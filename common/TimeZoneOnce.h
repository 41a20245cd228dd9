#pragma once
// Qt stamps every frame it receives from the virtual bus with the local time.
// With TZ unset, glibc looks at /etc/localtime again on each of those calls
// (a stat per frame, a good part of a busy bus's cost). TZ=":/etc/localtime"
// names the same zone and is read once; a change of the machine's zone is
// then seen at the program's next start. Call first in main, before any
// thread exists: setenv is not thread-safe.

#include <cstdlib>

namespace common {

inline void ReadTimeZoneOnce() {
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
}

} // namespace common

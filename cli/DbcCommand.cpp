// calvo-cli dbc: placeholder until the DBC reader and writer are in.

#include "cli/Commands.h"

#include <cstdio>

namespace cli {

int RunDbcCommand(const QStringList&) {
    std::fputs("calvo-cli dbc: not available in this build\n", stderr);
    return 2;
}

} // namespace cli

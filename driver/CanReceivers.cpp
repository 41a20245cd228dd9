/*
 * Counts the receiver lines of six kernel rcvlist files under procRoot, per interface name; a file
 * that can't be opened yields no lines, so it adds nothing.
 */
#include "CanReceivers.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace driver {

std::map<std::string, unsigned> canReceivers(const std::string& procRoot) {
    std::map<std::string, unsigned> count;
    for (const char* list : {"all", "fil", "inv", "sff", "eff", "err"}) {
        std::ifstream in(std::filesystem::path(procRoot) / (std::string("rcvlist_") + list));
        std::string line;
        while (std::getline(in, line)) {
            // "   can0  000  00000000  ffffffffc0a6d0e0  ffff8880035a3000  0  raw";
            // headings and "(can0: no entry)" lines have fewer or other fields.
            std::istringstream fields(line);
            std::vector<std::string> f;
            for (std::string w; fields >> w;)
                f.push_back(w);
            // Only lines of at least seven whitespace-separated fields count, keyed by the first
            // field, which makes the f[0][0] check safe.
            if (f.size() < 7 || f[0] == "device" || f[0][0] == '(')
                continue;
            ++count[f[0]];
        }
    }
    return count;
}

} // namespace driver

/*
 * Reads and parses kernel texts under /proc: a process's start time, command name and owner, the
 * holder of a flock, the CAN receivers of an interface, and bound abstract Unix socket names. The
 * parsers that take text work on what readText or an ifstream returned, so each one can be given a
 * sample text directly. The overloads that take a name read the live files instead. Unreadable
 * files end in "", 0, -1 or an empty list rather than an error.
 */
#include "SharedStateProc.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace driver::proc {

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool startTime(int32_t pid, uint64_t& start) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text))
        return false;
    // The command in parentheses may contain spaces or ')', so the last ')' ends it. close + 2
    // skips that ')' and the space after it, so the stream begins at field 3.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // Fields after the command: state is field 3, starttime field 22.
    for (int i = 3; i <= 22; ++i) {
        // After the loop, field holds field 22, the start time; a line with fewer fields fails.
        if (!(rest >> field))
            return false;
    }
    start = std::strtoull(field.c_str(), nullptr, 10);
    return true;
}

std::string commandName(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The owner of the /proc/<pid> directory is taken as the process's owner.
long processUid(long pid) {
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0)
        return -1;
    return static_cast<long>(st.st_uid);
}

long flockHolder(const std::string& locksText, dev_t device, ino_t inode) {
    std::istringstream locks(locksText);
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos)
            continue; // a waiter, not the holder
        std::istringstream f(line);
        std::string number, kind, advisory, mode, file;
        long pid = 0;
        // A holder line reads like "1: FLOCK ADVISORY WRITE 1234 08:01:5678 0 EOF". Lines of any
        // kind other than FLOCK are skipped.
        if (!(f >> number >> kind >> advisory >> mode >> pid >> file) || kind != "FLOCK")
            continue;
        unsigned major = 0, minor = 0;
        unsigned long node = 0;
        // The file is given as major:minor in hex and the inode in decimal. Both must match the
        // given device and inode, and the first holder that matches is returned.
        if (std::sscanf(file.c_str(), "%x:%x:%lu", &major, &minor, &node) == 3 && node == inode &&
            major == ::major(device) && minor == ::minor(device))
            return pid;
    }
    return 0;
}

int canReceivers(const std::string& rcvlistText, const std::string& iface) {
    // "   can0     7e7    000007ff  <function>  <userdata>  <matches>  raw"
    std::istringstream in(rcvlistText);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string device, id, mask, function, data, matches, ident;
        // The can_id field must be all hex digits, which passes over the heading line. Lines of
        // other devices, including "any", don't count.
        if (f >> device >> id >> mask >> function >> data >> matches >> ident && device == iface &&
            id.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
            ++count;
    }
    return count;
}

// A receiver is listed in the rcvlist file of its filter kind, so the counts of the six lists are
// added together.
int canReceivers(const std::string& iface) {
    static const char* const lists[] = {"all", "fil", "inv", "sff", "eff", "err"};
    int count = 0;
    bool any = false;
    for (const char* list : lists) {
        std::ifstream in(std::string("/proc/net/can/rcvlist_") + list);
        if (!in)
            continue;
        any = true;
        std::ostringstream text;
        text << in.rdbuf();
        count += canReceivers(text.str(), iface);
    }
    return any ? count : -1;
}

std::vector<std::string> abstractNames(const std::string& unixText, const std::string& prefix) {
    // "0000000000000000: 00000002 00000000 00000000 0002 01 12345 @name"
    std::vector<std::string> names;
    std::istringstream in(unixText);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string field;
        int fields = 0;
        // The first seven fields, Num through Inode, are skipped. An abstract name follows as a
        // space and '@'. An unnamed socket's line ends there, and the heading's Path doesn't start
        // with '@'.
        while (fields < 7 && f >> field)
            ++fields;
        if (fields < 7 || f.get() != ' ' || f.peek() != '@')
            continue;
        f.get();
        std::string name;
        std::getline(f, name);
        // Keeps the rest of the line, spaces included; an empty prefix matches every name.
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    return names;
}

std::vector<std::string> abstractNames(const std::string& prefix) {
    return abstractNames(readText("/proc/net/unix"), prefix);
}

} // namespace driver::proc

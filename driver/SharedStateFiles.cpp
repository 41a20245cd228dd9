/*
 * Provides descriptor ownership through UniqueFd, creates and checks the private runtime folder,
 * opens files inside it under checks, and reads and writes whole files. openPrivateFolder returns
 * the folder's descriptor, which openInFolder passes to openat. Each file name therefore resolves
 * inside the folder that was already checked, not through its path again. A refusal leaves its
 * reason in why. readAll and writeAll retry on EINTR and loop over partial transfers.
 */
#include "SharedStateFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace driver {

namespace {

// Gives the permission bits as four octal digits; a folder with mode 040700 gives "0700".
std::string octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

} // namespace

void UniqueFd::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

// An existing entry is accepted through EEXIST, whatever it is and whatever its mode, and
// openPrivateFolder checks the last one afterwards. A relative dir starts from ".", and the empty
// parts left by repeated slashes are skipped.
bool makeFolders(const std::string& dir) {
    std::string sofar;
    std::stringstream parts(dir);
    std::string part;
    if (!dir.empty() && dir[0] != '/')
        sofar = ".";
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        sofar += "/" + part;
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

UniqueFd openPrivateFolder(const std::string& dir, std::string& why) {
    if (!makeFolders(dir)) {
        why = "can't create " + dir + ": " + std::strerror(errno);
        return {};
    }
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        why = dir + " is not a folder (" + std::strerror(errno) + ")";
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = dir + " is not a folder";
        return {};
    }
    if (st.st_uid != ::geteuid()) {
        why = dir + " belongs to user " + std::to_string(st.st_uid) + ", not to this user";
        return {};
    }
    // Any group or other bit fails, 0755 for example. The mode of an existing folder is not
    // corrected here.
    if (st.st_mode & 077) {
        why = dir + " has mode " + octal(st.st_mode) + "; others may change it (needs 0700)";
        return {};
    }
    return fd;
}

UniqueFd openInFolder(int dirFd, const char* name, int flags, std::string& why) {
    // O_NONBLOCK keeps open from waiting on a FIFO. Mode 0600 applies only when O_CREAT makes the
    // file.
    UniqueFd fd(::openat(dirFd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) {
        // ENOENT leaves why empty, which callers read as missing rather than refused.
        if (errno != ENOENT)
            why = std::string(name) + ": " +
                  (errno == ELOOP ? "a symbolic link" : std::strerror(errno));
        return {};
    }
    struct stat st {};
    // The check goes through the opened descriptor, so the file tested is the one used.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        why = std::string(name) + " is not a regular file of this user";
        return {};
    }
    return fd;
}

// Appends to text until end of file; whatever text held before is kept.
bool readAll(int fd, std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

} // namespace driver

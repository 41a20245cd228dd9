// File-system primitives of the shared state: descriptors that close
// themselves, a private folder, and files in it opened without following
// links.
#pragma once

#include <string>
#include <utility>

namespace driver {

// A file descriptor closed when it goes out of scope.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o)
            reset(std::exchange(o.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    void reset(int fd = -1);

  private:
    int m_fd = -1;
};

// Creates the folders of dir that are missing, each with mode 0700.
bool makeFolders(const std::string& dir);

// Opens the runtime folder, creating it when missing. Refused (invalid, with
// why) unless it is a real folder of this user that nobody else may enter.
UniqueFd openPrivateFolder(const std::string& dir, std::string& why);

// Opens a file of the folder without following a symbolic link and only when
// it is a regular file of this user (a FIFO planted there would block).
// Invalid with why empty when the file is missing and flags don't create it.
UniqueFd openInFolder(int dirFd, const char* name, int flags, std::string& why);

bool readAll(int fd, std::string& text);
bool writeAll(int fd, const std::string& text);

} // namespace driver

#include "common/WholeFileWrite.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

// Unbuffered, because a short write (full disk) is otherwise lost inside the
// buffer's flush.
WriteOutcome WriteOpen(QFileDevice& file, const std::function<bool(QIODevice&)>& write,
                       QString& error) {
    if (!write(file)) {
        error = file.errorString();
        return WriteOutcome::NotWritten;
    }
    return WriteOutcome::Written;
}

QString Shown(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What a write to path really writes to, with the symbolic links on the way
// (the file's and its folders') followed only where the kernel's protection
// of shared folders would follow them: a link in a sticky, world-writable
// folder (such as /tmp) is followed only when it belongs to this user or to
// the folder's owner. Resolving links ourselves for the rename would
// otherwise sidestep that protection. A link to nothing is refused too, so
// that no file appears where it points.
bool ResolveForWrite(const QString& path, std::string& resolved, QString& error) {
    const std::string named = QFile::encodeName(path).toStdString();
    std::deque<std::string> left;
    const auto push = [&left](const std::string& text) {
        std::deque<std::string> parts;
        size_t start = 0;
        while (start <= text.size()) {
            const size_t slash = std::min(text.find('/', start), text.size());
            if (slash > start)
                parts.push_back(text.substr(start, slash - start));
            start = slash + 1;
        }
        left.insert(left.begin(), parts.begin(), parts.end());
    };
    std::string current;
    if (named.empty() || named[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        current = cwd;
    }
    push(named);
    bool lastIsLinked = false; // the last part came from a link's target
    int hops = 0;
    while (!left.empty()) {
        const std::string part = left.front();
        left.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            current = FolderOf(current.empty() ? "/" : current);
            if (current == "/")
                current.clear();
            continue;
        }
        const std::string folder = current.empty() ? "/" : current;
        const std::string next = current + "/" + part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno == ENOENT && left.empty() && lastIsLinked) {
                error = QStringLiteral("The symbolic link %1 points to %2, which does not exist.")
                            .arg(path, Shown(next));
                return false;
            }
            // A new file, or the open reports why not.
            current = next;
            for (const std::string& rest : left)
                current += "/" + rest;
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            current = next;
            continue;
        }
        if (++hops > 40) {
            error = QStringLiteral("Too many symbolic links at %1.").arg(path);
            return false;
        }
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) != 0) {
            error = QStringLiteral("%1: %2").arg(Shown(folder),
                                                 QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
        if (shared && st.st_uid != ::geteuid() && st.st_uid != dir.st_uid) {
            error = QStringLiteral("Refusing to write through the symbolic link %1: it belongs to "
                                   "another user (uid %2) in the shared folder %3.")
                        .arg(Shown(next))
                        .arg(st.st_uid)
                        .arg(Shown(folder));
            return false;
        }
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size()) {
            error = QStringLiteral("The symbolic link %1 can't be read.").arg(Shown(next));
            return false;
        }
        target.resize(static_cast<size_t>(length));
        if (left.empty())
            lastIsLinked = true;
        if (!target.empty() && target[0] == '/')
            current.clear();
        push(target);
    }
    resolved = current.empty() ? "/" : current;
    return true;
}

} // namespace

WriteOutcome WriteWholeFile(const QString& path, const std::function<bool(QIODevice&)>& write,
                            QString& error) {
    std::string target;
    if (!ResolveForWrite(path, target, error))
        return WriteOutcome::NotCreated;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // Without blocking: a named pipe that no program reads would wait forever.
        const int fd =
            ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            error = errno == ENXIO
                        ? QStringLiteral("No program reads from the named pipe %1.").arg(path)
                        : QString::fromLocal8Bit(std::strerror(errno));
            return WriteOutcome::NotCreated;
        }
        // Someone reads: from here a full pipe waits for the reader.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        QFile file;
        if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            error = file.errorString();
            return WriteOutcome::NotCreated;
        }
        return WriteOpen(file, write, error);
    }
    QSaveFile file(QFile::decodeName(target.c_str()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file.errorString();
        return WriteOutcome::NotCreated;
    }
    const WriteOutcome outcome = WriteOpen(file, write, error);
    if (outcome != WriteOutcome::Written)
        return outcome;
    if (!file.commit()) {
        error = file.errorString();
        return WriteOutcome::NotWritten;
    }
    return WriteOutcome::Written;
}

WriteOutcome WriteWholeFile(const QString& path, const QByteArray& bytes, QString& error) {
    return WriteWholeFile(
        path, [&bytes](QIODevice& device) { return device.write(bytes) == bytes.size(); }, error);
}

} // namespace common

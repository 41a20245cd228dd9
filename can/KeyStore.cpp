#include "KeyStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace can {

namespace {

// Names with a leading dot are refused too, which also keeps writeValue's ".name.XXXXXX"
// temporaries out of reads and listings.
bool validName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name[0] != '.';
}

// "Services\x//y" becomes root/Services/x/y. Empty and "." parts are dropped, and a ".." part
// gives an empty path, which keyExists treats as a missing key.
fs::path keyPath(const std::string& key) {
    std::string rel = key;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    fs::path p(registryRoot());
    std::stringstream parts(rel);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return {};
        p /= part;
    }
    return p;
}

} // namespace

std::string registryRoot() {
    const char* env = std::getenv("KELDA2_REGISTRY_ROOT");
    // An empty variable counts as unset.
    return env && *env ? env : "/etc/kelda2";
}

// An empty family leaves a trailing "/" that keyPath drops, so the result is the Services key
// itself.
std::string serviceKey(const std::string& family) {
    return "System/CurrentControlSet/Services/" + family;
}

bool keyExists(const std::string& key) {
    const fs::path p = keyPath(key);
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

bool keyWritable(const std::string& key) {
    const fs::path p = keyPath(key);
    // Creating and renaming entries in the directory needs both write and search access.
    return keyExists(key) && ::access(p.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::string> readValue(const std::string& key, const std::string& name) {
    if (!validName(name) || !keyExists(key))
        return std::nullopt;
    // Without blocking, and only a regular file: a named pipe put there
    // would hold the reader forever.
    const int fd = ::open((keyPath(key) / name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::string data;
    // Anything but a regular file is refused before reading.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[4096];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            data.append(buffer, static_cast<size_t>(got));
        else if (got == 0)
            break;
        else if (errno != EINTR)
            ok = false;
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return data;
}

bool writeValue(const std::string& key, const std::string& name, const std::string& data) {
    if (!validName(name) || !keyWritable(key))
        return false;
    const fs::path target = keyPath(key) / name;
    // A fresh temporary file of its own (O_EXCL, so never through a link
    // or into a file someone put there), renamed over the value.
    std::string tmp = (keyPath(key) / ("." + name + ".XXXXXX")).string();
    // mkostemp replaces the XXXXXX in tmp in place, so tmp names the file created.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0644) == 0; // values are read by every user
    // Partial writes continue from where they stopped; EINTR is retried.
    for (size_t done = 0; ok && done < data.size();) {
        const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
        if (put > 0)
            done += static_cast<size_t>(put);
        else if (put < 0 && errno != EINTR)
            ok = false;
    }
    // The close result counts, since a write error can show only there.
    ok = ::close(fd) == 0 && ok;
    // rename replaces the target in one step within the directory; on any failure the temporary
    // file is removed.
    if (ok && ::rename(tmp.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(tmp.c_str());
    return false;
}

bool deleteValue(const std::string& key, const std::string& name) {
    if (!validName(name) || !keyExists(key))
        return false;
    std::error_code ec;
    // Removing a value that does not exist sets no error, so that counts as success.
    fs::remove(keyPath(key) / name, ec);
    return !ec;
}

std::vector<std::string> valueNames(const std::string& key) {
    std::vector<std::string> names;
    if (!keyExists(key))
        return names;
    std::error_code ec;
    // When the directory cannot be opened, ec is set and the loop does not run.
    for (const auto& e : fs::directory_iterator(keyPath(key), ec)) {
        const std::string n = e.path().filename().string();
        // Only regular files with valid names are listed, so directories and dot files are left
        // out.
        if (e.is_regular_file(ec) && validName(n))
            names.push_back(n);
    }
    // Sorted, so the order does not depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace can

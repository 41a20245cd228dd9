// Where the shared state lives and the locked transaction on it.
#include "SharedState.h"

#include "SharedStateFiles.h"
#include "SharedStateProc.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace driver {

namespace {

// A folder that is there and belongs to uid (not a link to one).
bool ownFolder(const std::string& path, unsigned uid) {
    // lstat is used, so a symbolic link to a folder is not taken for a folder.
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == uid;
}

// Only ENOENT counts as missing. A path that can't be examined for another reason is neither
// missing nor this user's, and it is passed over.
bool missing(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

} // namespace

RuntimePlaces RuntimePlaces::current() {
    RuntimePlaces places;
    if (const char* env = std::getenv("KELDA2_RUNTIME_DIR"))
        places.override = env;
    if (const char* env = std::getenv("XDG_RUNTIME_DIR"))
        places.xdg = env;
    places.uid = ::geteuid();
    // $HOME comes first; the home from the user database may repeat it.
    if (const char* env = std::getenv("HOME"); env && *env)
        places.homes.push_back(env);
    if (const passwd* user = ::getpwuid(places.uid); user && user->pw_dir)
        places.homes.push_back(user->pw_dir);
    // The buffer is zeroed and one byte less than its size is passed, so the name stays terminated
    // even when it is cut.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        places.host = host;
    return places;
}

RuntimeChoice chooseRuntimeDirectory(const RuntimePlaces& places) {
    if (!places.override.empty())
        return {places.override, ""};
    // $XDG_RUNTIME_DIR is used only when it is a real folder of this user.
    if (!places.xdg.empty() && ownFolder(places.xdg, places.uid))
        return {places.xdg + "/kelda2", ""};
    const std::string uid = std::to_string(places.uid);
    const std::string runUser = places.runUser + "/" + uid;
    if (ownFolder(runUser, places.uid))
        return {runUser + "/kelda2", ""};
    // The note of every fallback begins with why the usual folder was not used. With no
    // $XDG_RUNTIME_DIR and no /run/user/1000, it begins "no /run/user/1000".
    const std::string why =
        places.xdg.empty() ? "no " + runUser : places.xdg + " is not this user's";
    // The folder name carries the host, so several machines sharing one home don't share a state.
    // "/" is never used as a home.
    for (const std::string& home : places.homes)
        if (home != "/" && ownFolder(home, places.uid))
            return {home + "/.cache/kelda2/runtime-" + (places.host.empty() ? "host" : places.host),
                    why};
    // /tmp is shared: a name another user took first is passed over.
    const std::string first = places.tmp + "/kelda2-" + uid;
    // Tries /tmp/kelda2-<uid>, then .1 to .15, and takes the first one that is this user's or
    // absent.
    for (int n = 0; n < 16; ++n) {
        const std::string dir = n == 0 ? first : first + "." + std::to_string(n);
        if (ownFolder(dir, places.uid) || missing(dir))
            return {dir, n == 0 ? why + " and no home folder of this user"
                                : why + "; " + first + " belongs to another user"};
    }
    // When all 16 names are taken, the first one is returned with no note, and openPrivateFolder
    // examines it again when it is opened.
    return {first, ""};
}

// The environment is read on every call, so the result follows changes to it. told keeps the last
// folder announced, so a note repeats only when the chosen folder changes.
std::string runtimeDirectory() {
    const RuntimeChoice choice = chooseRuntimeDirectory(RuntimePlaces::current());
    static std::mutex noted;
    static std::string told;
    std::lock_guard<std::mutex> lock(noted);
    if (!choice.note.empty() && told != choice.dir) {
        told = choice.dir;
        std::fprintf(stderr, "libkelda2: runtime folder %s (%s)\n", choice.dir.c_str(),
                     choice.note.c_str());
    }
    return choice.dir;
}

namespace {

// Serializes withSharedState and sharedStateError within this process and guards lastError; the
// flock orders different processes.
std::mutex& processLock() {
    static std::mutex m;
    return m;
}

std::string& lastError() {
    static std::string text; // guarded by processLock()
    return text;
}

// Who holds the lock on the file open as fd: "name (pid N)".
std::string lockHolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return "";
    // The holder is matched by the device and inode of the open file, since /proc/locks names
    // files that way.
    const long pid = proc::flockHolder(proc::readText("/proc/locks"), st.st_dev, st.st_ino);
    if (pid <= 0)
        return "";
    const std::string name = proc::commandName(pid);
    return (name.empty() ? "process" : name) + " (pid " + std::to_string(pid) + ")";
}

// Takes the state lock, waiting at most kStateLockWaitMs: the lock is held
// only for a read and a write of a small file, so a longer hold means a
// stopped or hanging holder.
bool lockBounded(int fd, std::string& why) {
    // Makes non-blocking attempts with a pause that doubles from 1 ms up to 50 ms (1, 2, 4, 8, 16,
    // 32, 50, 50 …) until about 3 s have passed. EINTR is retried; any other error fails at once.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateLockWaitMs);
    int pauseMs = 1;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            why = std::string("state.lock: ") + std::strerror(errno);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 50);
    }
    const std::string holder = lockHolder(fd);
    // kStateLockWaitMs / 1000 gives the 3 in the message. The holder comes from /proc/locks when
    // it can be found there.
    why = "the shared state of the CAN driver is locked by " +
          (holder.empty() ? std::string("another program") : holder) + " for more than " +
          std::to_string(kStateLockWaitMs / 1000) + " s; is it stopped?";
    return false;
}

// One locked read-modify-write of the state file; false with why.
bool transact(const std::function<bool(SharedState&)>& fn, std::string& why, bool& refused) {
    // refused is cleared only when the lock can't be taken, so that case alone is reported without
    // "runtime folder refused".
    refused = true; // the folder or its files, not the lock
    const UniqueFd dir = openPrivateFolder(runtimeDirectory(), why);
    if (!dir)
        return false;
    // The lock has a file of its own because state is replaced by rename. A lock on state would
    // stay on the old inode while the next program opens and locks the new one.
    const UniqueFd lock = openInFolder(dir.get(), "state.lock", O_RDWR | O_CREAT, why);
    if (!lock) {
        if (why.empty())
            why = "state.lock can't be created";
        return false;
    }
    if (!lockBounded(lock.get(), why)) {
        refused = false;
        return false;
    }
    // The lock goes with the last descriptor of lock, when this returns.
    std::string text;
    // A missing state file, with why empty, is no error: text stays empty and parse starts from
    // it.
    if (const UniqueFd state = openInFolder(dir.get(), "state", O_RDONLY, why)) {
        if (!readAll(state.get(), text)) {
            why = "state can't be read";
            return false;
        }
    } else if (!why.empty()) {
        return false;
    }
    SharedState state = SharedState::parse(text);
    // prune changes only nets and clients, so a change in their count shows that it dropped
    // entries and the state must be written back.
    const size_t before = state.nets.size() + state.clients.size();
    state.prune();
    bool changed = state.nets.size() + state.clients.size() != before;
    // fn is called before ||, so it runs even when pruning has already changed the state.
    changed = fn(state) || changed;
    if (!changed)
        return true;
    {
        // The state is written to state.tmp and then renamed over state, so a reader gets either
        // the old or the new file whole. tmp is closed at the end of this block, before the
        // rename.
        const UniqueFd tmp =
            openInFolder(dir.get(), "state.tmp", O_WRONLY | O_CREAT | O_TRUNC, why);
        if (!tmp) {
            if (why.empty())
                why = "state.tmp can't be created";
            return false;
        }
        if (!writeAll(tmp.get(), state.serialize())) {
            why = std::string("state can't be written: ") + std::strerror(errno);
            return false;
        }
    }
    if (::renameat(dir.get(), "state.tmp", dir.get(), "state") != 0) {
        why = std::string("state can't be written: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool withSharedState(const std::function<bool(SharedState&)>& fn) {
    std::lock_guard<std::mutex> guard(processLock());
    std::string why;
    bool refused = true;
    if (transact(fn, why, refused)) {
        lastError().clear();
        return true;
    }
    // A failure is printed only when its text differs from the previous one, so a repeated failure
    // is printed once. A success clears the text, so the next failure is printed again.
    const std::string text =
        std::string("libkelda2: ") + (refused ? "runtime folder refused: " : "") + why;
    if (text != lastError())
        std::fprintf(stderr, "%s\n", text.c_str());
    lastError() = text;
    return false;
}

std::string sharedStateError() {
    std::lock_guard<std::mutex> guard(processLock());
    return lastError();
}

} // namespace driver

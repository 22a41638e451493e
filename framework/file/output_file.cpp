#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The temporaries not yet renamed, where a signal handler can find them without taking a
// lock or allocating: each slot holds a path of its own (or null).
constexpr int kSlots = 64;
std::atomic<char*> g_pending[kSlots];

int ListTemporary(const std::string& path) {
    char* copy = strdup(path.c_str());
    if (copy == nullptr) throw std::bad_alloc();
    for (int i = 0; i < kSlots; ++i) {
        char* expected = nullptr;
        if (g_pending[i].compare_exchange_strong(expected, copy)) return i;
    }
    std::free(copy);  // more outputs at once than any conversion has: not listed
    return -1;
}

void Unlist(int slot) {
    if (slot >= 0) std::free(g_pending[slot].exchange(nullptr));
}

// The directory part of path, "." for a bare name.
std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// path with symbolic links in its last place followed, so that the file replaced is the one
// a link names and the link itself stays (dangling links included: their target is created).
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return path;  // changed meanwhile: let open decide
        target.resize(static_cast<std::size_t>(n));
        path = target[0] == '/' ? target : Folder(path) + "/" + target;
    }
    return path;  // a loop: open reports it
}

constexpr unsigned kInPlaceMode = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive;

}  // namespace

COutputFile::~COutputFile() { Discard(); }

std::string COutputFile::TemporaryPath(const std::string& finalPath) {
    const auto slash = finalPath.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return finalPath.substr(0, name) + "." + finalPath.substr(name) + ".part";
}

void COutputFile::Create(const std::string& path, const CFile& input) {
    Discard();
    m_strPath = path;
    m_strTarget = FollowLinks(path);
    struct stat st;
    const bool exists = stat(m_strTarget.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        m_file.Open(path, kInPlaceMode, &input);
        return;
    }
    // Hold the final name first, so that a second conversion is refused before it touches
    // anything, and an output that is the input is refused before anything is written.
    if (exists) m_hold.Open(path, CFile::modeWrite | CFile::shareExclusive, &input);

    // The temporary's name is fixed, so that a second writer meets our lock on it (when no
    // final name exists yet to lock) and one left by a killed run is reused, not piled up.
    const std::string temp = TemporaryPath(m_strTarget);
    try {
        m_file.Open(temp, kInPlaceMode | CFile::modeNoFollow);
    } catch (CFileException& e) {
        m_hold.Close();
        e.m_strFileName = path;
        throw;
    }
    m_file.SetFilePath(path);
    m_strTemp = temp;
    m_slot = ListTemporary(temp);
    m_tempLock = dup(m_file.GetHandle());
    if (m_tempLock < 0) {
        const int err = errno;
        Discard();
        throw CFileException(CFileException::CauseFromErrno(err), path, err);
    }
    // The replacement keeps the permissions the user gave the file it replaces.
    if (exists) (void)fchmod(m_file.GetHandle(), st.st_mode & 07777);
}

void COutputFile::Attach(int fd, const std::string& name) {
    Discard();
    m_strPath = name;
    m_file.Attach(fd, name);
}

void COutputFile::Close() { m_file.Close(); }

void COutputFile::Rename() {
    if (m_strTemp.empty()) return;
    if (rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
        const int err = errno;
        throw CFileException(CFileException::CauseFromErrno(err), m_strPath, err);
    }
    Unlist(m_slot);
    m_slot = -1;
    m_strTemp.clear();
}

void COutputFile::Discard() noexcept {
    if (!m_strTemp.empty()) {
        unlink(m_strTemp.c_str());  // still ours: its lock is held until the close below
        m_strTemp.clear();
    }
    Release();
}

void COutputFile::Release() noexcept {
    Unlist(m_slot);
    m_slot = -1;
    try {
        m_file.Close();
    } catch (...) {
    }
    if (m_tempLock >= 0) close(std::exchange(m_tempLock, -1));
    try {
        m_hold.Close();
    } catch (...) {
    }
}

void COutputFile::RemovePendingTemporaries() noexcept {
    for (auto& slot : g_pending)
        if (const char* path = slot.load()) unlink(path);
}

void CommitOutputs(std::span<COutputFile* const> outputs) {
    sigset_t termination, previous;
    sigemptyset(&termination);
    sigaddset(&termination, SIGINT);
    sigaddset(&termination, SIGTERM);
    sigaddset(&termination, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &termination, &previous);
    try {
        for (COutputFile* output : outputs) output->Rename();
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    for (COutputFile* output : outputs) output->Release();
}

#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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

// "/d/.NAME" + suffix for "/d/NAME", within the longest name a folder holds. A longer one keeps
// the start of NAME and a tag of the whole of it, so that each output still has a name of its
// own, the same in every run.
std::string HiddenPath(const std::string& finalPath, const char* suffix) {
    const auto slash = finalPath.rfind('/');
    const std::size_t at = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = finalPath.substr(0, at), name = finalPath.substr(at);
    std::string hidden = "." + name + suffix;
    if (hidden.size() <= NAME_MAX) return folder + hidden;
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
    char tag[16];
    std::snprintf(tag, sizeof tag, "~%08x", static_cast<unsigned>(hash));
    std::size_t keep = NAME_MAX - 1 - std::strlen(tag) - std::strlen(suffix);
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;  // whole UTF-8 characters
    return folder + "." + name.substr(0, keep) + tag + suffix;
}

}  // namespace

COutputFile::~COutputFile() { Discard(); }

std::string COutputFile::TemporaryPath(const std::string& finalPath) { return HiddenPath(finalPath, ".part"); }

void COutputFile::Create(const std::string& path, const CInputFiles& inputs) {
    Discard();
    m_strPath = path;
    m_strTarget = FollowLinks(path);
    struct stat st;
    const bool exists = stat(m_strTarget.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        m_file.Open(path, kInPlaceMode, &inputs);
        return;
    }
    // Hold the final name first, so that a second conversion is refused before it touches
    // anything, and an output that is the input is refused before anything is written.
    if (exists) m_hold.Open(path, CFile::modeWrite | CFile::shareExclusive, &inputs);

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

void COutputFile::Reserve(std::uint64_t bytes) {
    if (m_strTemp.empty() || !m_file.IsOpen() || bytes == 0) return;
    // tmpfs would clear every page now only for the writes to fill it again.
    struct statfs fs;
    if (fstatfs(m_file.GetHandle(), &fs) == 0 && fs.f_type == TMPFS_MAGIC) return;
    // The size stays what was written; a file system without it, or a full one, just goes
    // on without (a full disk then shows at the write, as ever).
    m_reserved = true;
    (void)fallocate(m_file.GetHandle(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
}

void COutputFile::Close() {
    // Blocks reserved beyond what was written are given back (truncating to its own size).
    if (m_reserved && m_file.IsOpen()) {
        const int fd = m_file.GetHandle();
        struct stat st;
        if (fstat(fd, &st) == 0 && ftruncate(fd, st.st_size) != 0) {
            const int err = errno;
            if (err != EINTR) Fail(err);
        }
        m_reserved = false;
    }
    m_file.Close();
}

void COutputFile::Fail(int err) const { throw CFileException(CFileException::CauseFromErrno(err), m_strPath, err); }

// The earlier file, when there is one, stays reachable: exchanged into the temporary's name
// where the file system can, otherwise renamed aside first.
void COutputFile::Replace() {
    if (m_strTemp.empty()) return;
    if (const int err = CFile::InjectedFault(CFile::Op::rename, m_strPath)) Fail(err);
    const char* temp = m_strTemp.c_str();
    const char* target = m_strTarget.c_str();
    if (m_hold.IsOpen()) {
        struct stat st;
        // Exchanged, a folder put there meanwhile would end up under our name.
        if (lstat(target, &st) == 0 && S_ISDIR(st.st_mode)) Fail(EISDIR);
        if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
            m_strEarlier = m_strTemp;
            m_replaced = true;
            return;
        }
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            const std::string aside = HiddenPath(m_strTarget, ".old");
            if (rename(target, aside.c_str()) != 0) Fail(errno);
            if (rename(temp, target) != 0) {
                const int err = errno;
                (void)rename(aside.c_str(), target);
                Fail(err);
            }
            m_strEarlier = aside;
            m_replaced = true;
            return;
        }
        if (errno != ENOENT) Fail(errno);
        // The earlier file was removed meanwhile: there is nothing to keep.
    }
    if (rename(temp, target) != 0) Fail(errno);
    m_replaced = true;
}

// Undoes Replace; false when that failed and the new file stays in place.
bool COutputFile::PutBack() noexcept {
    if (!m_replaced) return true;
    try {
        if (CFile::InjectedFault(CFile::Op::rename, m_strPath) != 0) return false;
    } catch (...) {
        return false;
    }
    const char* temp = m_strTemp.c_str();
    const char* target = m_strTarget.c_str();
    if (m_strEarlier.empty()) {
        if (rename(target, temp) != 0) return false;  // the temporary again, for Discard
    } else if (m_strEarlier == m_strTemp) {
        if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) != 0) return false;
    } else {
        if (rename(m_strEarlier.c_str(), target) != 0) return false;  // the new file goes with it
    }
    m_strEarlier.clear();
    m_replaced = false;
    return true;
}

// After a failed PutBack: nothing of this output is removed any more (its temporary's name may
// hold the earlier file). Returns how the message names it.
std::string COutputFile::Keep() {
    Unlist(m_slot);
    m_slot = -1;
    m_strTemp.clear();
    std::string text = m_strPath;
    if (!m_strEarlier.empty()) text += " (the earlier file is kept as " + m_strEarlier + ")";
    m_strEarlier.clear();
    m_replaced = false;
    return text;
}

void COutputFile::Discard() noexcept {
    if (!m_strTemp.empty()) {
        // Still ours: its lock is held until the close below. A folder that no longer lets us
        // remove it at least gets its space back.
        if (unlink(m_strTemp.c_str()) != 0 && errno != ENOENT) {
            const int fd = m_file.IsOpen() ? m_file.GetHandle() : m_tempLock;
            if (fd >= 0) (void)ftruncate(fd, 0);
        }
        m_strTemp.clear();
    }
    Release();
}

void COutputFile::Release() noexcept {
    Unlist(m_slot);
    m_slot = -1;
    m_reserved = false;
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
    std::size_t replaced = 0;
    try {
        for (; replaced < outputs.size(); ++replaced) outputs[replaced]->Replace();
    } catch (...) {
        // Newest first, so that each name gets back what it held.
        std::vector<std::string> stuck;
        for (std::size_t i = replaced; i-- > 0;)
            if (!outputs[i]->PutBack()) stuck.push_back(outputs[i]->Keep());
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (stuck.empty()) throw;
        try {
            throw;
        } catch (const CFileException& e) {
            throw COutputsReplacedException(e, std::move(stuck));
        } catch (...) {
            throw COutputsReplacedException(
                CFileException(CFileException::genericException, outputs[replaced]->GetFilePath()), std::move(stuck));
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The set is in place: the earlier files go. Held open until Release, their blocks are
    // freed only then.
    for (COutputFile* output : outputs) {
        if (!output->m_strEarlier.empty()) {
            if (output->m_strEarlier == output->m_strTemp) output->m_strTemp.clear();
            (void)unlink(output->m_strEarlier.c_str());
            output->m_strEarlier.clear();
        }
        output->m_replaced = false;
        output->m_strTemp.clear();
        output->Release();
    }
}

COutputsReplacedException::COutputsReplacedException(const CFileException& failure, std::vector<std::string> replaced)
    : CFileException(failure), m_replaced(std::move(replaced)) {}

std::string COutputsReplacedException::GetErrorMessage() const {
    std::string text = CFileException::GetErrorMessage();
    for (const auto& output : m_replaced) text += " " + output + " was replaced all the same.";
    return text;
}

// Files with the program's open modes: the input read and shared with anyone, each output
// created for writing and held by one writer alone. Every failure is a CFileException
// carrying the cause and the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "exceptions.h"

// Which device and inode an open file is, to tell when two names reach the same file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        shareExclusive = 0x0010,  // one writer: a second one gets a sharing violation
        shareDenyNone = 0x0040,   // anyone may read and write it meanwhile
        modeCreate = 0x1000,      // create, or truncate an existing file once it is held
        modeNoFollow = 0x2000,    // a symbolic link in the last place is refused, not followed
    };

    // The system calls the file layer makes, for the fault seam below.
    enum class Op { open, read, write, close };

    CFile() = default;
    ~CFile();  // closes quietly: a failure is already on its way up
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // modeRead | shareDenyNone for an input; modeCreate | modeWrite | shareExclusive for
    // an output. An output that turns out to be the same file as distinctFrom is refused
    // with a sharing violation before anything is truncated.
    void Open(const std::string& path, unsigned flags, const CFile* distinctFrom = nullptr);

    // Uses an already open descriptor: standard input or output, not closed here; or, with
    // owned, one this file now closes.
    void Attach(int fd, const std::string& name, bool owned = false);

    // Reads until n bytes have come or the file has ended; returns the count, below n
    // only at the end of the file.
    std::size_t Read(void* buffer, std::size_t n);

    // Writes all n bytes or throws (a full disk is a disk-full failure, never a short write).
    void Write(const void* buffer, std::size_t n);

    // Closes and reports the failures that only show at close (deferred write errors).
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    const std::string& GetFilePath() const { return m_strFileName; }
    // The name failures carry from now on (a hidden temporary reports as its output).
    void SetFilePath(const std::string& name) { m_strFileName = name; }
    int GetHandle() const { return m_fd; }
    // Length in bytes of a regular file; 0 for pipes, terminals and devices.
    std::uint64_t GetLength() const;
    bool IsRegularFile() const;
    FileIdentity GetIdentity() const;

    // Test seam for faults this machine cannot make for real: when set, the hook is asked
    // before each system call and a non-zero errno it returns is taken as that call's failure.
    using FaultHook = std::function<int(Op op, const std::string& path)>;
    static void SetFaultHook(FaultHook hook);

private:
    [[noreturn]] void Fail(int err) const;
    void CloseQuietly();

    int m_fd = -1;
    bool m_bOwned = false;
    std::string m_strFileName;
};

// The identity of the file a path names, following links; false when it does not exist.
bool IdentityOfPath(const std::string& path, FileIdentity& identity);

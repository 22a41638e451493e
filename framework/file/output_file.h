// An output that appears whole or not at all. A regular file is written to a hidden
// temporary in its own folder and renamed over its name only when every output of the
// conversion was written and closed; until then an earlier file of that name stays as it
// was. Anything else (a FIFO feeding a modulator, a device) is written in place.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "file.h"

class COutputFile {
public:
    COutputFile() = default;
    ~COutputFile();  // an output never committed leaves no temporary behind
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Opens the output for path, held by this writer alone: a second writer, under the
    // final name or the temporary's, gets a sharing violation, as does a path that is the
    // same file as input. Failures name path, never the temporary.
    void Create(const std::string& path, const CFile& input);

    // An already open stream (standard output), written in place and not closed here.
    void Attach(int fd, const std::string& name);

    void Write(const void* data, std::size_t n) { m_file.Write(data, n); }

    // Closes what was written and reports failures that only show at close. A temporary
    // stays locked under its name until Commit or Discard.
    void Close();

    // Removes the temporary; the final name keeps what it held.
    void Discard() noexcept;

    bool IsOpen() const { return m_file.IsOpen(); }
    const std::string& GetFilePath() const { return m_strPath; }

    // "/d/.a.ts204.part" for "/d/a.ts204": hidden, and saying what it is.
    static std::string TemporaryPath(const std::string& finalPath);

    // Async-signal-safe: removes every temporary not yet renamed, for a handler of the
    // termination signals.
    static void RemovePendingTemporaries() noexcept;

private:
    friend void CommitOutputs(std::span<COutputFile* const> outputs);
    void Rename();
    void Release() noexcept;

    CFile m_file;      // what is written: the temporary, or the output itself in place
    CFile m_hold;      // the final name, locked while it exists and we replace it
    int m_tempLock = -1;  // keeps the temporary locked between Close and the rename
    int m_slot = -1;      // where the temporary is listed for the signal handler
    std::string m_strPath;
    std::string m_strTarget;  // path with its symbolic links followed: what gets replaced
    std::string m_strTemp;    // empty when written in place
};

// Renames every output's temporary over its final name, in order, with SIGINT, SIGTERM and
// SIGHUP held back meanwhile so that an interruption leaves all of them or none. Outputs
// written in place have nothing to rename.
void CommitOutputs(std::span<COutputFile* const> outputs);

/*
 * Carries out the console functions on Windows. Arguments come from the wide command line, split
 * by CommandLineWords and narrowed to UTF-8. The output code page becomes UTF-8 only when standard
 * output or error is a console. The earlier code page is put back by whichever runs first: the
 * atexit hook or the control handler.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "framework/console/command_line_words.h"
#include "framework/console/console.h"
#include "framework/file/win32/win32_file.h"

namespace {

void (*g_onTermination)() noexcept = nullptr;
UINT g_earlierCodePage = 0;  // the console's code page before ours; 0: unchanged

// Resetting g_earlierCodePage to 0 as it is used means the exit hook and the control handler
// together restore the code page at most once.
void RestoreCodePage() {
    if (g_earlierCodePage != 0) SetConsoleOutputCP(std::exchange(g_earlierCodePage, 0));
}

BOOL WINAPI OnControl(DWORD) {
    if (g_onTermination != nullptr) g_onTermination();
    RestoreCodePage();
    return FALSE;  // the default handler ends the program
}

}  // namespace

void UseUtf8Arguments(int& argc, char**& argv) {
    // Static, so argv can point into these vectors after the call returns. The pointer list ends
    // with a null, as argv[argc] must.
    static std::vector<std::string> strings;
    static std::vector<char*> pointers;
    strings.clear();
    for (const std::wstring& word : CommandLineWords(GetCommandLineW())) strings.push_back(win32_file::Narrow(word));
    pointers.clear();
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(strings.size());
    argv = pointers.data();
}

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

void UseUtf8Console() {
    bool any = false;
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE h = GetStdHandle(which);
        DWORD mode;
        // A missing handle, or one redirected to a file or pipe, fails GetConsoleMode and is
        // skipped.
        if (h == INVALID_HANDLE_VALUE || h == nullptr || !GetConsoleMode(h, &mode)) continue;
        any = true;
        SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);  // fails quietly before Windows 10
    }
    if (!any) return;
    const UINT earlier = GetConsoleOutputCP();
    // Already UTF-8, or the switch failed: g_earlierCodePage stays 0, nothing is restored and no
    // exit hook is added.
    if (earlier == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    g_earlierCodePage = earlier;
    std::atexit(RestoreCodePage);
}

bool IsConsole(int fd) {
    const HANDLE h = win32_file::HandleOf(fd);
    DWORD mode;
    // GetConsoleMode succeeds only on a console handle, so a character device such as NUL gives
    // false here.
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

bool IsConsoleName(const std::string& path) {
    const std::string stem = win32_file::DeviceStem(path);
    return stem == "CON" || stem == "CONOUT$";
}

void OnConsoleTermination(void (*handler)() noexcept) {
    g_onTermination = handler;
    SetConsoleCtrlHandler(OnControl, TRUE);
}

// Runs a piece of a test in a forked child (to change its user, limits or mounts, or to
// kill it) and brings back the text it produced.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

// body runs in the child and its answer comes back through a pipe; answerFd is that pipe,
// for a body that wants to keep it open. The child's exit status goes to *status if given.
inline std::string InChild(const std::function<std::string(int answerFd)>& body, int* status = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string answer;
        try {
            answer = body(fds[1]);
        } catch (const std::exception& e) {
            answer = std::string("child threw: ") + e.what();
        }
        if (write(fds[1], answer.data(), answer.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (status != nullptr) *status = st;
    return answer;
}

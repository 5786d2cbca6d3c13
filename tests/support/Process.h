/*
 * The parent forks, wires three pipes to the child's standard streams and runs one poll loop that
 * feeds input and drains both outputs together, so a full pipe on one stream does not stall the
 * others. Once the loop ends, normally at end of file on both outputs, the child is reaped and its
 * status becomes the exit code. The temporary directory type stands apart from this and ties a
 * directory's life to an object.
 */
#pragma once
// Runs the program as a child process and collects what it prints.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace halvet_test {

struct ProcessResult {
    int exitCode = -1; ///< 128 + the signal's number when a signal ended the process
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::string workingDirectory;
    std::string stdinText;
    std::map<std::string, std::string> env; // set
    std::vector<std::string> unsetEnv{"DISPLAY", "WAYLAND_DISPLAY"};
    std::uint64_t addressSpaceLimit = 0; ///< bytes (RLIMIT_AS); 0: none set
    int timeoutSeconds = 0;              ///< then the process is killed; 0: none
};

inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                                const ProcessOptions& options = {}) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        // _exit skips the exit handlers and stdio buffers inherited from the parent. 127 stands
        // for a failed chdir, setrlimit or execv, and looks the same as a program that itself
        // exits with 127.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(127);
        // Unsetting comes first, so a name in both lists ends up set: DISPLAY in env wins over the
        // default unsetEnv.
        for (const auto& name : options.unsetEnv) unsetenv(name.c_str());
        for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
        if (options.addressSpaceLimit > 0) {
            const rlimit limit{rlim_t(options.addressSpaceLimit), rlim_t(options.addressSpaceLimit)};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // There is no PATH search, and a relative program path is resolved after the chdir above,
        // so against workingDirectory.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its copies of the child's ends: while it held a write end of an output
    // pipe, read would never report end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    std::size_t written = 0;
    // With no text the child sees end of file at once. Otherwise the pipe is made non-blocking, so
    // a text larger than the pipe goes in pieces while the outputs are still drained.
    if (options.stdinText.empty())
        close(inPipe[1]);
    else
        fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    ProcessResult r;
    bool inOpen = !options.stdinText.empty(), outOpen = true, errOpen = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inOpen) fds[n++] = {inPipe[1], POLLOUT, 0};
        long long wait = 120000;
        // The deadline is fixed, so each round waits only for what is left: with 5 seconds allowed
        // and 3.2 gone, 1800 ms. The floor of 0 matters because poll takes a negative timeout as
        // no limit.
        if (options.timeoutSeconds > 0)
            wait = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                       .count());
        const int ready = poll(fds, nfds_t(n), int(wait));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            if (ready == 0 && options.timeoutSeconds > 0) {
                r.timedOut = true;
                kill(pid, SIGKILL);
            }
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inPipe[1]) {
                const ssize_t w =
                    write(inPipe[1], options.stdinText.data() + written, options.stdinText.size() - written);
                if (w > 0) written += std::size_t(w);
                if (w < 0 || written == options.stdinText.size()) {
                    close(inPipe[1]);
                    inOpen = false;
                }
                continue;
            }
            char buf[4096];
            const ssize_t got = read(fds[i].fd, buf, sizeof(buf));
            if (got <= 0) {
                if (fds[i].fd == outPipe[0])
                    outOpen = false;
                else
                    errOpen = false;
                continue;
            }
            (fds[i].fd == outPipe[0] ? r.out : r.err).append(buf, std::size_t(got));
        }
    }
    if (inOpen) close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // SIGKILL is 9, so a run killed for its timeout reports 128 + 9 = 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

/// A fresh directory under the system's temporary directory, removed at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp fills in the X characters.
        std::string tmpl = (std::filesystem::temp_directory_path() / "halvet-test-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code overload reports file system failures without throwing, as an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

} // namespace halvet_test

#pragma once
// A program the test starts as a child process, the way a person or a script runs it: its
// standard output on a pipe the test reads line by line or in a file, its standard error on a
// pipe of its own, with the output, or left as the test's. Dropped, it is sent its stop signal
// and reaped. One test thread uses it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

// Where the child's standard error goes.
enum class ChildErrors { Inherit, Pipe, WithOutput };

class ChildProcess {
  public:
    // Standard output on a pipe (nextLine). `program` is the program's path.
    ChildProcess(const std::string& program,
                 const std::vector<std::string>& arguments,
                 ChildErrors errors = ChildErrors::Inherit) {
        std::vector<std::string> command = {program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        start(command, nullptr, errors);
    }
    // Standard output into `outputFile`, made anew. `command` is the program's path, then its
    // arguments.
    ChildProcess(const std::vector<std::string>& command,
                 const std::filesystem::path& outputFile,
                 ChildErrors errors = ChildErrors::Inherit) {
        start(command, &outputFile, errors);
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, stopSignal_);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The signal it is sent when dropped while it runs; SIGKILL unless told.
    void setStopSignal(int signal) { stopSignal_ = signal; }

    // Started, and not yet reaped by stopWith or waitForExit.
    bool running() const { return pid_ > 0; }
    // Whether it has ended (reaped now if so), without waiting.
    bool ended() {
        if (pid_ <= 0) return true;
        if (waitpid(pid_, nullptr, WNOHANG) == 0) return false;
        pid_ = -1;
        return true;
    }

    // The next line of the piped standard output or standard error, without its newline;
    // what came so far when `seconds` of real time passed or the stream ended.
    std::string nextLine(double seconds = 10) { return readLine(out_, seconds); }
    std::string errorLine(double seconds = 10) { return readLine(err_, seconds); }

    // Sends `signal` and answers the exit status, or -1 when it did not exit normally.
    int stopWith(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
        return waitForExit();
    }
    int waitForExit() {
        if (pid_ <= 0) return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    void start(const std::vector<std::string>& command,
               const std::filesystem::path* outputFile,
               ChildErrors errors) {
        int out[2] = {-1, -1}, err[2] = {-1, -1};
        if (!outputFile && pipe2(out, O_CLOEXEC) != 0) return;
        if (errors == ChildErrors::Pipe && pipe2(err, O_CLOEXEC) != 0) {
            closeBoth(out);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (outputFile)
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile->c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        else
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (errors == ChildErrors::Pipe)
            posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        else if (errors == ChildErrors::WithOutput)
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> args = command;
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (argv.size() < 2 ||
            posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (out[1] >= 0) ::close(out[1]);
        if (err[1] >= 0) ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    static void closeBoth(int (&fds)[2]) {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    static std::string readLine(int fd, double seconds) {
        std::string line;
        if (fd < 0) return line;
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(seconds));
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(fd, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int stopSignal_ = SIGKILL;
};

}  // namespace platform::testing

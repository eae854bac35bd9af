#pragma once
// Starting the programs a benchmark times, and its clock.

#include <fcntl.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace qenbench {

inline double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Starts `program` with `arguments` and this process's environment plus `extra` ("NAME=value");
// the child's pid, or -1. With `out`, its standard output goes to that file (empty: nowhere)
// and its standard error nowhere; without, it keeps this process's.
inline pid_t spawnProgram(const std::string& program,
                          const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extra,
                          const std::optional<std::string>& out = std::nullopt) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        const std::string target = out->empty() ? "/dev/null" : *out;
        posix_spawn_file_actions_addopen(&actions, 1, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace qenbench

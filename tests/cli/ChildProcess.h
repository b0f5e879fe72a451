// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A child process for the end-to-end tests (korlin-cli, mip-sim, a broker),
// with its standard output and error on pipes.
#include <chrono>
#include <csignal>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The parent's environment; it is copied into the child's ahead of the extra entries.
extern char** environ;

namespace korlin::testing {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A child process with its standard output and error on pipes.
class Child {
public:
    // Starts args[0] as a path, which posix_spawn does not search on PATH, with args as its argv;
    // if a pipe or the spawn fails, started() stays false.
    Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {})
    {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // In the child, the write ends become its standard output and error. All four original
        // descriptors are closed there, so the child keeps only 1 and 2.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&fa, fd);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e)
            envStrings.emplace_back(*e);
        // Extra NAME=value entries are appended after the inherited ones.
        envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (auto& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent closes its write ends, so a read reports end of file once the child has
        // exited.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    // A child that is still running, or was never reaped by wait, is killed and reaped here, so it
    // cannot outlive the test.
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, err_})
            if (fd >= 0)
                close(fd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The first line of standard output, within the time given.
    std::string firstLine(milliseconds limit)
    {
        std::string s;
        const auto end = SteadyClock::now() + limit;
        while (SteadyClock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            // Each poll waits at most 20 ms, so the time limit is checked often even when the
            // child prints nothing.
            if (poll(&p, 1, 20) <= 0)
                continue;
            char c;
            // One byte at a time, so nothing after the newline is taken from the pipe. These bytes
            // do not go into out. End of file or a read error ends the line early, and the newline
            // itself is never kept.
            if (::read(out_, &c, 1) != 1 || c == '\n')
                break;
            s += c;
        }
        return s;
    }

    // Sends a signal (SIGTERM, SIGINT, SIGKILL).
    void signal(int sig)
    {
        if (pid_ > 0)
            ::kill(pid_, sig);
    }

    // Exit status, or nothing when it does not end in time (then it is killed).
    std::optional<int> wait(milliseconds limit)
    {
        const auto end = SteadyClock::now() + limit;
        while (SteadyClock::now() < end) {
            // Draining on every turn keeps a child that writes a lot from blocking on a full pipe
            // before it can exit.
            drain();
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                // Once the child is reaped, pid_ is cleared so the destructor sends no signal; the
                // last drain collects what the child wrote just before it exited.
                pid_ = -1;
                drain();
                // A child ended by a signal gives 128 plus the signal number, as a shell reports
                // it; SIGKILL (9) gives 137.
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            usleep(5000);
        }
        // On timeout the child is left running, with pid_ kept, for the destructor to kill.
        return std::nullopt;
    }

    // Everything drain has read so far from each pipe, appended in arrival order.
    std::string out, err;

private:
    void drain()
    {
        for (auto [fd, to] : {std::pair{out_, &out}, std::pair{err_, &err}}) {
            pollfd p{fd, POLLIN, 0};
            // A zero timeout reads only what is already waiting; a read returning 0 at end of
            // file, or an error, stops reading that pipe.
            while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                char buf[4096];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                to->append(buf, size_t(n));
            }
        }
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
};

} // namespace korlin::testing

// What the benchmarks read of a process: its status figures, the share of
// its text in a playlist, and the figures that a fresh copy of the program
// prints, so that a memory or first-load figure starts from a process that
// has loaded nothing yet.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "playlist/Playlist.h"

namespace bench {

// A field of /proc/self/status in KiB (VmRSS, VmHWM, VmSize), or -1.
inline long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// The bytes of all entries' texts.
inline double TextBytes(const tovrane::Playlist& playlist)
{
    double text = 0;
    for (int i = 0; i < playlist.Count(); ++i)
        text += static_cast<double>(playlist.View(i).size());
    return text;
}

// Runs this program anew as `name MODE FILE` and reads the numbers it
// prints, separated by spaces, into `figures`; false where it fails or
// prints fewer than `count`.
inline bool FiguresOfFreshRun(const char* name, const char* mode, const std::string& file, std::size_t count,
                              std::vector<double>& figures)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(channel[1], STDOUT_FILENO);
        ::close(channel[0]);
        ::close(channel[1]);
        ::execl("/proc/self/exe", name, mode, file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(channel[1]);
    char buffer[256] = {};
    std::size_t got = 0;
    for (ssize_t n; got + 1 < sizeof buffer && (n = ::read(channel[0], buffer + got, sizeof buffer - 1 - got)) > 0;)
        got += static_cast<std::size_t>(n);
    ::close(channel[0]);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    figures.clear();
    std::istringstream numbers(buffer);
    for (double figure; figures.size() < count && numbers >> figure;)
        figures.push_back(figure);
    return figures.size() == count;
}

// The same for a run that prints one number.
inline bool FigureOfFreshRun(const char* name, const char* mode, const std::string& file, double& figure)
{
    std::vector<double> figures;
    if (!FiguresOfFreshRun(name, mode, file, 1, figures))
        return false;
    figure = figures.front();
    return true;
}

}  // namespace bench

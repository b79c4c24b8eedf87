// Tools the file tests share: scratch folders, raw file bytes, the message
// of a failure, and a forked child to run a case in (as an unprivileged user
// or under a lowered limit).
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "playlist/Failure.h"
#include "playlist/Playlist.h"
#include "playlist/PlaylistFile.h"
#include "playlist/PlaylistObserver.h"
#include "playlist/detail/files/LoadBlockSize.h"
#include "playlist/detail/store/StorageBudget.h"

namespace tovrane::test {

using Names = std::vector<std::string>;

// Sets the load's block size for a test and restores the default however
// the test ends.
class BlockSize {
public:
    explicit BlockSize(std::size_t size) { detail::SetLoadBlockSize(size); }
    ~BlockSize() { detail::SetLoadBlockSize(0); }
    BlockSize(const BlockSize&) = delete;
    BlockSize& operator=(const BlockSize&) = delete;
};

// Sets a storage budget for the test and restores the system's afterwards.
class Budget {
public:
    explicit Budget(std::size_t bytes) { detail::SetStorageBudget(bytes); }
    ~Budget() { detail::SetStorageBudget(0); }
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;
};

// Counts what a Playlist announces.
class CountingObserver : public PlaylistObserver {
public:
    int resets = 0, afterResets = 0, rowCalls = 0, selections = 0;
    void BeforeInsert(int) noexcept override { ++rowCalls; }
    void AfterInsert(int) noexcept override { ++rowCalls; }
    void BeforeRemove(int) noexcept override { ++rowCalls; }
    void AfterRemove(int) noexcept override { ++rowCalls; }
    void RowsChanged(int, int) noexcept override { ++rowCalls; }
    void BeforeReset() noexcept override { ++resets; }
    void AfterReset() noexcept override { ++afterResets; }
    void SelectionChanged(int, int) noexcept override { ++selections; }
};

// The playlist the save tests write, and the bytes it is saved as.
inline const Playlist& NewPlaylist()
{
    static Playlist playlist;
    if (playlist.Count() == 0) {
        playlist.Add("new one");
        playlist.Add("new two");
    }
    return playlist;
}
inline const std::string kNewBytes = "new one\r\nnew two\r\n";

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// The file's bytes, or "(unreadable)" for what is not a readable file.
inline std::string ReadBytes(const std::string& path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(unreadable)";
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return n < 0 ? "(unreadable)" : bytes;
}

// The file's own status (a link is not followed).
inline struct stat StatOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Names in `folder`, sorted, without "." and "..".
inline Names Listing(const std::string& folder)
{
    Names names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the folder's file system makes unnamed files; the cases that
// depend on them say so when it does not.
inline bool OffersUnnamedFiles(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A fresh folder per test, removed with everything in it afterwards.
class TempFolder {
public:
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tovrane-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder()
    {
        const std::string command = "rm -rf '" + path_ + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", path_.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Names in the folder, sorted, without "." and "..".
    Names List() const { return Listing(path_); }

private:
    std::string path_;
};

inline std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        return failure.Message();
    }
    return "(no failure)";
}

// Runs `body` in a forked child as the user `uid` (in the group `gid` and
// no other) and returns what it returned. The tests run as root, so
// permission cases must drop to an unprivileged user to mean anything;
// limits set in the child do not reach the test runner.
inline std::string InChildAs(uid_t uid, gid_t gid, const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "(pipe failed)";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        std::string result;
        if (::getuid() != uid && (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            result = "(could not drop privileges)";
        else
            result = body();
        const ssize_t written = ::write(channel[1], result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return "(child ended by signal " + std::to_string(WTERMSIG(status)) + ": " + result + ")";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "(child failed: " + result + ")";
    return result;
}

// The unprivileged users the tests act as: nobody, and a second one for an
// attack by another user (no account is needed for either).
inline constexpr uid_t kNobody = 65534;
inline constexpr uid_t kOtherUser = 1000;

// In a child, as nobody (uid 65534) where `asNobody`, or as the test runner.
inline std::string InChild(const std::function<std::string()>& body, bool asNobody)
{
    return asNobody ? InChildAs(kNobody, kNobody, body) : InChildAs(::getuid(), ::getgid(), body);
}

// Saves a list of 100 entries to `path` in a child whose files may grow to
// `limit` bytes, with SIGXFSZ ignored as the program ignores it; returns the
// save's failure message.
inline std::string SaveUnderFileSizeLimit(const std::string& path, rlim_t limit)
{
    return InChild(
        [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit lowered{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
                return std::string("(setrlimit failed)");
            Playlist playlist;
            for (int i = 0; i < 100; ++i)
                playlist.Add("/music/track " + std::to_string(i) + ".mp3");
            return MessageOf([&] { SavePlaylist(playlist, path); });
        },
        false);
}

// Dropping to another user and giving files away take root; elsewhere the
// tests that need it are skipped rather than failed.
inline bool Unprivileged()
{
    return ::geteuid() != 0;
}
// What each needs root for, as its skip says.
inline constexpr const char* kNeedsRoot = "needs root, to act as an unprivileged user";
inline constexpr const char* kNeedsRootToGiveAway = "needs root, to give a file to another owner";
inline constexpr const char* kNeedsRootToLoopMount = "needs root, to loop-mount a file system image";
inline constexpr const char* kNeedsRootToBindMount = "needs root, to bind-mount a file over another";
inline constexpr const char* kNeedsRootToMountTmpfs = "needs root, to mount a tmpfs";
inline constexpr const char* kNeedsRootForLinks =
    "needs root, to set fs.protected_symlinks and act as the links' unprivileged owners";

// The mode last: a change of owner clears the set-user-ID and set-group-ID
// bits.
inline void Own(const std::string& path, mode_t mode, bool byNobody)
{
    if (byNobody) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

}  // namespace tovrane::test

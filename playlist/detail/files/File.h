// An open file that closes itself, and the name of one that is removed with
// it unless kept: a save's temporary file, which must not outlive a save
// that fails on any of its many ways out.
//
// Error contract: nothing here throws. Open and Close return 0 or the errno
// (through the OS layer, so tests see and fail these calls as any other);
// the destructor closes and removes quietly, since it runs where the save
// has already failed or no longer needs the file.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "playlist/detail/files/Os.h"

namespace tovrane::detail {

class File {
public:
    File() noexcept = default;
    ~File() { Reset(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), folder_(other.folder_), name_(std::move(other.name_))
    {
        other.name_.clear();
    }
    File& operator=(File&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
            folder_ = other.folder_;
            name_ = std::move(other.name_);
            other.name_.clear();
        }
        return *this;
    }

    // Opens `path` into this File, which must hold no descriptor yet; a
    // relative path starts from the folder open as `folder`.
    int Open(const char* path, int flags, mode_t mode) noexcept { return OpenAt(AT_FDCWD, path, flags, mode); }
    int OpenAt(int folder, const char* path, int flags, mode_t mode) noexcept
    {
        return detail::OpenAt(folder, path, flags, mode, fd_);
    }
    int Descriptor() const noexcept { return fd_; }
    // Closes the descriptor now; the name, if any, is still removed later.
    int Close() noexcept { return fd_ < 0 ? 0 : detail::Close(std::exchange(fd_, -1)); }

    // The file's name in the folder open as `folder` (which must stay open
    // as long as this File), removed with it from now on.
    void SetName(int folder, std::string name) noexcept
    {
        folder_ = folder;
        name_ = std::move(name);
    }
    const std::string& Name() const noexcept { return name_; }
    bool Named() const noexcept { return !name_.empty(); }
    // The name is no longer this file's to remove (it was renamed away).
    void KeepName() noexcept { name_.clear(); }
    // Closes the file and removes its name, if it has one.
    void Reset() noexcept
    {
        Close();
        if (!name_.empty())
            detail::UnlinkAt(folder_, name_.c_str(), 0);
        name_.clear();
    }

private:
    int fd_ = -1;
    int folder_ = AT_FDCWD;
    std::string name_;  // empty: nothing to remove
};

}  // namespace tovrane::detail

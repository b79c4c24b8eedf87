// An open file that closes itself, and the name of one that is removed with
// it unless kept: a save's temporary file, which must not outlive a save
// that fails on any of its many ways out.
//
// Error contract: nothing here throws. Open and Close return 0 or the errno
// (through the OS layer, so tests see and fail these calls as any other);
// the destructor closes and removes quietly, since it runs where the save
// has already failed or no longer needs the file.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "playlist/detail/Os.h"

namespace tovrane::detail {

class File {
public:
    File() noexcept = default;
    ~File()
    {
        Close();
        if (!name_.empty())
            ::unlink(name_.c_str());
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens `path` into this File, which must hold no descriptor yet.
    int Open(const char* path, int flags, mode_t mode) noexcept { return detail::Open(path, flags, mode, fd_); }
    int Descriptor() const noexcept { return fd_; }
    // Closes the descriptor now; the name, if any, is still removed later.
    int Close() noexcept { return fd_ < 0 ? 0 : detail::Close(std::exchange(fd_, -1)); }

    // The file's name, removed with it from now on.
    void SetName(std::string name) noexcept { name_ = std::move(name); }
    const std::string& Name() const noexcept { return name_; }
    bool Named() const noexcept { return !name_.empty(); }
    // The name is no longer this file's to remove (it was renamed away).
    void KeepName() noexcept { name_.clear(); }

private:
    int fd_ = -1;
    std::string name_;  // empty: nothing to remove
};

}  // namespace tovrane::detail

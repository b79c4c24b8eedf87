// The attributes of a file that a replacement must carry over so that it
// grants no one more than the old file did: its POSIX access ACL and its
// `user.` extended attributes. Other namespaces stay the system's: a
// `security.` label follows the folder's rules, as for any new file there.
//
// Error contract: nothing here throws. ReadAttributes records a failure in
// the result; WriteAttributes returns 0 or an errno, and a failure means the
// new file must not replace the old one.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tovrane::detail {

struct FileAttributes {
    int error = 0;        // reading failed: they cannot be carried over
    bool hasAcl = false;  // beyond what the mode bits say
    std::string acl;      // the attribute's value, as the kernel gives it
    std::vector<std::pair<std::string, std::string>> user;  // name, value
};

// The attributes of the file open as `fd`.
FileAttributes ReadAttributes(int fd);

// Gives the file open as `fd` exactly those attributes: an ACL it got from
// its folder's default ACL is removed where the old file had none. Its mode
// bits must be set first; the ACL then sets the group bits to its mask.
int WriteAttributes(int fd, const FileAttributes& attributes);

}  // namespace tovrane::detail

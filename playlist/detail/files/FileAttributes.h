// The attributes of a file that a replacement must carry over so that it
// grants no one more than the old file did: its POSIX access ACL and its
// `user.` extended attributes. Other namespaces stay the system's: a
// `security.` label follows the folder's rules, as for any new file there.
//
// Error contract: nothing here throws. ReadAttributes and WriteAttributes
// return 0 or an errno. Attributes that could not be read cannot be carried
// over, so a file whose reading failed must not be replaced; the save's
// choice of way owns that rule.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tovrane::detail {

struct FileAttributes {
    bool hasAcl = false;  // beyond what the mode bits say
    std::string acl;      // the attribute's value, as the kernel gives it
    std::vector<std::pair<std::string, std::string>> user;  // name, value
};

// The attributes of the file open as `fd`.
int ReadAttributes(int fd, FileAttributes& read);

// Gives the file open as `fd` exactly those attributes: an ACL it got from
// its folder's default ACL is removed where the old file had none. Its mode
// bits must be set first; the ACL then sets the group bits to its mask. An
// attribute the file already has with that value is not set again, so a
// file system that refuses the call still serves where nothing changes.
int WriteAttributes(int fd, const FileAttributes& attributes);

}  // namespace tovrane::detail

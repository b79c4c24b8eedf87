/*
 * Carries a file's access ACL and `user.` attributes over to another open file. ReadAttributes
 * gathers them into a FileAttributes, and WriteAttributes first runs the same reader on the
 * target, then skips the calls that would change nothing. Answers that mean "no such attribute
 * here" are sorted from real failures by NoneKept, so both functions judge them alike.
 */
#include "playlist/detail/files/FileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "playlist/detail/files/Os.h"

namespace tovrane::detail {
namespace {

constexpr const char* kAcl = "system.posix_acl_access";
constexpr std::string_view kUser = "user.";

// A file system that keeps no such attributes has none to carry over.
bool NoneKept(int error)
{
    return error == ENODATA || error == EOPNOTSUPP || error == ENOSYS;
}

// Name and value must both match, so an attribute present with another value counts as missing and
// is set again.
bool Has(const FileAttributes& attributes, const std::string& name, const std::string& value)
{
    return std::find(attributes.user.begin(), attributes.user.end(), std::pair(name, value)) != attributes.user.end();
}

}  // namespace

int ReadAttributes(int fd, FileAttributes& read)
{
    read = {};
    // A file without an ACL is no failure: `hasAcl` stays false from the reset above.
    if (const int error = GetAttribute(fd, kAcl, read.acl); error == 0)
        read.hasAcl = true;
    else if (!NoneKept(error))
        return error;
    std::string names;
    if (const int error = ListAttributes(fd, names); error != 0)
        return NoneKept(error) ? 0 : error;
    // The names lie packed, each ended by a NUL: in "user.a\0user.b\0" the first ends at 6 and the
    // next starts at 7.
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = names.find('\0', at);
        const std::string name = names.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? names.size() : end + 1;
        if (name.compare(0, kUser.size(), kUser) != 0)
            continue;
        std::string value;
        const int error = GetAttribute(fd, name.c_str(), value);
        if (error == ENODATA)  // removed since the list was made
            continue;
        if (error != 0)
            return error;  // user attributes of a file we may not read
        read.user.emplace_back(name, std::move(value));
    }
    return 0;
}

int WriteAttributes(int fd, const FileAttributes& attributes)
{
    // What the file has now; where that cannot be read, everything is set.
    FileAttributes now;
    // A failed read may leave `now` half filled, so each use of it below asks `known` first.
    const bool known = ReadAttributes(fd, now) == 0;
    if (attributes.hasAcl) {
        if (!known || !now.hasAcl || now.acl != attributes.acl) {
            if (const int error = SetAttribute(fd, kAcl, attributes.acl); error != 0)
                return error;
        }
    } else if (!known || now.hasAcl) {
        // The aim is that no ACL remains, so being told there is none counts as success.
        if (const int error = RemoveAttribute(fd, kAcl); error != 0 && !NoneKept(error))
            return error;
    }
    for (const auto& [name, value] : attributes.user) {
        if (known && Has(now, name, value))
            continue;
        if (const int error = SetAttribute(fd, name.c_str(), value); error != 0)
            return error;
    }
    return 0;
}

}  // namespace tovrane::detail

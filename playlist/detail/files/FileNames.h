// The file names that loading and saving hand to the OS, taken apart.
//
// Error contract: nothing here fails; names are byte strings, never checked
// against the file system.
#pragma once

#include <climits>
#include <string>

namespace tovrane::detail {

// A name the OS cannot be handed unchanged (a NUL would cut it short), or
// one longer than the kernel takes in a single call: PATH_MAX counts the
// whole name with its closing NUL. A save hands the kernel only the folder
// part and would take a longer name that a load, and any other program
// (`echo x > NAME`), refuses; loading and saving both ask here, so that
// both take exactly the names the kernel takes.
inline bool Unusable(const std::string& fileName)
{
    return fileName.empty() || fileName.size() >= PATH_MAX || fileName.find('\0') != std::string::npos;
}

// "dir/" for "dir/name", "" for a bare name.
inline std::string FolderPrefix(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder that holds `path`: "dir" for "dir/name", "/" for "/name", "."
// for a bare name.
inline std::string FolderOf(const std::string& path)
{
    const std::string prefix = FolderPrefix(path);
    if (prefix.empty())
        return ".";
    return prefix.size() == 1 ? prefix : prefix.substr(0, prefix.size() - 1);
}

}  // namespace tovrane::detail

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavo::core {

// What a write that the operating system refused means to the user, for the two errors whose remedy lies outside
// the server: "The disk is full" (ENOSPC, EDQUOT) and "The file-size limit of N bytes was reached" (EFBIG: the
// process's limit, ulimit -f of a service manager or container, else the file system's), by `file` when it is
// known. Empty for any other error. The database, its backups, the log and the files of the areas all say it alike.
std::string writeFailureCause(int systemError, const std::filesystem::path& file = {});

// "<cause> (<detail>)" for an error with a cause of its own, else `detail` as it is.
std::string withWriteFailureCause(int systemError, const std::string& detail, const std::filesystem::path& file = {});

// The operating system's text for `systemError`, led by its cause when it has one of its own.
std::string systemErrorText(int systemError);

// Writes `content` to `file`, replacing it. Throws std::runtime_error "Could not write <file>: <reason>" when the
// file cannot be written whole, after removing what was written: a file cut short (a full disk, a file-size limit)
// would be read back as if it were whole.
void writeWholeFile(const std::filesystem::path& file, std::string_view content);

}  // namespace tavo::core

// File access of the trust area: whole files read into memory, files replaced atomically (a
// reader sees the old file or the new one, never a part), and private keys read only from files
// that the service alone may read. Any thread; nothing is shared.
#pragma once

#include <sys/stat.h>

#include <span>
#include <string>
#include <vector>

#include "trust/OpenSslPtr.h"

namespace trust {

// Replaces `filepath` with `data`: written to a temporary file in the same folder, flushed to
// disk, given `mode` and renamed over the old one. 0, or -1 (traced) with the old file intact.
int writeFile(const std::string& filepath, std::span<const unsigned char> data,
              unsigned mode = 0644);
int writeFile(const std::string& filepath, const std::string& text, unsigned mode = 0644);

// Reads the whole file into `data`. 0, or -1 (traced; `data` empty) when the file cannot be
// opened or read or is empty.
int loadFile(const std::string& filepath, std::vector<unsigned char>& data);

// Reads `length` bytes from the descriptor's current position into `data`, sized once (so that
// no part of what was read is left behind in a freed buffer). false when fewer could be read.
bool readWhole(int fd, std::size_t length, std::vector<unsigned char>& data);

// Missing: there is no file at the path; CannotOpen: there is one, but it cannot be opened or is
// no regular file.
enum class KeyFileError { None, Missing, CannotOpen, OpenToOthers, NotAKey };

// A PEM private key read without a pass phrase. The file must be a regular file with no
// permission for group or others: a signing key anyone may read is no key (design.md §7).
// `error` says why there is none. `opened`, when given, receives the status of the file read.
PKeyPtr readPrivateKeyFile(const std::string& path, KeyFileError& error,
                           struct stat* opened = nullptr);

}  // namespace trust

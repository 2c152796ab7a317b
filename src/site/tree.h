#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace daverova {

/// One entry of a folder tree, as lstat() sees it.
struct TreeEntry {
  std::string path;        ///< Relative to the tree's root, parts joined by "/".
  mode_t type = 0;         ///< The file type bits of st_mode (S_IFREG, S_IFDIR, ...).
  uint64_t size = 0;       ///< st_size.
  struct timespec atime {  ///< Last access.
  };
  struct timespec mtime {  ///< Last modification.
  };
};

/// Lists every entry under the folder `root`, a folder before what it holds, names sorted
/// within a folder, links never followed; at most `max_depth` folders deep. False, with the
/// name concerned and the system's reason in `*err`, when a folder cannot be read.
bool list_tree(const std::string& root, std::vector<TreeEntry>& entries, std::string* err,
               int max_depth = 64);

/// Removes `path` and, when it is a folder, everything in it, never following a link, its
/// files on `threads` threads; a missing `path` is no failure. False, with the name and the
/// reason in `*err`, when something could not be removed.
bool remove_tree(const std::string& path, std::string* err, unsigned threads = 1);

/// True when the regular files `a` and `b` hold the same bytes; `b` read with O_NOATIME if allowed.
bool same_content(const std::string& a, const std::string& b);

/// Copies the regular file `from` into the new file `to` (which must not exist), adding its
/// bytes to the running FNV-1a hash `*hash`. False, with the name concerned and the reason
/// in `*err`, on failure; a partial `to` is then removed.
bool copy_file(const std::string& from, const std::string& to, uint64_t* hash, std::string* err);

/// Adds `bytes` to the running 64-bit FNV-1a hash `hash` and returns the new hash.
uint64_t add_to_hash(uint64_t hash, const void* bytes, size_t size);

/// The start value of a running FNV-1a hash.
inline constexpr uint64_t kHashStart = 0xcbf29ce484222325ULL;

/// Adds the bytes of the regular file `path` to `*hash`; false with the reason in `*err`.
bool hash_file(const std::string& path, uint64_t* hash, std::string* err);

}  // namespace daverova

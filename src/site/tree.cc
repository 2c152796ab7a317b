#include "site/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "common/console.h"

namespace daverova {
namespace {

constexpr size_t kChunk = 1 << 18;

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The names in the folder open at `fd` (which the listing then owns and closes), "." and
// ".." left out, sorted; false with errno set when it cannot be read.
bool folder_names(int fd, std::vector<std::string>& names) {
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(folder);
  errno = error;
  std::sort(names.begin(), names.end());
  return error == 0;
}

bool read_fully(int fd, char* buffer, size_t size, size_t* got) {
  *got = 0;
  while (*got < size) {
    const ssize_t done = ::read(fd, buffer + *got, size - *got);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (done == 0) break;
    *got += static_cast<size_t>(done);
  }
  return true;
}

bool write_fully(int fd, const char* buffer, size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, buffer, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    buffer += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

uint64_t add_to_hash(uint64_t hash, const void* bytes, size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    hash ^= at[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool list_tree(const std::string& root, std::vector<TreeEntry>& entries, std::string* err,
               int max_depth) {
  // The folders still to read: their paths relative to the root and their depth. Each
  // folder's entries are listed when it is read, so a folder comes before what it holds.
  std::vector<std::pair<std::string, int>> folders = {{"", 0}};
  while (!folders.empty()) {
    const auto [relative, depth] = folders.back();
    folders.pop_back();
    const std::string shown = relative.empty() ? root : root + "/" + relative;
    const int fd = ::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      *err = shown + reason_text(errno);
      return false;
    }
    const Descriptor folder(::dup(fd));
    std::vector<std::string> names;
    if (!folder_names(fd, names) || folder.get() < 0) {
      *err = shown + reason_text(errno);
      return false;
    }
    std::vector<std::string> inner;
    for (const std::string& child : names) {
      struct stat info {};
      if (::fstatat(folder.get(), child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        *err = shown + "/" + child + reason_text(errno);
        return false;
      }
      TreeEntry entry;
      entry.path = relative.empty() ? child : relative + "/" + child;
      entry.type = info.st_mode & S_IFMT;
      entry.size = static_cast<uint64_t>(info.st_size);
      entry.atime = info.st_atim;
      entry.mtime = info.st_mtim;
      if (S_ISDIR(info.st_mode)) {
        if (depth >= max_depth) {
          *err = shown + "/" + child + reason_text(ELOOP);
          return false;
        }
        inner.push_back(entry.path);
      }
      entries.push_back(std::move(entry));
    }
    // Read in name order: the last pushed is read first.
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) folders.emplace_back(*it, depth + 1);
  }
  return true;
}

bool remove_tree(const std::string& path, std::string* err, unsigned threads) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    *err = path + reason_text(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    std::vector<TreeEntry> entries;
    if (!list_tree(path, entries, err, 256)) return false;
    // The files first, on several threads: a file system frees the blocks of each removed
    // file on the thread that removes it, and that is most of the time.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failure;
    const auto work = [&]() {
      for (size_t i = next++; i < entries.size() && !failed; i = next++) {
        if (entries[i].type == S_IFDIR) continue;
        const std::string name = path + "/" + entries[i].path;
        if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
          const std::lock_guard<std::mutex> hold(failure);
          if (!failed) *err = name + reason_text(errno);
          failed = true;
        }
      }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < std::max(1U, std::min(threads, 64U)); ++i) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
    if (failed) return false;
    // Then the folders: what a folder holds comes after it in the listing, so from the end
    // each one is empty when its turn comes.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->type != S_IFDIR) continue;
      const std::string name = path + "/" + it->path;
      if (::rmdir(name.c_str()) != 0 && errno != ENOENT) {
        *err = name + reason_text(errno);
        return false;
      }
    }
  }
  if (::unlinkat(AT_FDCWD, path.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
      errno != ENOENT) {
    *err = path + reason_text(errno);
    return false;
  }
  return true;
}

bool same_content(const std::string& a, const std::string& b) {
  const Descriptor first(::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // The second file is read without moving its access time where the system allows it.
  int opened = ::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
  if (opened < 0 && errno == EPERM) opened = ::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const Descriptor second(opened);
  if (first.get() < 0 || second.get() < 0) return false;
  const std::unique_ptr<char[]> one(new char[kChunk]);
  const std::unique_ptr<char[]> two(new char[kChunk]);
  for (;;) {
    size_t got_one = 0;
    size_t got_two = 0;
    if (!read_fully(first.get(), one.get(), kChunk, &got_one) ||
        !read_fully(second.get(), two.get(), kChunk, &got_two) || got_one != got_two ||
        std::memcmp(one.get(), two.get(), got_one) != 0) {
      return false;
    }
    if (got_one < kChunk) return true;
  }
}

// Reads the file `path`, open as `in`, chunk by chunk, giving each to `take(bytes, size)`,
// which answers false (with its reason in `err`) to stop there; false, with the reason, when
// a read fails.
template <typename Take>
static bool read_chunks(int in, const std::string& path, Take take, std::string* err) {
  const std::unique_ptr<char[]> buffer(new char[kChunk]);
  for (;;) {
    size_t got = 0;
    if (!read_fully(in, buffer.get(), kChunk, &got)) {
      *err = path + reason_text(errno);
      return false;
    }
    if (!take(buffer.get(), got)) return false;
    if (got < kChunk) return true;
  }
}

bool hash_file(const std::string& path, uint64_t* hash, std::string* err) {
  const Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    *err = path + reason_text(errno);
    return false;
  }
  return read_chunks(
      in.get(), path,
      [&](const char* bytes, size_t size) {
        *hash = add_to_hash(*hash, bytes, size);
        return true;
      },
      err);
}

bool copy_file(const std::string& from, const std::string& to, uint64_t* hash, std::string* err) {
  const Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    *err = from + reason_text(errno);
    return false;
  }
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.get() < 0) {
    *err = to + reason_text(errno);
    return false;
  }
  const bool copied = read_chunks(
      in.get(), from,
      [&](const char* bytes, size_t size) {
        if (hash != nullptr) *hash = add_to_hash(*hash, bytes, size);
        if (write_fully(out.get(), bytes, size)) return true;
        *err = to + reason_text(errno);
        return false;
      },
      err);
  if (!copied) {
    ::unlink(to.c_str());
    return false;
  }
  if (::close(out.release()) != 0) {
    *err = to + reason_text(errno);
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

}  // namespace daverova

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

namespace daverova {

/// The change notifications of one disk (inotify): one instance for all its watches, so that
/// a watch is set and dropped without making and closing an instance each time.
class ChangeNotifier {
 public:
  ChangeNotifier();
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;
  ~ChangeNotifier();

  /// Watches the file `name` itself, not what a link names; -1 when it cannot. A file
  /// watched twice gets the same number twice, and keeps its watch until both are removed.
  int add(const std::string& name);

  /// Drops one watch of number `wd`.
  void remove(int wd);

  /// How many events have come for watch `wd` so far. Where one may have been lost (a full
  /// queue, a failed read), every watch counts one more.
  uint64_t events(int wd);

 private:
  struct Watched {
    int users = 0;
    uint64_t events = 0;
  };
  void take_events();
  void count_all();

  const int fd_;
  std::map<int, Watched> watched_;
};

/// What a file's name shows of it without reading it: the second sign of a change, for the
/// changes that make no notification (a file mounted over the name, asynchronous writes,
/// writes through a loop device).
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec changed{};   ///< ctime: set by the kernel at every change, never by the user.
  timespec modified{};  ///< mtime
};

/// The stamp of the regular file `name` itself (a link is not followed); false when there
/// is none.
bool stamp_of(const std::string& name, FileStamp& stamp);

/// True when both stamps show the same file in the same state.
bool same_stamp(const FileStamp& a, const FileStamp& b);

/// True when a change made after `now` might leave the stamp's change time as it is: the
/// time lies within the granularity of file times before `now`.
bool changed_too_recently(const FileStamp& stamp, const timespec& now);

}  // namespace daverova

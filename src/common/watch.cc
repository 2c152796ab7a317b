#include "common/watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace daverova {

ChangeNotifier::ChangeNotifier() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

ChangeNotifier::~ChangeNotifier() {
  if (fd_ >= 0) ::close(fd_);
}

int ChangeNotifier::add(const std::string& name) {
  if (fd_ < 0) return -1;
  // Every change of a file's content (a write in place, a truncation), of its attributes,
  // and of its name (renamed away, renamed over, deleted: each moves the file or changes its
  // link count) queues an event; reading the file queues none.
  constexpr uint32_t kChanges =
      IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW;
  // Events still queued belong to the watches set before this one.
  take_events();
  const int wd = ::inotify_add_watch(fd_, name.c_str(), kChanges);
  if (wd >= 0) ++watched_[wd].users;
  return wd;
}

void ChangeNotifier::remove(int wd) {
  const auto found = watched_.find(wd);
  if (found == watched_.end() || --found->second.users > 0) return;
  ::inotify_rm_watch(fd_, wd);
  watched_.erase(found);
}

uint64_t ChangeNotifier::events(int wd) {
  take_events();
  const auto found = watched_.find(wd);
  return found == watched_.end() ? 0 : found->second.events;
}

// Reads every queued event and counts it for its watch.
void ChangeNotifier::take_events() {
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) return count_all();
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if ((event->mask & IN_Q_OVERFLOW) != 0) count_all();
      const auto found = watched_.find(event->wd);
      if (found != watched_.end()) ++found->second.events;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
}

void ChangeNotifier::count_all() {
  for (auto& entry : watched_) ++entry.second.events;
}

bool stamp_of(const std::string& name, FileStamp& stamp) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.changed = info.st_ctim;
  stamp.modified = info.st_mtim;
  return true;
}

bool same_stamp(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

bool changed_too_recently(const FileStamp& stamp, const timespec& now) {
  // The kernel takes file times from a clock that moves in ticks (clock_getres of the
  // coarse clock), so two changes within one tick may get the same time. A file system that
  // keeps whole seconds only shows as times without nanoseconds; it gets a second more.
  timespec tick{};
  if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) tick = {0, 10'000'000};
  constexpr int64_t kSecond = 1'000'000'000;
  int64_t margin = 2 * (int64_t{tick.tv_sec} * kSecond + tick.tv_nsec);
  if (stamp.changed.tv_nsec == 0 && stamp.modified.tv_nsec == 0) margin += kSecond;
  const int64_t changed = int64_t{stamp.changed.tv_sec} * kSecond + stamp.changed.tv_nsec;
  const int64_t at = int64_t{now.tv_sec} * kSecond + now.tv_nsec;
  return changed > at - margin;
}

}  // namespace daverova

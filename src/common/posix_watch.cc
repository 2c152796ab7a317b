// The watches of PosixDisk: a change notification and the stamp of the name, on the file
// systems whose notifications see every change.
#include <sys/statfs.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "common/posix_disk.h"
#include "common/watch.h"

namespace daverova {
namespace {

class PosixWatch : public FileWatch {
 public:
  PosixWatch(ChangeNotifier& notifier, int wd, std::string name)
      : notifier_(notifier), wd_(wd), events_(notifier.events(wd)), name_(std::move(name)) {}
  PosixWatch(const PosixWatch&) = delete;
  PosixWatch& operator=(const PosixWatch&) = delete;
  ~PosixWatch() override { notifier_.remove(wd_); }

  // Set after the notification, so that a change in between shows in one or the other.
  bool take_stamp() { return stamp_of(name_, stamp_); }
  const FileStamp& stamp() const { return stamp_; }

  // Unchanged only while both signs agree: no event, and the name still shows the same file
  // with the same size and times.
  bool unchanged() override {
    if (notifier_.events(wd_) != events_) return false;
    FileStamp now;
    return stamp_of(name_, now) && same_stamp(now, stamp_);
  }

 private:
  ChangeNotifier& notifier_;
  const int wd_;
  const uint64_t events_;
  const std::string name_;
  FileStamp stamp_;
};

// File systems whose change notifications see every change: local ones, where each change
// goes through this kernel. On a network file system another machine's writes would go
// unseen; on others the notifications are not relied on.
bool notifications_are_complete(const char* name) {
  struct statfs info {};
  if (::statfs(name, &info) != 0) return false;
  constexpr unsigned long kExt = 0xEF53;  // ext2, ext3, ext4
  constexpr unsigned long kXfs = 0x58465342;
  constexpr unsigned long kBtrfs = 0x9123683E;
  constexpr unsigned long kTmpfs = 0x01021994;
  const auto type = static_cast<unsigned long>(info.f_type);
  return type == kExt || type == kXfs || type == kBtrfs || type == kTmpfs;
}

}  // namespace

// Every rule of watching is here. A watch needs both signs of a change to be trustworthy:
// the notification, and the stamp of the name.
std::unique_ptr<FileWatch> PosixDisk::watch(const std::string& name) {
  if (notifier_ == nullptr) notifier_ = std::make_unique<ChangeNotifier>();
  const int wd = notifier_->add(name);
  if (wd < 0) return nullptr;
  auto watch = std::make_unique<PosixWatch>(*notifier_, wd, name);
  // A link could be pointed elsewhere without a sign on the file watched: only a name that
  // is a regular file itself is watched. The stamp is taken after the notification is set,
  // so that a replacement in between shows as an event.
  if (!watch->take_stamp()) return nullptr;
  // Another machine's writes make no notification here, nor change the stamp in step.
  if (!notifications_are_complete(name.c_str())) return nullptr;
  // A file changed within the last tick of the clock could change again without a new
  // time: until its times are older, it is read at every use.
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || changed_too_recently(watch->stamp(), now)) {
    return nullptr;
  }
  return watch;
}

}  // namespace daverova

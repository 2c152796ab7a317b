/*
 * Collects a burst's files in the staging folder and renames them into the working directory, with
 * a journal marking the stretch in which the move must be carried through. The calls go begin(),
 * write() for the files, then put_in_place(), or abandon() to give up. A leftover staging folder
 * has to be cleared by recover() first, since mkdir refuses an existing one. recover() and
 * put_in_place() share finish(), which takes no lock and needs its caller to hold folder_lock().
 */
#include "burst/staging.h"

#include <cstdlib>
#include <memory>

#include "burst/failures.h"
#include "burst/interrupts.h"
#include "common/names.h"

namespace daverova {
namespace {

constexpr char kJournalHead[] = "daverova-burst journal\npages ";

}  // namespace

std::string Staging::staged(const std::string& name) {
  return std::string(kBurstStagingFolder) + "/" + name;
}

Staging::Recovery Staging::recover(std::string* err) {
  if (folder_.exists(kBurstJournalFile)) {
    std::string journal;
    const bool read =
        disk_.read_whole_file(kBurstJournalFile, journal, nullptr) == ReadStatus::kRead &&
        journal.rfind(kJournalHead, 0) == 0;
    const std::string count = read ? journal.substr(sizeof kJournalHead - 1) : std::string();
    char* end = nullptr;
    const unsigned long long pages = std::strtoull(count.c_str(), &end, 10);
    // strtoull leaves `end` at the first character it did not use, so "12\n" and "12" pass while
    // "12x" is refused.
    if (!read || count.empty() || (*end != '\n' && *end != '\0')) {
      *err = "its journal " + std::string(kBurstJournalFile) + " cannot be read";
      return Recovery::kFailed;
    }
    const std::lock_guard<std::mutex> hold(folder_lock());
    return finish(static_cast<size_t>(pages), err) ? Recovery::kFinished : Recovery::kFailed;
  }
  // Without a journal, either no file was moved yet or all were and only this folder remained, so
  // its contents can go.
  if (folder_.exists(kBurstStagingFolder)) {
    folder_.remove_folder(kBurstStagingFolder);
    return Recovery::kRemoved;
  }
  return Recovery::kNothing;
}

bool Staging::begin(std::string* err) {
  const std::lock_guard<std::mutex> hold(folder_lock());
  if (!folder_.make_folder(kBurstStagingFolder, err)) return false;
  set_staging_to_remove(kBurstStagingFolder);
  return true;
}

bool Staging::write(const std::string& name, std::string_view bytes, const std::string& shown,
                    std::string* err) {
  const std::lock_guard<std::mutex> hold(folder_lock());
  return write_output(disk_, staged(name), bytes, shown, err);
}

bool Staging::finish(size_t pages, std::string* err) {
  // place() succeeds when the staged file is gone, so a second pass is harmless: if page 1 of 3
  // was moved before a kill, the rerun skips it and moves 2 and 3.
  for (size_t page = 1; page <= pages; ++page) {
    const std::string name = page_name(static_cast<int64_t>(page)) + ".pdf";
    if (!folder_.place(staged(name), name, err)) {
      *err = name + ": " + *err;
      return false;
    }
  }
  reach(Moment::kPagesPlaced);
  // Page files of a longer earlier burst would be counted by daverova as pages of this one.
  std::string kept;
  count_page_files(
      [&](const std::string& name) {
        const BurstFolder::Removal removal = folder_.remove(name);
        if (removal == BurstFolder::Removal::kFailed) kept = name;
        return removal == BurstFolder::Removal::kRemoved;
      },
      pages + 1);
  if (!kept.empty()) {
    *err = kept + ": the earlier page file cannot be removed";
    return false;
  }
  if (!folder_.place(staged(kBurstDataFile), kBurstDataFile, err)) {
    *err = std::string(kBurstDataFile) + ": " + *err;
    return false;
  }
  reach(Moment::kDataPlaced);
  // The journal goes before the staging folder, so a kill between the two leaves only a folder for
  // recover() to delete. An absent journal counts as removed.
  if (folder_.remove(kBurstJournalFile) == BurstFolder::Removal::kFailed) {
    *err = std::string(kBurstJournalFile) + ": it cannot be removed";
    return false;
  }
  set_staging_to_remove(nullptr);
  folder_.remove_folder(kBurstStagingFolder);
  return true;
}

bool Staging::put_in_place(size_t pages, std::string* err) {
  // Held until finish() returns, so the interrupt thread cannot delete the staged files between
  // the journal's rename and the call that withdraws the folder from it.
  const std::lock_guard<std::mutex> hold(folder_lock());
  // Written in the staging folder and renamed out of it: a run killed meanwhile leaves
  // nothing of it outside the staging folder.
  std::unique_ptr<OutputFile> journal = disk_.open_output(staged(kBurstJournalFile));
  const std::string text = kJournalHead + std::to_string(pages) + "\n";
  // close() is checked before the rename, so a write error reported only there keeps the journal
  // from being placed.
  if (journal == nullptr || !journal->write(text) || !journal->close() ||
      !folder_.place(staged(kBurstJournalFile), kBurstJournalFile, err)) {
    *err = std::string(kBurstJournalFile) + ": it cannot be written";
    return false;
  }
  // From here on the burst is finished, now or by the next run: no interrupt removes it.
  set_staging_to_remove(nullptr);
  reach(Moment::kJournalPlaced);
  return finish(pages, err);
}

void Staging::abandon() {
  const std::lock_guard<std::mutex> hold(folder_lock());
  // Once the journal stands, the staged files are the burst: the next run finishes it.
  if (folder_.exists(kBurstJournalFile)) return;
  set_staging_to_remove(nullptr);
  folder_.remove_folder(kBurstStagingFolder);
}

}  // namespace daverova

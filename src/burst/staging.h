#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "burst/burst_folder.h"
#include "common/disk.h"

namespace daverova {

/// How a burst's files reach their places all at once. They are written under the hidden
/// staging folder of the burst folder, on the same file system. The last step writes the
/// journal file, moves each staged file over its name, removes the page files of a longer
/// earlier burst, moves doc_data.txt, and removes the journal and the staging folder. An
/// interruption before the journal leaves the folder as it was (the next run removes the
/// staging folder); one after it is finished by the next run, and until then daverova and
/// daverova-index warn that the folder may hold pages of two documents.
class Staging {
 public:
  /// The staging of the working directory's burst, on `folder` and `disk`.
  Staging(BurstFolder& folder, Disk& disk) : folder_(folder), disk_(disk) {}

  /// What recover() found.
  enum class Recovery {
    kNothing,   ///< No burst was left unfinished.
    kRemoved,   ///< The staged files of a burst interrupted before its last step were removed.
    kFinished,  ///< A burst interrupted in its last step was finished.
    kFailed,    ///< Such a burst could not be finished (the reason in `err`).
  };

  /// Finishes or undoes what an interrupted burst left.
  Recovery recover(std::string* err);

  /// Makes the staging folder; false when it cannot, with the reason in `err`.
  bool begin(std::string* err);

  /// The name under which the file `name` is staged.
  static std::string staged(const std::string& name);

  /// Stages the file `name` with `bytes` under the folder's lock, as the interrupt thread
  /// takes it, so that no file is begun while it removes the staging folder; false when it
  /// cannot be written, with the message (naming it `shown`) in `err`.
  bool write(const std::string& name, std::string_view bytes, const std::string& shown,
             std::string* err);

  /// The last step, for a burst of `pages` pages; false when a file cannot be put in place
  /// (the reason in `err`), and the journal stays.
  bool put_in_place(size_t pages, std::string* err);

  /// Removes the staging folder and what it holds, after a failure.
  void abandon();

 private:
  bool finish(size_t pages, std::string* err);

  BurstFolder& folder_;
  Disk& disk_;
};

}  // namespace daverova

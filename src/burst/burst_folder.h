#pragma once

#include <string>

namespace daverova {

/// What a burst does to its folder beyond writing outputs through the file layer.
class BurstFolder {
 public:
  virtual ~BurstFolder() = default;

  /// Creates `folder` (and the folders above it) when missing and makes it the working
  /// directory; false when it cannot, with the reason in `err`.
  virtual bool enter(const std::string& folder, std::string* err) = 0;

  /// How removing a page file of an earlier burst ended.
  enum class Removal {
    kRemoved,  ///< A file or a link stood there and is gone.
    kAbsent,   ///< Nothing stood there.
    kKept,     ///< Something else stands there (a directory): daverova does not count it.
    kFailed,   ///< A file stands there and could not be removed.
  };

  /// Removes the page file `name` of the working directory, never what a link names.
  virtual Removal remove(const std::string& name) = 0;

  /// Whether anything (a file, a folder, a link) stands at `name`.
  virtual bool exists(const std::string& name) = 0;

  /// Whether something that a file cannot be renamed over (a folder) stands at `name`.
  virtual bool blocked(const std::string& name) = 0;

  /// Creates the empty folder `name`; false when it cannot, with the reason in `err`.
  virtual bool make_folder(const std::string& name, std::string* err) = 0;

  /// Removes the folder `name` and everything in it (links removed, never followed).
  virtual void remove_folder(const std::string& name) = 0;

  /// Puts the file `from` at `to`: renamed over what stood there, or, when `to` holds the
  /// same bytes already, `from` removed and `to` left as it is. Nothing done when `from` is
  /// missing (put in place before). False when it cannot, with the reason in `err`.
  virtual bool place(const std::string& from, const std::string& to, std::string* err) = 0;
};

}  // namespace daverova

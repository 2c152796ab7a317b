#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace daverova {

/// Name of the burst data file in the working directory.
inline constexpr char kBurstDataFile[] = "doc_data.txt";

/// Hidden folder inside a burst folder where a burst writes its files before it puts them
/// in place.
inline constexpr char kBurstStagingFolder[] = ".daverova-burst.new";

/// File that a burst writes before it puts its files in place and removes after: while it
/// stands, the folder may hold page files of two documents.
inline constexpr char kBurstJournalFile[] = ".daverova-burst.journal";

/// Environment variable by which a program that runs the burst gives the command that sets a
/// title in its own terms (daverova-site's --title), for the burst's note on a book without one.
inline constexpr char kTitleHintVariable[] = "DAVEROVA_TITLE_HINT";

/// Appends `value` in decimal, with a minus sign when negative, padded with zeros after the
/// sign to at least `width` characters in all (the sign counts as one).
void append_decimal(std::string& out, int64_t value, int width = 0);

/// Appends the page name of `page`: "pg_" and the number padded to four characters
/// (7 gives pg_0007, 12345 gives pg_12345, -1 gives pg_-001).
void append_page_name(std::string& out, int64_t page);

/// Returns the page name of `page`.
std::string page_name(int64_t page);

/// Counts the page files from page `first` on for which `present` (given the file name, the
/// page name and ".pdf") is true, up to the first for which it is false: the page count of a
/// burst folder from page 1, the page files of a longer earlier burst from the page after
/// the last.
size_t count_page_files(const std::function<bool(const std::string& name)>& present,
                        size_t first = 1);

/// The index (from 0) of the page file `name` exactly as the burst names it (pg_0007.pdf
/// gives 6; pg_7.pdf, pg_0000.pdf and any other name give -1).
int64_t page_index(const std::string& name);

}  // namespace daverova

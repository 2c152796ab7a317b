#pragma once

#include <filesystem>
#include <map>
#include <qpdf/JSON.hh>
#include <set>
#include <string>
#include <vector>

#include "support/run.h"

namespace daverova_test {

/// What one run of a program left behind besides its files.
using ToolRun = Outcome;

/// Runs `argv` (argv[0] a path) in `dir` with standard input empty and the console
/// captured; as the user nobody when `unprivileged` and started as root.
ToolRun run_tool(const std::filesystem::path& dir, const std::vector<std::string>& argv,
                 bool unprivileged = false);

/// Runs daverova-burst with `args` in `dir`.
ToolRun run_burst(const std::filesystem::path& dir, const std::vector<std::string>& args);

/// Path of the fixture `name` (tests/burst/fixtures).
std::filesystem::path fixture(const std::string& name);

/// The decoded data of the first stream that a dictionary of `pdf` holds at `key`
/// (/FontFile2, ...); empty, failing the test, when none does.
std::string first_stream_at(const std::filesystem::path& pdf, const std::string& key);

/// `qpdf --json` of `pdf`, parsed; fails the test when qpdf fails.
JSON qpdf_json(const std::filesystem::path& pdf);

/// The link annotations of a one-page file: URI targets, other files as "file:NAME",
/// "internal" for a link that still points into a document, "nowhere" for one without a
/// destination or an action, "other" for any other action.
std::multiset<std::string> links_of(const std::filesystem::path& page_file);

/// The members of a JSON dictionary, or the items of an array under their index.
std::map<std::string, JSON> members(const JSON& json);
std::vector<JSON> items(const JSON& json);
/// A JSON string or number as text; "<none>" for anything else.
std::string text(const JSON& json);
/// The text of a string in qpdf's JSON form ("u:text" or "b:hexbytes") as UTF-8, decoded
/// by qpdf from PDFDocEncoding or UTF-16 where it is binary.
std::string pdf_string_utf8(const std::string& qpdf_string);

/// One record of doc_data.txt: its Begin line's kind (Info, Bookmark, PageMedia, PageLabel,
/// or "" for the lines outside records, the first record) and its tag lines in order; a
/// record's tags begin with its kind.
struct Record {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;  ///< tag without colon, value
  /// The value of `tag`, or "<none>".
  std::string operator[](const std::string& tag) const;
};

/// The records of a burst data file; lines without a tag fail the test.
std::vector<Record> parse_records(const std::string& doc_data);

/// The text of a burst data value with its character references (&amp; &lt; &gt; &apos;
/// &quot; &#N;)
/// resolved, as UTF-8.
std::string unescape(const std::string& value);

/// Every entry of a burst folder with the size and a digest of its bytes ("<dir>" for a
/// folder), without the lock file.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

/// Whether the folder holds no temporary file, staging folder or journal.
bool clean(const std::filesystem::path& dir);

}  // namespace daverova_test

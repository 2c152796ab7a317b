/*
 * Runs the burst program and qpdf as child processes and turns what they leave behind into plain
 * strings, maps and multisets that a test can compare with ==. Both kinds of run pass through
 * run_tool, which gives them one time limit. Page files are then read back through qpdf's library
 * or its JSON, and the data file through parse_records, whose values unescape can decode. The
 * helpers share no state. Several record a gtest failure on unexpected input and still return a
 * value, so the calling test goes on past them.
 */
#include "burst_tools.h"

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>
#include <sstream>

#include "common/posix_disk.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace daverova_test {
namespace fs = std::filesystem;

ToolRun run_tool(const fs::path& dir, const std::vector<std::string>& argv, bool unprivileged) {
  RunOptions options;
  options.unprivileged = unprivileged;
  options.timeout_seconds = 120;
  return run_program(dir, argv, options);
}

ToolRun run_burst(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{DAVEROVA_BURST_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(dir, argv);
}

fs::path fixture(const std::string& name) { return fs::path(DAVEROVA_BURST_FIXTURES) / name; }

// Goes through the objects in the order qpdf lists them and returns the first match, with the
// stream's filters decoded where qpdf can. An empty result may also be a stream of no bytes; only
// the recorded failure tells the two apart.
std::string first_stream_at(const std::filesystem::path& pdf, const std::string& key) {
  QPDF document;
  document.processFile(pdf.string().c_str());
  for (QPDFObjectHandle object : document.getAllObjects()) {
    if (object.isDictionary() && object.getKey(key).isStream()) {
      const std::shared_ptr<Buffer> data = object.getKey(key).getStreamData();
      return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
    }
  }
  ADD_FAILURE() << "no stream at " << key << " in " << pdf;
  return {};
}

// The program runs in a temporary folder of its own, so a relative path would be looked up there:
// pass an absolute one.
JSON qpdf_json(const fs::path& pdf) {
  TempDir dir;
  const ToolRun run = run_tool(dir.path(), {QPDF_PROGRAM, "--json", pdf.string()});
  // 3: read, with warnings (a damaged file that qpdf repaired).
  EXPECT_TRUE(run.status == 0 || run.status == 3) << run.err;
  return JSON::parse(run.out);
}

// Sorts the links by where they lead. A multiset, because several links of a page may share one
// target and their number counts.
std::multiset<std::string> links_of(const fs::path& page_file) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile(page_file.c_str());
  std::multiset<std::string> links;
  EXPECT_EQ(pdf.getAllPages().size(), 1U) << page_file;
  QPDFObjectHandle page = pdf.getAllPages().at(0);
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return links;
  for (QPDFObjectHandle annot : annots.aitems()) {
    if (!annot.getKey("/Subtype").isNameAndEquals("/Link")) continue;
    QPDFObjectHandle action = annot.getKey("/A");
    // Tested first: a link with a destination counts as internal even if it has an action too.
    if (annot.hasKey("/Dest")) {
      links.insert("internal");
    } else if (action.getKey("/S").isNameAndEquals("/URI")) {
      links.insert(action.getKey("/URI").getStringValue());
    } else if (action.getKey("/S").isNameAndEquals("/GoToR")) {
      links.insert("file:" + action.getKey("/F").getStringValue());
    } else if (!annot.hasKey("/A")) {
      links.insert("nowhere");
    } else {
      links.insert("other");
    }
  }
  return links;
}

std::map<std::string, JSON> members(const JSON& json) {
  std::map<std::string, JSON> out;
  json.forEachDictItem([&](const std::string& key, JSON value) { out.emplace(key, value); });
  return out;
}

std::vector<JSON> items(const JSON& json) {
  std::vector<JSON> out;
  json.forEachArrayItem([&](JSON value) { out.push_back(value); });
  return out;
}

// A number comes back as its digits in the JSON; a boolean, null, array or dictionary gives the
// marker.
std::string text(const JSON& json) {
  std::string value;
  if (json.getString(value) || json.getNumber(value)) return value;
  return "<none>";
}

std::string pdf_string_utf8(const std::string& qpdf_string) {
  if (qpdf_string.rfind("u:", 0) == 0) return qpdf_string.substr(2);
  if (qpdf_string.rfind("b:", 0) == 0) {
    // The bytes are still in a PDF encoding, which getUTF8Value works out: b:feff0041 is UTF-16
    // with its byte order mark and gives "A".
    return QPDFObjectHandle::newString(QUtil::hex_decode(qpdf_string.substr(2))).getUTF8Value();
  }
  ADD_FAILURE() << "not a string in qpdf's JSON: " << qpdf_string;
  return qpdf_string;
}

std::string Record::operator[](const std::string& tag) const {
  for (const auto& [name, value] : fields) {
    if (name == tag) return value;
  }
  return "<none>";
}

// The first record has no kind and is there even for empty input: it takes the fields before any
// header and the strays after one. PageMediaBegin opens a record of kind PageMedia, and
// PageMediaRotation: 90 joins it because the tag starts with that kind.
std::vector<Record> parse_records(const std::string& doc_data) {
  std::vector<Record> records(1);
  std::istringstream lines(doc_data);
  std::string line;
  while (std::getline(lines, line)) {
    // The test for a space keeps a field whose value ends in Begin from passing for a header.
    if (line.size() > 5 && line.compare(line.size() - 5, 5, "Begin") == 0 &&
        line.find(' ') == std::string::npos) {
      records.push_back({line.substr(0, line.size() - 5), {}});
      continue;
    }
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) {
      ADD_FAILURE() << "a line without a tag: " << visible(line);
      continue;
    }
    // A tag of another kind than the record's (PdfID0 after the last information pair)
    // stands outside any record.
    std::string tag = line.substr(0, colon);
    Record& record = tag.rfind(records.back().kind, 0) == 0 ? records.back() : records.front();
    record.fields.emplace_back(std::move(tag), line.substr(colon + 2));
  }
  return records;
}

// Decodes in a single pass, so &amp;lt; gives &lt; and not a bare bracket. Numeric references are
// decimal: &#233; becomes the two UTF-8 bytes of é.
std::string unescape(const std::string& value) {
  std::string out;
  for (size_t at = 0; at < value.size();) {
    if (value[at] != '&') {
      out.push_back(value[at++]);
      continue;
    }
    const size_t end = value.find(';', at);
    // Without a semicolon the length is huge and substr cuts it at the end of the text; the loop
    // then stops there.
    const std::string name = value.substr(at + 1, end - at - 1);
    if (name == "amp") {
      out.push_back('&');
    } else if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name == "quot") {
      out.push_back('"');
    } else if (name.size() > 1 && name[0] == '#') {
      out += QUtil::toUTF8(std::stoul(name.substr(1)));
    } else {
      ADD_FAILURE() << "unknown reference &" << name << "; in " << value;
    }
    at = end == std::string::npos ? value.size() : end + 1;
  }
  return out;
}

// Looks at one level only: a subfolder shows up by name, not by its contents. A folder that does
// not exist gives the same empty map as an empty one.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const std::string& name : list_dir(dir)) {
    if (name == daverova::PosixDisk::kLockFile) continue;
    if (fs::is_directory(dir / name)) {
      files[name] = "<dir>";
      continue;
    }
    const std::string bytes = read_file(dir / name);
    files[name] =
        std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>()(bytes));
  }
  return files;
}

bool clean(const std::filesystem::path& dir) {
  for (const std::string& name : list_dir(dir)) {
    if (name != daverova::PosixDisk::kLockFile && name[0] == '.') return false;
  }
  return true;
}

}  // namespace daverova_test

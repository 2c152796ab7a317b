#include "burst_tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>
#include <sstream>

#include "support/files.h"
#include "support/temp_dir.h"

namespace daverova_test {
namespace fs = std::filesystem;

ToolRun run_tool(const fs::path& dir, const std::vector<std::string>& argv, bool unprivileged) {
  TempDir capture;
  const std::string report = (capture.path() / "report").string();
  std::vector<std::string> words{DAVEROVA_LIMIT_RUN, "--timeout", "120"};
  if (unprivileged) words.emplace_back("--unprivileged");
  words.push_back(report);
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  const std::string out_name = (capture.path() / "out").string();
  const std::string err_name = (capture.path() / "err").string();

  ToolRun run;
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(dir.c_str()) != 0) {
      _exit(126);
    }
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "cannot run " << argv.at(0) << " under limit_run";
    return run;
  }
  std::istringstream numbers(read_file(report));
  int signal = 0;
  numbers >> run.status >> signal >> run.peak_rss_kb;
  if (signal != 0) run.status = 128 + signal;
  run.out = read_file(out_name);
  run.err = read_file(err_name);
  return run;
}

ToolRun run_burst(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{DAVEROVA_BURST_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(dir, argv);
}

fs::path fixture(const std::string& name) { return fs::path(DAVEROVA_BURST_FIXTURES) / name; }

JSON qpdf_json(const fs::path& pdf) {
  TempDir dir;
  const ToolRun run = run_tool(dir.path(), {QPDF_PROGRAM, "--json", pdf.string()});
  // 3: read, with warnings (a damaged file that qpdf repaired).
  EXPECT_TRUE(run.status == 0 || run.status == 3) << run.err;
  return JSON::parse(run.out);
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

std::string text(const JSON& json) {
  std::string value;
  if (json.getString(value) || json.getNumber(value)) return value;
  return "<none>";
}

std::string pdf_string_utf8(const std::string& qpdf_string) {
  if (qpdf_string.rfind("u:", 0) == 0) return qpdf_string.substr(2);
  if (qpdf_string.rfind("b:", 0) == 0) {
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

std::vector<Record> parse_records(const std::string& doc_data) {
  std::vector<Record> records(1);
  std::istringstream lines(doc_data);
  std::string line;
  while (std::getline(lines, line)) {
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

std::string unescape(const std::string& value) {
  std::string out;
  for (size_t at = 0; at < value.size();) {
    if (value[at] != '&') {
      out.push_back(value[at++]);
      continue;
    }
    const size_t end = value.find(';', at);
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

}  // namespace daverova_test

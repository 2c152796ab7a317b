#include "site/site.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/arguments.h"
#include "common/console.h"
#include "common/data_file.h"
#include "common/jobs.h"
#include "common/names.h"
#include "common/program.h"
#include "site/programs.h"
#include "site/tree.h"

namespace daverova {
namespace {

// The lock file each program takes in its working folder.
constexpr char kProgramLock[] = ".daverova.lock";

// More page files than a burst makes are not looked for.
constexpr int64_t kMaxPages = 1000000;

constexpr char kUsage[] =
    "Usage: daverova-site [--title TEXT] [--skin default|php|FOLDER] [--base URL] "
    "[--no-search] [--jobs N] BOOK.pdf SITE";

void print_usage(std::ostream& out) {
  static const char* const kLines[] = {
      kUsage,
      "",
      "Makes or updates the web site of BOOK.pdf in the folder SITE: bursts the PDF into",
      "page files, fills the skin's templates with daverova and writes the search index,",
      "all beside SITE, then puts the new edition in SITE's place in one step. SITE holds",
      "what a reader needs and nothing else; upload it as it is.",
      "",
      "  --title TEXT  the title of the site (plain text) instead of the PDF's own",
      "  --skin SKIN   default (the default), php, or the folder of a skin of your own",
      "  --base URL    begin the page files' links with URL (the site's address)",
      "  --no-search   make no search index",
      "  --jobs N      threads of the burst and the index (default: one per processor)",
      "  --help        print this text",
      "  --version     print the version",
  };
  for (const char* line : kLines) write_line(out, line);
}

struct Options {
  std::string book;
  std::string site;
  bool has_title = false;
  std::string title;
  std::string skin = "default";
  bool has_base = false;
  std::string base;
  bool search = true;
  unsigned jobs = 0;  // 0: one thread per usable processor
};

// Reads the arguments of a run, which holds no --help or --version before a "--". False after
// the message and the usage on `err`.
bool parse_options(int argc, char** argv, Options& options, std::ostream& err) {
  std::vector<std::string> positional;
  const auto take = [&](const std::string& name, const std::string& value) -> std::string {
    if (name == "--no-search") {
      options.search = false;
    } else if (name == "--title") {
      options.has_title = true;
      options.title = value;
    } else if (name == "--skin") {
      options.skin = value;
    } else if (name == "--base") {
      options.has_base = true;
      options.base = value;
    } else if (name == "--jobs") {
      if (!parse_jobs(value.c_str(), options.jobs)) return jobs_error(value.c_str());
    } else {
      return unknown_option(name);
    }
    return {};
  };
  const std::string problem =
      scan_arguments(argc, argv, {"--title", "--skin", "--base", "--jobs"}, take, positional);
  if (!problem.empty()) {
    write_line(err, problem);
    write_line(err, kUsage);
    return false;
  }
  if (positional.size() != 2 || positional[0].empty() || positional[1].empty()) {
    write_line(err, "Error: Give the PDF and the site's folder: daverova-site BOOK.pdf SITE");
    write_line(err, kUsage);
    return false;
  }
  options.book = positional[0];
  options.site = positional[1];
  return true;
}

// The title as daverova copies it into the pages: HTML text, every character beyond ASCII
// and each of & < > " ' as a character reference, as the burst writes titles; a leading
// "-", which daverova would read as the next option's name, too. False for text that is
// not UTF-8 or holds a control character.
bool title_as_html(const std::string& text, std::string& html) {
  html.clear();
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    uint32_t code = byte;
    size_t length = 1;
    if (byte >= 0x80) {
      length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
      if (length == 0 || byte >= 0xF5 || i + length > text.size()) return false;
      code = byte & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return false;
        code = (code << 6) | (next & 0x3F);
      }
      const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return false;
      }
    }
    if (code < 0x20 || code == 0x7F) return false;
    if (code >= 0x80 || code == '&' || code == '<' || code == '>' || code == '"' || code == '\'' ||
        (i == 0 && code == '-')) {
      html += "&#" + std::to_string(code) + ";";
    } else {
      html += static_cast<char>(code);
    }
    i += length;
  }
  return true;
}

// The whole PDF's name as a relative link: percent-encoded beyond the unreserved
// characters, so that a space, "#" or "%" in the name still leads to the file.
std::string name_as_link(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string link;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      link += c;
    } else {
      link += '%';
      link += kHex[byte >> 4];
      link += kHex[byte & 15];
    }
  }
  // daverova reads a first argument that begins with "-" as an option.
  if (!link.empty() && link[0] == '-') link = "./" + link;
  return link;
}

// The names daverova reads as templates, each with ".html" or ".php".
bool is_template_name(const std::string& name) {
  static const char* const kStems[] = {"page.toc",
                                       "page",
                                       "page.toc.side",
                                       "page.toc.head",
                                       "page.toc.head.first",
                                       "page.toc.head.final",
                                       "page.head",
                                       "page.head.first",
                                       "page.head.final",
                                       "index.body",
                                       "index.head",
                                       "index",
                                       "index.toc.body",
                                       "index.toc.head",
                                       "index.toc",
                                       "toc",
                                       "toc.logo",
                                       "script.include"};
  for (const char* stem : kStems) {
    const std::string base = stem;
    if (name == base + ".html" || name == base + ".php") return true;
  }
  return name == "script.include";
}

// Configuration files of static hosts for the site's file types: `script.include` has no
// extension, so hosts would send it as application/octet-stream, which a browser refuses
// as a script under "X-Content-Type-Options: nosniff".
struct HostFile {
  const char* name;
  const char* text;
};
const HostFile kHostFiles[] = {
    {".htaccess",
     "# Apache: the type of the site's script, a file without an extension.\n"
     "<Files \"script.include\">\n"
     "  ForceType text/javascript\n"
     "  AddDefaultCharset utf-8\n"
     "</Files>\n"},
    {"_headers",
     "# Netlify and Cloudflare Pages: the type of the site's script, a file without an\n"
     "# extension.\n"
     "/script.include\n"
     "  Content-Type: text/javascript; charset=utf-8\n"},
    {".nojekyll", ""},
};

// The names of the hidden folders and files of one site, beside it in its parent folder.
struct Places {
  std::string parent;  // absolute, no "/" at the end ("" for the root)
  std::string name;
  std::string site;
  std::string next;
  std::string old;
  std::string search;
  std::string views;
  std::string lock;
};

std::string hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string megabytes(uint64_t bytes) {
  char text[32];
  if (bytes < 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return text;
}

bool exists(const std::string& path, struct stat* info = nullptr) {
  struct stat local {};
  return ::lstat(path.c_str(), info != nullptr ? info : &local) == 0;
}

// The state of one run.
class Publisher {
 public:
  Publisher(const Options& options, SiteEnvironment& env)
      : options_(options), env_(env), start_(std::chrono::steady_clock::now()) {}

  int run();

 private:
  bool find_tools();
  bool resolve_places();
  bool take_lock();
  bool clean_leftovers();
  bool check_site();
  std::string inputs_digest();
  static std::string site_digest(const std::string& root);
  static std::string entries_digest(const std::vector<TreeEntry>& entries);
  bool unchanged_since_last();
  bool copy_book();
  struct Job {
    std::string program;
    std::vector<std::string> args;
    std::string folder;
  };
  struct Running {
    Job job;
    std::unique_ptr<Child> child;
  };
  bool start_job(Running& running);
  /// Ends every program this run started that is still running (after a stop signal, each
  /// was asked to stop and has five seconds to do so), so that nothing writes on in the
  /// folders about to be removed.
  void end_programs();
  bool finish_stage(const std::string& what, const std::vector<Running*>& runs,
                    const std::function<void()>& work, int tick_ms);
  bool make_index_folder();
  bool make_views_folder();
  bool place_views_inputs(size_t pages, std::string* problem);
  void start_views_early();
  bool start_views_after_burst();
  bool remove_stand_ins(std::string* problem);
  bool merge_views();
  void link_staged_pages();
  bool staged_links_hold();
  bool link_pages();
  bool take_index();
  void finish_search_removal();
  bool copy_skin();
  bool tidy_edition();
  bool list_edition(const std::string& folder, std::vector<TreeEntry>& entries);
  bool list_index();
  void start_keeping_views();
  void keep_unchanged_views();
  void keep_unchanged(const std::string& root, const std::vector<const TreeEntry*>& files,
                      unsigned threads);
  bool keep_unchanged_edition();
  bool finish_keeping_views();
  bool compare_with_old();
  bool switch_editions();
  void write_stamp();
  void summary(bool unchanged);
  void draw(const std::string& text);
  void clear_line();
  int fail(const std::string& message);
  int stopped();

  const Options& options_;
  SiteEnvironment& env_;
  const std::chrono::steady_clock::time_point start_;
  std::string self_;
  std::string burst_;
  std::string daverova_;
  std::string index_;
  std::string skin_;
  std::string title_html_;
  Places places_;
  int lock_fd_ = -1;
  bool first_edition_ = true;
  std::string book_name_;  // the whole PDF's name in the site
  uint64_t book_hash_ = kHashStart;
  uint64_t book_size_ = 0;
  std::string inputs_;
  unsigned threads_ = 1;  // for the comparison and the removal of whole editions
  bool made_next_ = false;
  bool made_search_ = false;
  std::vector<Running*> started_;
  std::vector<char> linked_;  // pages (from 0) linked into the index's folder
  bool made_views_ = false;
  std::thread search_removal_;
  bool search_removed_ = true;
  std::string search_problem_;
  Running views_;
  size_t view_pages_ = 0;  // the page files daverova finds in its folder
  bool stand_ins_removed_ = false;
  std::thread views_keeping_;            // compares the views with the old edition's
  std::vector<std::string> kept_views_;  // files now the old edition's own files
  std::string keeping_problem_;          // why one of them could not be kept
  bool views_early_ = true;              // daverova may still start while the burst runs
  std::string views_failure_;            // why it could not, when that ends the run
  bool line_drawn_ = false;
  std::vector<TreeEntry> edition_;  // the new edition's files, once tidied
  size_t changed_ = 0, added_ = 0, removed_ = 0, kept_ = 0;
  std::string stage_;
  std::chrono::steady_clock::time_point stage_start_;
  std::chrono::steady_clock::time_point drawn_at_;
};

void Publisher::draw(const std::string& text) {
  if (!env_.terminal) return;
  env_.err << "\r\x1b[K" << text << std::flush;
  line_drawn_ = true;
}

void Publisher::clear_line() {
  if (!line_drawn_) return;
  env_.err << "\r\x1b[K" << std::flush;
  line_drawn_ = false;
}

void Publisher::end_programs() {
  std::vector<Child*> running;
  for (Running* run : started_) {
    if (run->child && !run->child->ended()) running.push_back(run->child.get());
  }
  const auto nothing = []() {};
  if (!running.empty() && stop_signal() != 0) wait_for(running, nothing, 100);
  for (Running* run : started_) run->child = nullptr;
  started_.clear();
}

int Publisher::fail(const std::string& message) {
  clear_line();
  if (!message.empty()) write_line(env_.err, message);
  end_programs();
  if (search_removal_.joinable()) search_removal_.join();
  if (views_keeping_.joinable()) views_keeping_.join();
  std::string problem;
  if ((made_next_ && !remove_tree(places_.next, &problem, threads_)) ||
      (made_search_ && !remove_tree(places_.search, &problem, threads_)) ||
      (made_views_ && !remove_tree(places_.views, &problem, threads_))) {
    write_line(env_.err, "Warning: Unable to remove the unfinished edition: " + problem);
  }
  if (stop_signal() != 0) end_by_signal(stop_signal());
  return 1;
}

int Publisher::stopped() {
  clear_line();
  end_programs();
  if (search_removal_.joinable()) search_removal_.join();
  if (views_keeping_.joinable()) views_keeping_.join();
  std::string problem;
  if (made_next_) remove_tree(places_.next, &problem, threads_);
  if (made_search_) remove_tree(places_.search, &problem, threads_);
  if (made_views_) remove_tree(places_.views, &problem, threads_);
  end_by_signal(stop_signal());
}

bool Publisher::find_tools() {
  self_ = own_folder();
  burst_ = find_program(self_, "daverova-burst", "src/burst/daverova-burst");
  daverova_ = find_program(self_, "daverova", "");
  if (options_.search) index_ = find_program(self_, "daverova-index", "src/index/daverova-index");
  const char* const kWhere = " was not found (beside daverova-site, in its build tree or on PATH).";
  if (burst_.empty()) {
    write_line(env_.err, "Error: daverova-burst", kWhere);
    return false;
  }
  if (daverova_.empty()) {
    write_line(env_.err, "Error: daverova", kWhere);
    return false;
  }
  if (options_.search && index_.empty()) {
    write_line(env_.err, "Note: daverova-index", std::string(kWhere) + " The site has no search.");
  }
  if (options_.skin == "default" || options_.skin == "php") {
    skin_ = find_skin(self_, options_.skin);
    if (skin_.empty()) {
      write_line(env_.err, "Error: The skin " + options_.skin +
                               " was not found (in share/daverova/skins beside daverova-site's "
                               "folder, or in its build tree).");
      return false;
    }
  } else {
    skin_ = options_.skin;
  }
  char* real = ::realpath(skin_.c_str(), nullptr);
  struct stat info {};
  if (real == nullptr || ::stat(real, &info) != 0 || !S_ISDIR(info.st_mode)) {
    const int error = real == nullptr ? errno : ENOTDIR;
    std::free(real);
    write_line(env_.err, "Error: Unable to read the skin: " + skin_ + reason_text(error));
    return false;
  }
  skin_ = real;
  std::free(real);
  if (options_.has_title && !title_as_html(options_.title, title_html_)) {
    write_line(env_.err, "Error: --title takes UTF-8 text without control characters.");
    return false;
  }
  return true;
}

bool Publisher::resolve_places() {
  struct stat info {};
  if (::stat(options_.book.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    write_line(env_.err,
               "Error: Unable to read: " + options_.book +
                   reason_text(::stat(options_.book.c_str(), &info) != 0 ? errno : EISDIR));
    return false;
  }
  std::string book = options_.book;
  const size_t book_slash = book.rfind('/');
  book_name_ = book_slash == std::string::npos ? book : book.substr(book_slash + 1);
  std::string site = options_.site;
  while (site.size() > 1 && site.back() == '/') site.pop_back();
  const size_t slash = site.rfind('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : site.substr(0, slash);
  places_.name = slash == std::string::npos ? site : site.substr(slash + 1);
  if (places_.name.empty() || places_.name == "." || places_.name == ".." || site == "/") {
    write_line(env_.err, "Error: Give SITE as the name of a folder, not " + options_.site + ".");
    return false;
  }
  char* real = ::realpath(parent.c_str(), nullptr);
  if (real == nullptr) {
    write_line(env_.err,
               "Error: Unable to find the folder of the site: " + parent + reason_text(errno));
    return false;
  }
  places_.parent = std::strcmp(real, "/") == 0 ? "" : real;
  std::free(real);
  const std::string base = places_.parent + "/." + places_.name + ".daverova-site";
  places_.site = places_.parent + "/" + places_.name;
  places_.next = base + ".next";
  places_.old = base + ".old";
  places_.search = base + ".search";
  places_.views = base + ".views";
  places_.lock = base + ".lock";
  // The whole PDF lies among the site's own files: it must not take one of their names.
  bool clash = book_name_.rfind("pg_", 0) == 0 || book_name_.rfind("index.", 0) == 0 ||
               book_name_.rfind("toc.", 0) == 0 || book_name_.rfind(".daverova", 0) == 0 ||
               is_template_name(book_name_);
  for (const char* name : {"doc_data.txt", "templates", "search", "script.include"}) {
    clash = clash || book_name_ == name;
  }
  for (const HostFile& file : kHostFiles) clash = clash || book_name_ == file.name;
  clash = clash || exists(skin_ + "/" + book_name_);
  if (clash) {
    write_line(env_.err, "Error: The site cannot hold the whole PDF as " + book_name_ +
                             ", the name of one of its own files; give the PDF another name.");
    return false;
  }
  return true;
}

bool Publisher::take_lock() {
  lock_fd_ = ::open(places_.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (lock_fd_ < 0) {
    write_line(env_.err,
               "Error: Unable to open the lock file: " + places_.lock + reason_text(errno));
    return false;
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      write_line(env_.err, "Error: Another daverova-site run is publishing " + places_.site +
                               " (it holds " + places_.lock + ").");
    } else {
      write_line(env_.err, "Error: Unable to lock: " + places_.lock + reason_text(errno));
    }
    return false;
  }
  return true;
}

bool Publisher::clean_leftovers() {
  std::string problem;
  // A switch of editions without RENAME_EXCHANGE that was interrupted between its two
  // renames: the old edition is put back before anything else.
  if (!exists(places_.site) && exists(places_.old) &&
      ::rename(places_.old.c_str(), places_.site.c_str()) != 0) {
    write_line(env_.err,
               "Error: Unable to put the last edition back: " + places_.old + reason_text(errno));
    return false;
  }
  for (const std::string& path : {places_.next, places_.old, places_.search, places_.views}) {
    if (!remove_tree(path, &problem, threads_)) {
      write_line(env_.err, "Error: Unable to remove what an earlier run left: " + problem);
      return false;
    }
  }
  return true;
}

bool Publisher::check_site() {
  struct stat info {};
  if (::lstat(places_.site.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    write_line(env_.err, "Error: Unable to read: " + places_.site + reason_text(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    write_line(env_.err,
               "Error: " + places_.site +
                   (S_ISLNK(info.st_mode) ? " is a symbolic link; give the folder it leads to."
                                          : " is not a folder."));
    return false;
  }
  bool page = false;
  bool script = false;
  bool empty = true;
  DIR* folder = ::opendir(places_.site.c_str());
  if (folder == nullptr) {
    write_line(env_.err, "Error: Unable to read: " + places_.site + reason_text(errno));
    return false;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    empty = false;
    page = page || name == "pg_0001.pdf";
    script = script || name == "script.include";
  }
  ::closedir(folder);
  if (!empty && !(page && script)) {
    write_line(env_.err, "Error: " + places_.site +
                             " holds files but no daverova site (no pg_0001.pdf and "
                             "script.include); give a new or an empty folder.");
    return false;
  }
  first_edition_ = false;
  return true;
}

std::string Publisher::inputs_digest() {
  uint64_t skin = kHashStart;
  std::vector<TreeEntry> entries;
  std::string problem;
  list_tree(skin_, entries, &problem);
  for (const TreeEntry& entry : entries) {
    skin = add_to_hash(skin, entry.path.data(), entry.path.size() + 1);
    if (entry.type == S_IFREG || entry.type == S_IFLNK) {
      if (!hash_file(skin_ + "/" + entry.path, &skin, &problem)) skin = add_to_hash(skin, "?", 1);
    }
  }
  std::string text = "book " + std::to_string(book_size_) + " " + hex(book_hash_) + "\n";
  text += "name " + book_name_ + "\n";
  text += "title " + std::string(options_.has_title ? "1 " + options_.title : "0") + "\n";
  text += "base " + std::string(options_.has_base ? "1 " + options_.base : "0") + "\n";
  text += "skin " + skin_ + " " + hex(skin) + "\n";
  text += "programs " + file_identity(burst_) + "; " + file_identity(daverova_) + "; " +
          file_identity(index_) + "; " + file_identity(self_ + "/daverova-site") + "\n";
  return hex(add_to_hash(kHashStart, text.data(), text.size()));
}

std::string Publisher::site_digest(const std::string& root) {
  std::vector<TreeEntry> entries;
  std::string problem;
  if (!list_tree(root, entries, &problem)) return "unreadable";
  return entries_digest(entries);
}

std::string Publisher::entries_digest(const std::vector<TreeEntry>& entries) {
  uint64_t hash = kHashStart;
  for (const TreeEntry& entry : entries) {
    const std::string line = entry.path + '\0' + std::to_string(entry.type) + " " +
                             std::to_string(entry.size) + " " + std::to_string(entry.mtime.tv_sec) +
                             "." + std::to_string(entry.mtime.tv_nsec) + "\n";
    hash = add_to_hash(hash, line.data(), line.size());
  }
  return hex(hash);
}

// The lock file keeps, after each edition, what it was made from and what the site then
// held; a run given the same again over the same site has nothing to do.
bool Publisher::unchanged_since_last() {
  // A first edition has nothing to compare with; copying the PDF hashes it.
  if (first_edition_) return false;
  std::string problem;
  struct stat info {};
  if (::stat(options_.book.c_str(), &info) == 0) book_size_ = static_cast<uint64_t>(info.st_size);
  if (!hash_file(options_.book, &book_hash_, &problem)) return false;
  inputs_ = inputs_digest();
  char stamp[256] = {};
  const ssize_t got = ::pread(lock_fd_, stamp, sizeof stamp - 1, 0);
  if (got <= 0) return false;
  const std::string expected =
      "daverova-site edition\ninputs " + inputs_ + "\nsite " + site_digest(places_.site) + "\n";
  return expected == std::string(stamp, static_cast<size_t>(got));
}

// The site as it now stands is the new edition as listed, with the times given to its
// unchanged files and folders: nothing has been written in it since.
void Publisher::write_stamp() {
  const std::string stamp =
      "daverova-site edition\ninputs " + inputs_ + "\nsite " + entries_digest(edition_) + "\n";
  if (::ftruncate(lock_fd_, 0) != 0) return;
  // A stamp that cannot be written whole only makes the next run do all the work.
  (void)!::pwrite(lock_fd_, stamp.data(), stamp.size(), 0);
}

bool Publisher::copy_book() {
  if (::mkdir(places_.next.c_str(), 0777) != 0) {
    write_line(env_.err, "Error: Unable to make folder: " + places_.next + reason_text(errno));
    return false;
  }
  made_next_ = true;
  struct stat info {};
  if (!first_edition_ && ::stat(places_.site.c_str(), &info) == 0) {
    ::chmod(places_.next.c_str(), info.st_mode & 07777);
  }
  book_hash_ = kHashStart;
  std::string problem;
  if (!copy_file(options_.book, places_.next + "/" + book_name_, &book_hash_, &problem)) {
    write_line(env_.err, "Error: Unable to copy the PDF into the new edition: " + problem);
    return false;
  }
  // The stamp names what was copied, should the PDF have changed meanwhile.
  if (::stat((places_.next + "/" + book_name_).c_str(), &info) == 0) {
    book_size_ = static_cast<uint64_t>(info.st_size);
  }
  inputs_ = inputs_digest();
  return true;
}

bool Publisher::start_job(Running& running) {
  running.child = std::make_unique<Child>();
  if (std::find(started_.begin(), started_.end(), &running) == started_.end()) {
    started_.push_back(&running);
  }
  std::string problem;
  if (running.child->start(running.job.program, running.job.args, running.job.folder, &problem)) {
    return true;
  }
  clear_line();
  write_line(env_.err, "Error: Unable to run " + running.job.program + problem);
  return false;
}

// Waits for the programs of `runs`, doing `work` at least every `tick_ms` milliseconds
// meanwhile, and passes on what they said; false when one of them failed.
bool Publisher::finish_stage(const std::string& what, const std::vector<Running*>& runs,
                             const std::function<void()>& work, int tick_ms) {
  stage_ = what;
  draw(stage_);
  std::vector<Child*> running;
  for (Running* run : runs) running.push_back(run->child.get());
  wait_for(
      running,
      [&]() {
        if (work) work();
        const auto now = std::chrono::steady_clock::now();
        if (now - drawn_at_ < std::chrono::milliseconds(200)) return;
        drawn_at_ = now;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, " %.1f s",
                      std::chrono::duration<double>(now - start_).count());
        draw(stage_ + seconds);
      },
      tick_ms);
  if (stop_signal() != 0) stopped();
  clear_line();
  bool succeeded = true;
  for (const Running* run : runs) {
    const Child& child = *run->child;
    // What the program said: its standard error, and the messages of its standard output.
    for (const int which : {2, 1}) {
      const std::string text = child.output(which);
      size_t at = 0;
      while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (which == 2 || line.rfind("Error", 0) == 0 || line.rfind("ERROR", 0) == 0 ||
            line.rfind("Warning", 0) == 0) {
          write_line(env_.err, line);
        }
        at = end + 1;
      }
    }
    if (!child.succeeded()) {
      const std::string& program = run->job.program;
      write_line(
          env_.err,
          "Error: " + program.substr(program.rfind('/') + 1) + " failed (" + child.how_it_ended() +
              "): " + (first_edition_ ? "no site was made." : places_.site + " is as it was."));
      succeeded = false;
    }
  }
  return succeeded;
}

// The search index is made in a folder of its own, from links to the page files and the
// burst data file (which no program writes any more), while daverova writes the views. The
// index reads each page as its link comes (daverova-index --wait), while the burst writes the
// others, and the data file, linked last, tells it that every page is there.
bool Publisher::make_index_folder() {
  if (::mkdir(places_.search.c_str(), 0777) != 0) {
    write_line(env_.err, "Error: Unable to make folder: " + places_.search + reason_text(errno));
    return false;
  }
  made_search_ = true;
  return true;
}

// Links the pages the burst has finished into the index's folder: each comes into the
// burst's staging folder whole, by a rename, on one of several threads, each writing a
// region of the pages.
void Publisher::link_staged_pages() {
  const std::string staging = places_.next + "/" + kBurstStagingFolder;
  DIR* folder = ::opendir(staging.c_str());
  if (folder == nullptr) return;  // not made yet
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    const int64_t index = page_index(name);
    if (index < 0 || index >= kMaxPages) continue;
    const auto page = static_cast<size_t>(index);
    if (page < linked_.size() && linked_[page] != 0) continue;
    // A failure here leaves the page to the link made after the burst, which says why.
    if (::link((staging + "/" + name).c_str(), (places_.search + "/" + name).c_str()) != 0) {
      continue;
    }
    if (linked_.size() <= page) linked_.resize(page + 1, 0);
    linked_[page] = 1;
  }
  ::closedir(folder);
}

// After the burst: true when each page linked from the staging folder is the one the burst
// put in place (the index may have read it already).
bool Publisher::staged_links_hold() {
  for (size_t page = 0; page < linked_.size(); ++page) {
    if (linked_[page] == 0) continue;
    const std::string name = page_name(static_cast<int64_t>(page + 1)) + ".pdf";
    struct stat placed {};
    struct stat seen {};
    if (!exists(places_.next + "/" + name, &placed) ||
        !exists(places_.search + "/" + name, &seen) || seen.st_ino != placed.st_ino ||
        seen.st_dev != placed.st_dev) {
      return false;
    }
  }
  return true;
}

// After the burst: links the pages not linked yet, then the data file, which tells the index
// that every page is there.
bool Publisher::link_pages() {
  for (size_t page = 0;; ++page) {
    if (page < linked_.size() && linked_[page] != 0) continue;
    const std::string name = page_name(static_cast<int64_t>(page + 1)) + ".pdf";
    const std::string from = places_.next + "/" + name;
    if (!exists(from)) break;
    const std::string to = places_.search + "/" + name;
    if (::link(from.c_str(), to.c_str()) != 0) {
      write_line(env_.err, "Error: Unable to link: " + to + reason_text(errno));
      return false;
    }
  }
  const std::string to = places_.search + "/" + kBurstDataFile;
  if (::link((places_.next + "/" + kBurstDataFile).c_str(), to.c_str()) != 0) {
    write_line(env_.err, "Error: Unable to link: " + to + reason_text(errno));
    return false;
  }
  return true;
}

bool Publisher::take_index() {
  const std::string from = places_.search + "/search";
  const std::string to = places_.next + "/search";
  if (::rename(from.c_str(), to.c_str()) != 0) {
    write_line(env_.err, "Error: Unable to move the search index: " + from + reason_text(errno));
    return false;
  }
  // The index's folder, its links to the pages left, goes while the edition is finished.
  search_removal_ = std::thread([this]() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    if (!remove_tree(places_.search, &search_problem_, threads_)) search_removed_ = false;
  });
  return true;
}

void Publisher::finish_search_removal() {
  if (!search_removal_.joinable()) return;
  search_removal_.join();
  made_search_ = false;
  if (!search_removed_) {
    write_line(env_.err,
               "Warning: Unable to remove: " + search_problem_ + "; the next run removes it.");
  }
}

// daverova's folder, where the skin is copied and the views are written while the burst
// writes the pages in its own: both programs take their folder's .daverova.lock. It becomes
// the new edition once the burst's files are moved into it.
bool Publisher::make_views_folder() {
  if (::mkdir(places_.views.c_str(), 0777) != 0) {
    write_line(env_.err, "Error: Unable to make folder: " + places_.views + reason_text(errno));
    return false;
  }
  made_views_ = true;
  struct stat info {};
  if (!first_edition_ && ::stat(places_.site.c_str(), &info) == 0) {
    ::chmod(places_.views.c_str(), info.st_mode & 07777);
  }
  return true;
}

// The page count that the burst data file at `path` gives, or 0 when it gives none (or more
// than a burst makes).
size_t pages_in_data_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The count follows the document information, which is short beside the rest.
  std::string text;
  char buffer[65536];
  const std::string tag = "\n" + std::string(kNumberOfPages) + " ";
  size_t found = std::string::npos;
  text.push_back('\n');
  while (text.size() < (16U << 20)) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    found = text.find(tag);
    if (found != std::string::npos && text.find('\n', found + tag.size()) != std::string::npos) {
      break;
    }
  }
  ::close(fd);
  if (found == std::string::npos) return 0;
  size_t pages = 0;
  for (size_t at = found + tag.size(); at < text.size() && text[at] != '\n'; ++at) {
    if (text[at] < '0' || text[at] > '9' || pages > static_cast<size_t>(kMaxPages)) return 0;
    pages = pages * 10 + static_cast<size_t>(text[at] - '0');
  }
  return pages <= static_cast<size_t>(kMaxPages) ? pages : 0;
}

// Puts beside the templates what daverova reads: the burst data file (linked there already:
// no program writes it any more) and an empty file at the name of each of the `pages` page
// files, as daverova only looks whether they are there; the burst's pages take their places
// afterwards.
bool Publisher::place_views_inputs(size_t pages, std::string* problem) {
  std::string name = places_.views + "/";
  const size_t folder = name.size();
  for (size_t page = 1; page <= pages; ++page) {
    name.resize(folder);
    append_page_name(name, static_cast<int64_t>(page));
    name += ".pdf";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::close(fd) != 0) {
      *problem = "Error: Unable to write output file: " + name + reason_text(errno);
      return false;
    }
  }
  view_pages_ = pages;
  return true;
}

// While the burst runs: once it has staged its data file, which does not depend on the pages,
// daverova starts on it.
void Publisher::start_views_early() {
  if (!views_early_ || stop_signal() != 0) return;
  const std::string staged =
      places_.next + "/" + kBurstStagingFolder + "/" + std::string(kBurstDataFile);
  const std::string data = places_.views + "/" + kBurstDataFile;
  if (::link(staged.c_str(), data.c_str()) != 0) {
    // Not staged yet, or put in place by the burst meanwhile (then linked after it).
    if (errno != ENOENT) views_early_ = false;
    return;
  }
  views_early_ = false;
  const size_t pages = pages_in_data_file(data);
  std::string problem;
  if (pages == 0) {
    // Not a count daverova can be given beforehand: it starts after the burst.
    if (::unlink(data.c_str()) != 0) {
      views_failure_ = "Error: Unable to remove: " + data + reason_text(errno);
    }
    return;
  }
  if (!place_views_inputs(pages, &problem)) {
    views_failure_ = problem;
    return;
  }
  if (!start_job(views_)) views_failure_ = "Error: The new edition was not made.";
}

// After the burst, when daverova did not start beside it: the data file in place, and as many
// page files as the burst made.
bool Publisher::start_views_after_burst() {
  if (views_.child != nullptr) return true;
  if (!views_failure_.empty()) {
    write_line(env_.err, views_failure_);
    return false;
  }
  const std::string data = places_.views + "/" + kBurstDataFile;
  if (::link((places_.next + "/" + kBurstDataFile).c_str(), data.c_str()) != 0) {
    write_line(env_.err, "Error: Unable to link: " + data + reason_text(errno));
    return false;
  }
  const size_t pages =
      count_page_files([&](const std::string& name) { return exists(places_.next + "/" + name); });
  std::string problem;
  if (!place_views_inputs(pages, &problem)) {
    write_line(env_.err, problem);
    return false;
  }
  return start_job(views_);
}

// Once daverova is done, the empty stand-ins of the pages go: a page renamed over a file
// makes ext4 write its data out at once, which took half again as long.
bool Publisher::remove_stand_ins(std::string* problem) {
  std::string name = places_.views + "/";
  const size_t folder = name.size();
  for (size_t page = 1; page <= view_pages_; ++page) {
    name.resize(folder);
    append_page_name(name, static_cast<int64_t>(page));
    name += ".pdf";
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
      *problem = "Error: Unable to remove: " + name + reason_text(errno);
      return false;
    }
  }
  stand_ins_removed_ = true;
  return true;
}

// Once every program is done: the burst's files (the pages at the names of their stand-ins,
// and the whole PDF) move into daverova's folder, which becomes the new edition.
bool Publisher::merge_views() {
  // daverova tells how many page files it found: the views are of that many pages.
  const std::string counted = "Number of PDF page counted: " + std::to_string(view_pages_) + "\n";
  if (views_.child->output(1).find(counted) == std::string::npos) {
    write_line(env_.err, "Error: daverova did not count the " + std::to_string(view_pages_) +
                             " pages of the burst.");
    return false;
  }
  std::string problem;
  if (!stand_ins_removed_ && !remove_stand_ins(&problem)) {
    write_line(env_.err, problem);
    return false;
  }
  DIR* folder = ::opendir(places_.next.c_str());
  if (folder == nullptr) {
    write_line(env_.err, "Error: Unable to read: " + places_.next + reason_text(errno));
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != kBurstDataFile && name != kProgramLock) {
      names.push_back(name);
    }
  }
  ::closedir(folder);
  size_t pages = 0;
  for (const std::string& name : names) {
    const int64_t index = page_index(name);
    if (index >= 0) {
      // A page that daverova did not count would have changed the views.
      if (static_cast<size_t>(index) >= view_pages_) {
        write_line(env_.err, "Error: The burst made more pages than its " +
                                 std::string(kBurstDataFile) + " counts: " + name);
        return false;
      }
      ++pages;
    }
    const std::string to = places_.views + "/" + name;
    if (::rename((places_.next + "/" + name).c_str(), to.c_str()) != 0) {
      write_line(env_.err,
                 "Error: Unable to move into the new edition: " + to + reason_text(errno));
      return false;
    }
  }
  if (pages != view_pages_) {
    write_line(env_.err, "Error: The burst made fewer pages than its " +
                             std::string(kBurstDataFile) + " counts.");
    return false;
  }
  if (!remove_tree(places_.next, &problem)) {
    write_line(env_.err, "Error: Unable to remove: " + problem);
    return false;
  }
  made_next_ = false;
  if (::rename(places_.views.c_str(), places_.next.c_str()) != 0) {
    write_line(env_.err, "Error: Unable to rename: " + places_.views + reason_text(errno));
    return false;
  }
  made_views_ = false;
  made_next_ = true;
  return true;
}

bool Publisher::copy_skin() {
  std::vector<TreeEntry> entries;
  std::string problem;
  if (!list_tree(skin_, entries, &problem)) {
    write_line(env_.err, "Error: Unable to read the skin: " + problem);
    return false;
  }
  const std::string templates = places_.views + "/templates";
  if (::mkdir(templates.c_str(), 0777) != 0) {
    write_line(env_.err, "Error: Unable to make folder: " + templates + reason_text(errno));
    return false;
  }
  std::set<std::string> hidden;  // folders left out, with what they hold
  for (const TreeEntry& entry : entries) {
    const size_t slash = entry.path.rfind('/');
    const std::string leaf = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : entry.path.substr(0, slash);
    // Hidden files and folders of a skin (a version control's) are no part of a site.
    if (leaf[0] == '.' || hidden.count(folder) != 0) {
      if (entry.type == S_IFDIR) hidden.insert(entry.path);
      continue;
    }
    const std::string from = skin_ + "/" + entry.path;
    struct stat target {};
    if (::stat(from.c_str(), &target) != 0) continue;  // a dangling link
    if (S_ISDIR(target.st_mode)) {
      if (entry.type == S_IFLNK) {
        hidden.insert(entry.path);  // a linked folder is not followed
        continue;
      }
      const std::string made = places_.views + "/" + entry.path;
      if (::mkdir(made.c_str(), 0777) != 0 && errno != EEXIST) {
        write_line(env_.err, "Error: Unable to make folder: " + made + reason_text(errno));
        return false;
      }
      continue;
    }
    if (!S_ISREG(target.st_mode)) continue;
    // The templates go where daverova reads them; every other file of the skin is one the
    // site serves (styles, scripts, images, a server's script), in its place.
    const bool is_template = folder.empty() && is_template_name(leaf);
    const std::string to = (is_template ? templates : places_.views) + "/" + entry.path;
    if (!copy_file(from, to, nullptr, &problem)) {
      write_line(env_.err, "Error: Unable to copy the skin: " + problem);
      return false;
    }
  }
  return true;
}

// Leaves in the new edition what a reader needs: the burst's data file, the templates and
// the programs' lock file go; the hosts' configuration files come. Done while the index
// still works in its own folder.
bool Publisher::tidy_edition() {
  std::string problem;
  for (const char* name : {"templates", "doc_data.txt", kProgramLock}) {
    if (!remove_tree(places_.next + "/" + name, &problem)) {
      write_line(env_.err, "Error: Unable to tidy the new edition: " + problem);
      return false;
    }
  }
  if (exists(places_.next + "/script.include")) {
    for (const HostFile& file : kHostFiles) {
      const std::string path = places_.next + "/" + file.name;
      if (exists(path)) continue;  // the skin's own
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      const size_t size = std::strlen(file.text);
      if (fd < 0 || ::write(fd, file.text, size) != static_cast<ssize_t>(size) ||
          ::close(fd) != 0) {
        write_line(env_.err, "Error: Unable to write output file: " + path + reason_text(errno));
        return false;
      }
    }
  }
  return true;
}

// The files of the new edition under `folder` ("" for all of it) into `entries`, their paths
// relative to the edition; a temporary file a program left (`.daverova-*`) goes.
bool Publisher::list_edition(const std::string& folder, std::vector<TreeEntry>& entries) {
  const std::string root = places_.next + (folder.empty() ? "" : "/" + folder);
  const std::string prefix = folder.empty() ? "" : folder + "/";
  // Listed again after such a file went: the folder that held it has a new time.
  for (bool removed = true; removed;) {
    removed = false;
    std::string problem;
    std::vector<TreeEntry> found;
    if (!list_tree(root, found, &problem)) {
      write_line(env_.err, "Error: Unable to read the new edition: " + problem);
      return false;
    }
    entries.clear();
    for (TreeEntry& entry : found) {
      const size_t slash = entry.path.rfind('/');
      const std::string leaf =
          slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
      if (leaf.rfind(".daverova-", 0) == 0 && entry.type == S_IFREG) {
        if (::unlink((root + "/" + entry.path).c_str()) != 0) {
          write_line(env_.err, "Error: Unable to tidy the new edition: " + root + "/" + entry.path +
                                   reason_text(errno));
          return false;
        }
        removed = true;
        continue;
      }
      entry.path.insert(0, prefix);
      entries.push_back(std::move(entry));
    }
  }
  return true;
}

// The search index, moved into the edition listed without it, joins the listing where a
// listing of the whole edition has it: the top folder's names first, sorted, then what each
// folder among them holds, in the order of their names.
bool Publisher::list_index() {
  std::vector<TreeEntry> inside;
  struct stat info {};
  if (::lstat((places_.next + "/search").c_str(), &info) != 0) {
    write_line(env_.err, "Error: Unable to read the new edition: " + places_.next + "/search" +
                             reason_text(errno));
    return false;
  }
  TreeEntry top;
  top.path = "search";
  top.type = info.st_mode & S_IFMT;
  top.size = static_cast<uint64_t>(info.st_size);
  top.atime = info.st_atim;
  top.mtime = info.st_mtim;
  if (top.type == S_IFDIR && !list_edition("search", inside)) return false;
  const auto is_top = [](const TreeEntry& entry) {
    return entry.path.find('/') == std::string::npos;
  };
  const auto after_top =
      std::find_if(edition_.begin(), edition_.end(),
                   [&](const TreeEntry& entry) { return !is_top(entry) || entry.path > top.path; });
  const size_t top_at = static_cast<size_t>(after_top - edition_.begin());
  edition_.insert(after_top, std::move(top));
  const auto held_after =
      std::find_if(edition_.begin() + static_cast<std::ptrdiff_t>(top_at) + 1, edition_.end(),
                   [&](const TreeEntry& entry) {
                     return !is_top(entry) && entry.path.substr(0, entry.path.find('/')) > "search";
                   });
  edition_.insert(held_after, std::make_move_iterator(inside.begin()),
                  std::make_move_iterator(inside.end()));
  return true;
}

// The new edition's file `fresh`, found to hold the bytes of the old edition's `live`
// (listed as `before`), gives way to a second link to `live`: it keeps its times, the new
// copy is dropped before it is ever written out, and removing the old edition afterwards
// frees no data (removing a flushed edition of 2,415 pages took 1.4 s, the links 0.3 s).
// Where no link can be made (another owner's file under protected_hardlinks, a link limit),
// the copy stays and gets the old file's times. 1 or 2 as kept, 0 with the message in
// `*problem`.
int keep_old_file(const std::string& live, const std::string& fresh, const TreeEntry& before,
                  std::string* problem) {
  if (::unlink(fresh.c_str()) != 0) {
    *problem = "Error: Unable to remove: " + fresh + reason_text(errno);
    return 0;
  }
  if (::link(live.c_str(), fresh.c_str()) == 0) return 1;
  // The copy again, from the old file.
  if (!copy_file(live, fresh, nullptr, problem)) {
    *problem = "Error: Unable to copy the last edition's file: " + *problem;
    return 0;
  }
  const struct timespec times[2] = {before.atime, before.mtime};
  if (::utimensat(AT_FDCWD, fresh.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    *problem = "Error: Unable to set the times of: " + fresh + reason_text(errno);
    return 0;
  }
  return 2;
}

// Once daverova is done, while the burst and the index still run: each view, skin file and
// host file in daverova's folder that holds the bytes of the old edition's file of the same
// name becomes that file (see keep_old_file). Nothing writes in that folder any more.
void Publisher::start_keeping_views() {
  if (first_edition_ || views_keeping_.joinable()) return;
  views_keeping_ = std::thread([this]() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    keep_unchanged_views();
  });
}

void Publisher::keep_unchanged_views() {
  std::vector<TreeEntry> entries;
  std::string problem;
  // Unread, the views are compared with the rest of the edition.
  if (!list_tree(places_.views, entries, &problem)) return;
  std::vector<const TreeEntry*> views;
  for (const TreeEntry& entry : entries) {
    const std::string top = entry.path.substr(0, entry.path.find('/'));
    if (entry.type != S_IFREG || top == "templates" || top == kBurstDataFile ||
        top == kProgramLock || top.rfind(".daverova-", 0) == 0 ||
        (top == entry.path && page_index(top) >= 0)) {
      continue;
    }
    views.push_back(&entry);
  }
  // Few threads: the burst and the index need the processors more.
  keep_unchanged(places_.views, views, std::min(threads_, 4U));
}

void Publisher::keep_unchanged(const std::string& root, const std::vector<const TreeEntry*>& files,
                               unsigned threads) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex hold;
  const auto work = [&]() {
    std::vector<std::string> kept;
    for (size_t i = next++; i < files.size() && !failed; i = next++) {
      const std::string fresh = root + "/" + files[i]->path;
      const std::string live = places_.site + "/" + files[i]->path;
      struct stat info {};
      if (::lstat(live.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
          static_cast<uint64_t>(info.st_size) != files[i]->size || !same_content(fresh, live)) {
        continue;
      }
      TreeEntry before;
      before.atime = info.st_atim;
      before.mtime = info.st_mtim;
      std::string failure;
      if (keep_old_file(live, fresh, before, &failure) != 0) {
        kept.push_back(files[i]->path);
        continue;
      }
      const std::lock_guard<std::mutex> lock(hold);
      if (!failed) keeping_problem_ = failure;
      failed = true;
    }
    const std::lock_guard<std::mutex> lock(hold);
    kept_views_.insert(kept_views_.end(), kept.begin(), kept.end());
  };
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
}

// Once the edition is put together, while the index reads its last pages: the files not
// compared yet (the pages, the hosts' files) are compared and kept the same way.
bool Publisher::keep_unchanged_edition() {
  if (first_edition_) return true;
  std::sort(kept_views_.begin(), kept_views_.end());
  std::vector<const TreeEntry*> files;
  for (const TreeEntry& entry : edition_) {
    if (entry.type == S_IFREG &&
        !std::binary_search(kept_views_.begin(), kept_views_.end(), entry.path)) {
      files.push_back(&entry);
    }
  }
  keep_unchanged(places_.next, files, threads_);
  if (keeping_problem_.empty()) return true;
  write_line(env_.err, keeping_problem_);
  return false;
}

bool Publisher::finish_keeping_views() {
  if (!views_keeping_.joinable()) return true;
  views_keeping_.join();
  if (keeping_problem_.empty()) return true;
  write_line(env_.err, keeping_problem_);
  return false;
}

// Each file of the new edition whose bytes are those of the old edition's file of the same
// name gets that file's times, so that a deploy tool that compares times sends only what
// changed.
bool Publisher::compare_with_old() {
  if (first_edition_) {
    for (const TreeEntry& entry : edition_) added_ += entry.type == S_IFREG ? 1 : 0;
    return true;
  }
  stage_ = "Comparing with the last edition";
  draw(stage_);
  std::vector<TreeEntry> old;
  std::string problem;
  if (!list_tree(places_.site, old, &problem)) {
    write_line(env_.err, "Error: Unable to read the last edition: " + problem);
    return false;
  }
  std::set<std::string> new_names;
  for (const TreeEntry& entry : edition_) new_names.insert(entry.path);
  std::vector<const TreeEntry*> old_files(edition_.size(), nullptr);
  {
    std::vector<const TreeEntry*> sorted;
    for (const TreeEntry& entry : old) {
      if (entry.type == S_IFREG && new_names.count(entry.path) == 0) ++removed_;
      sorted.push_back(&entry);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const TreeEntry* a, const TreeEntry* b) { return a->path < b->path; });
    for (size_t i = 0; i < edition_.size(); ++i) {
      const auto found = std::lower_bound(
          sorted.begin(), sorted.end(), edition_[i].path,
          [](const TreeEntry* a, const std::string& path) { return a->path < path; });
      if (found != sorted.end() && (*found)->path == edition_[i].path &&
          (*found)->type == edition_[i].type) {
        old_files[i] = *found;
      }
    }
  }
  // 0: differs; 1: the same, now the old edition's own file; 2: the same, a copy given the
  // old file's times.
  std::vector<char> same(edition_.size(), 0);
  std::sort(kept_views_.begin(), kept_views_.end());
  for (size_t i = 0; i < edition_.size(); ++i) {
    if (old_files[i] != nullptr &&
        std::binary_search(kept_views_.begin(), kept_views_.end(), edition_[i].path)) {
      same[i] = 1;
    }
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure;
  const auto work = [&]() {
    for (size_t i = next++; i < edition_.size() && !failed; i = next++) {
      const TreeEntry& entry = edition_[i];
      const TreeEntry* before = old_files[i];
      if (entry.type != S_IFREG || before == nullptr || before->size != entry.size ||
          same[i] != 0) {
        continue;
      }
      const std::string fresh = places_.next + "/" + entry.path;
      const std::string live = places_.site + "/" + entry.path;
      if (!same_content(fresh, live)) continue;
      std::string problem;
      same[i] = static_cast<char>(keep_old_file(live, fresh, *before, &problem));
      if (same[i] == 0) {
        const std::lock_guard<std::mutex> hold(failure);
        if (!failed) write_line(env_.err, problem);
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads_; ++i) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  if (failed) return false;
  for (size_t i = 0; i < edition_.size(); ++i) {
    const TreeEntry& entry = edition_[i];
    if (entry.type != S_IFREG) continue;
    if (same[i] != 0) {
      edition_[i].atime = old_files[i]->atime;
      edition_[i].mtime = old_files[i]->mtime;
      ++kept_;
    } else if (old_files[i] != nullptr) {
      ++changed_;
    } else {
      ++added_;
    }
  }
  // Then the folders from the deepest up, as a folder's time moves with what is made in it.
  for (size_t i = edition_.size(); i-- > 0;) {
    if (edition_[i].type == S_IFDIR && old_files[i] != nullptr) {
      const struct timespec times[2] = {old_files[i]->atime, old_files[i]->mtime};
      if (::utimensat(AT_FDCWD, (places_.next + "/" + edition_[i].path).c_str(), times,
                      AT_SYMLINK_NOFOLLOW) == 0) {
        edition_[i].atime = old_files[i]->atime;
        edition_[i].mtime = old_files[i]->mtime;
      }
    }
  }
  return true;
}

bool Publisher::switch_editions() {
  // From here on the run finishes: a stop signal is answered once the switch is done.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  std::string removed_from;
  if (first_edition_) {
    if (::rename(places_.next.c_str(), places_.site.c_str()) != 0) {
      const int error = errno;
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
      write_line(env_.err, "Error: Unable to put the new edition in place: " + places_.site +
                               reason_text(error));
      return false;
    }
  } else if (::renameat2(AT_FDCWD, places_.next.c_str(), AT_FDCWD, places_.site.c_str(),
                         RENAME_EXCHANGE) == 0) {
    removed_from = places_.next;
  } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    // A file system without the exchange: two renames, the old edition put aside first;
    // a run interrupted between them is finished by the next run, which puts it back.
    if (::rename(places_.site.c_str(), places_.old.c_str()) != 0 ||
        ::rename(places_.next.c_str(), places_.site.c_str()) != 0) {
      const int error = errno;
      if (!exists(places_.site)) ::rename(places_.old.c_str(), places_.site.c_str());
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
      write_line(env_.err, "Error: Unable to put the new edition in place: " + places_.site +
                               reason_text(error));
      return false;
    }
    removed_from = places_.old;
  } else {
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    write_line(env_.err, "Error: Unable to put the new edition in place: " + places_.site +
                             reason_text(error));
    return false;
  }
  made_next_ = false;
  std::string problem;
  if (!removed_from.empty() && !remove_tree(removed_from, &problem, threads_)) {
    write_line(env_.err, "Warning: Unable to remove the last edition: " + problem +
                             "; the next run removes it.");
  }
  write_stamp();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return true;
}

void Publisher::summary(bool unchanged) {
  clear_line();
  // The new edition is what SITE now holds; an unchanged site is read.
  std::vector<TreeEntry> entries;
  std::string problem;
  if (unchanged) list_tree(places_.site, entries, &problem);
  const std::vector<TreeEntry>& files_now = unchanged ? entries : edition_;
  uint64_t bytes = 0;
  std::set<std::string> names;
  size_t files = 0;
  for (const TreeEntry& entry : files_now) {
    if (entry.type != S_IFREG) continue;
    bytes += entry.size;
    names.insert(entry.path);
    ++files;
  }
  int64_t pages = 0;
  while (names.count(page_name(pages + 1) + ".pdf") != 0) ++pages;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char ratio[64];
  std::snprintf(
      ratio, sizeof ratio, "%.1f",
      book_size_ > 0 ? static_cast<double>(bytes) / static_cast<double>(book_size_) : 0.0);
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  std::string line = std::to_string(pages) + " pages, " + std::to_string(files) + " files, " +
                     megabytes(bytes) + ", " + ratio + " times the PDF (" + megabytes(book_size_) +
                     "); ";
  if (unchanged) {
    line += "nothing changed since the last edition";
  } else if (first_edition_) {
    line += "first edition";
  } else {
    line += "since the last edition " + std::to_string(changed_) + " changed, " +
            std::to_string(added_) + " added, " + std::to_string(removed_) + " removed, " +
            std::to_string(kept_) + " unchanged";
  }
  write_line(env_.out, line + "; " + time + ".");
  const std::string entry = names.count("index.html") != 0 ? "index.html" : "index.php";
  write_line(env_.out, "Site ready: " + places_.site + "/" + entry);
}

int Publisher::run() {
  threads_ = std::min(options_.jobs != 0 ? options_.jobs : usable_processors(), 64U);
  if (!find_tools() || !resolve_places() || !take_lock() || !clean_leftovers() || !check_site()) {
    return 1;
  }
  if (unchanged_since_last()) {
    summary(true);
    return finish_output(0, env_.out, env_.err);
  }
  install_stop_signals();
  if (!copy_book()) return fail("Error: The new edition was not made.");
  std::vector<std::string> burst_args;
  if (options_.has_base) burst_args.insert(burst_args.end(), {"--base", options_.base});
  if (options_.jobs != 0) {
    burst_args.insert(burst_args.end(), {"--jobs", std::to_string(options_.jobs)});
  }
  burst_args.insert(burst_args.end(), {"--", places_.next + "/" + book_name_, places_.next});
  // The burst's note on a book without a title: this program's way to give one, or none.
  const std::string hint =
      "daverova-site " + options_.book + " " + options_.site + " --title \"...\"";
  ::setenv(kTitleHintVariable, options_.has_title ? "" : hint.c_str(), 1);
  Running burst{{burst_, burst_args, places_.next}, nullptr};
  Running index{{index_, {"--wait"}, places_.search}, nullptr};
  if (options_.jobs != 0) {
    index.job.args.insert(index.job.args.end(), {"--jobs", std::to_string(options_.jobs)});
  }
  if (!start_job(burst)) return fail("");
  const bool searched = !index_.empty();
  if (searched && (!make_index_folder() || !start_job(index))) return fail("");
  if (!make_views_folder() || !copy_skin()) return fail("Error: The new edition was not made.");
  std::vector<std::string> daverova_args = {name_as_link(book_name_)};
  if (options_.has_title) daverova_args.insert(daverova_args.end(), {"-title", title_html_});
  views_ = Running{{daverova_, daverova_args, places_.views}, nullptr};
  if (!finish_stage(
          "[1/4] Bursting " + book_name_ + (searched ? " (and indexing its text)" : ""), {&burst},
          [&]() {
            if (searched) link_staged_pages();
            start_views_early();
            // A failure is told when the edition is put together.
            std::string problem;
            if (views_.child != nullptr && !stand_ins_removed_ && views_.child->poll_end() &&
                views_.child->succeeded()) {
              if (remove_stand_ins(&problem)) start_keeping_views();
            }
          },
          20)) {
    index.child = nullptr;  // it waits for pages that do not come
    return fail("");
  }
  if (stop_signal() != 0) return stopped();
  if (searched && !staged_links_hold()) {
    // The index may have read a page that was replaced since: it starts again.
    index.child = nullptr;
    linked_.clear();
    std::string problem;
    if (!remove_tree(places_.search, &problem)) {
      write_line(env_.err, "Error: Unable to remove: " + problem);
      return fail("Error: The new edition was not made.");
    }
    made_search_ = false;
    if (!make_index_folder() || !start_job(index)) return fail("");
  }
  if (searched && !link_pages()) return fail("Error: The new edition was not made.");
  if (!start_views_after_burst()) return fail("Error: The new edition was not made.");
  if (!finish_stage(
          std::string("[3/4] Writing the views") + (searched ? ", [4/4] indexing the text" : ""),
          {&views_}, nullptr, 100)) {
    return fail("");
  }
  if (stop_signal() != 0) return stopped();
  if (!finish_keeping_views()) return fail("Error: The new edition was not made.");
  // The edition is put together, and compared with the last one, while the index reads its
  // last pages.
  if (!merge_views() || !tidy_edition() || !list_edition("", edition_) ||
      !keep_unchanged_edition()) {
    return fail("Error: The new edition was not made.");
  }
  if (searched && !finish_stage("[4/4] Indexing the text", {&index}, nullptr, 100)) {
    return fail("");
  }
  if (stop_signal() != 0) return stopped();
  if ((searched && (!take_index() || !list_index())) || !compare_with_old()) {
    return fail("Error: The new edition was not made.");
  }
  if (stop_signal() != 0) return stopped();
  if (!switch_editions()) return fail("");
  summary(false);
  finish_search_removal();
  if (stop_signal() != 0) end_by_signal(stop_signal());
  return finish_output(0, env_.out, env_.err);
}

}  // namespace

int run_site(int argc, char** argv, SiteEnvironment& env) {
  // --help and --version, wherever they stand before a "--", as in the other programs.
  const int answered = answer_request(find_request(argc, argv, true), "daverova-site", print_usage,
                                      env.out, env.err);
  if (answered >= 0) return answered;
  Options options;
  if (!parse_options(argc, argv, options, env.err)) return 1;
  Publisher publisher(options, env);
  return publisher.run();
}

}  // namespace daverova

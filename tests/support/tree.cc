/*
 * Describes directory trees as lists of nodes, puts them on disk and compares what a program left
 * there with what was expected. A test lays out its nodes with LayOut, turns the expected ones
 * into a Tree with MakeTree, reads the folder back with ReadTree and hands both trees to SameTree.
 * Since both are maps keyed by relative path, the order of nodes or of directory reading does not
 * affect the comparison. Modes are applied on laying out but not compared.
 */
#include "support/tree.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <utility>

#include "support/files.h"

namespace daverova_test {
namespace fs = std::filesystem;

Node File(std::string path, std::string content, int mode) {
  return {std::move(path), std::move(content), Kind::kFile, mode};
}
// The content stays empty, as it does for a pipe, because SameTree compares contents whatever the
// kind.
Node Dir(std::string path) { return {std::move(path), "", Kind::kDir, -1}; }
Node Link(std::string path, std::string target) {
  return {std::move(path), std::move(target), Kind::kLink, -1};
}
Node Fifo(std::string path) { return {std::move(path), "", Kind::kFifo, -1}; }

Nodes operator+(Nodes a, const Nodes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Tree MakeTree(const Nodes& nodes) {
  Tree tree;
  for (const Node& node : nodes) {
    // For "a/b/c.txt" this adds "a/b", then "a", and stops at the empty parent. Paths must be
    // relative: the parent of "/" is "/" again, and the loop would not end.
    for (fs::path parent = fs::path(node.path).parent_path(); !parent.empty();
         parent = parent.parent_path()) {
      // emplace leaves an entry that is already there as it is, while the assignment below
      // replaces it.
      tree.emplace(parent.string(), Dir(parent.string()));
    }
    tree[node.path] = node;
  }
  return tree;
}

void LayOut(const fs::path& root, const Nodes& nodes) {
  for (const Node& node : nodes) {
    const fs::path path = root / node.path;
    // Takes a directory away with all it holds, so a directory node has to come before the nodes
    // inside it.
    fs::remove_all(path);
    fs::create_directories(path.parent_path());
    switch (node.kind) {
      case Kind::kFile:
        write_file(path, node.content);
        break;
      case Kind::kDir:
        fs::create_directories(path);
        break;
      case Kind::kLink:
        fs::create_symlink(node.content, path);
        break;
      case Kind::kFifo:
        // A failed ASSERT returns from the function at once, so the nodes after this one are not
        // laid out.
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << "cannot make the pipe " << node.path;
        break;
    }
    // Set after the content is written, so a file can be given a mode that forbids writing.
    if (node.mode >= 0) fs::permissions(path, static_cast<fs::perms>(node.mode));
  }
}

Tree ReadTree(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string path = it->path().lexically_relative(root).string();
    // Describes the link itself, so a link to a directory or to nothing is still recorded as a
    // link.
    const fs::file_status status = it->symlink_status();
    // The empty lock file that every run past the banner leaves is not one of its outputs;
    // the lock tests look at it themselves.
    if (path == ".daverova.lock" && fs::is_regular_file(status) && it->file_size() == 0) continue;
    if (fs::is_symlink(status)) {
      tree[path] = Link(path, fs::read_symlink(it->path()).string());
    } else if (fs::is_directory(status)) {
      tree[path] = Dir(path);
    } else if (fs::is_fifo(status)) {
      tree[path] = Fifo(path);
    } else {
      // Reached by whatever is not a link, directory or pipe. Pipes have to be sorted out before,
      // as opening one to read would block until a writer came.
      tree[path] = File(path, read_file(it->path()));
    }
  }
  return tree;
}

namespace {

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::kFile:
      return "file";
    case Kind::kDir:
      return "directory";
    case Kind::kLink:
      return "symbolic link";
    case Kind::kFifo:
      return "named pipe";
  }
  return "?";
}

}  // namespace

testing::AssertionResult SameTree(const Tree& expected, const Tree& actual) {
  constexpr int kMaxReported = 12;
  std::ostringstream report;
  int problems = 0;
  auto note = [&](const std::string& text) {
    // Counts every problem but writes only the first kMaxReported: 15 problems give 12 entries and
    // "... and 3 more".
    if (problems++ < kMaxReported) report << text << "\n";
  };
  for (const auto& [path, want] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      note("missing " + std::string(kind_name(want.kind)) + ": " + path);
    } else if (found->second.kind != want.kind) {
      note(path + ": expected a " + kind_name(want.kind) + ", found a " +
           kind_name(found->second.kind));
    } else if (found->second.content != want.content) {
      note(std::string(want.kind == Kind::kLink ? "link target of " : "content of ") + path +
           " differs (- expected, + actual):\n" + line_diff(want.content, found->second.content));
    }
  }
  // The first pass goes by the expected paths alone; this one finds the entries that only the
  // actual tree has.
  for (const auto& [path, have] : actual) {
    if (expected.count(path) == 0) {
      note("unexpected " + std::string(kind_name(have.kind)) + ": " + path +
           (have.kind == Kind::kFile ? " holding:\n" + line_diff("", have.content) : ""));
    }
  }
  if (problems == 0) return testing::AssertionSuccess();
  if (problems > kMaxReported) report << "... and " << problems - kMaxReported << " more\n";
  return testing::AssertionFailure() << "directory differs:\n" << report.str();
}

testing::AssertionResult SameText(const char* what, const std::string& expected,
                                  const std::string& actual) {
  if (expected == actual) return testing::AssertionSuccess();
  return testing::AssertionFailure() << what << " differs (- expected, + actual):\n"
                                     << line_diff(expected, actual);
}

}  // namespace daverova_test

#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace daverova_test {

/// What an entry of a directory tree is.
enum class Kind { kFile, kDir, kLink, kFifo };

/// One entry of a directory tree: a regular file with its bytes, a directory, a symbolic
/// link with its target, or a named pipe.
struct Node {
  std::string path;     ///< Relative to the tree's root.
  std::string content;  ///< The bytes of a file, the target of a link.
  Kind kind = Kind::kFile;
  int mode = -1;  ///< Permissions set after it is laid out; -1 keeps those it was made with.
};

Node File(std::string path, std::string content, int mode = -1);
Node Dir(std::string path);
Node Link(std::string path, std::string target);
Node Fifo(std::string path);

using Nodes = std::vector<Node>;

/// The nodes of `a`, then those of `b`.
Nodes operator+(Nodes a, const Nodes& b);

/// A tree by path; each node's parent directories are in it too.
using Tree = std::map<std::string, Node>;

/// The tree that `nodes` make in order, a later node replacing an earlier one of its path.
Tree MakeTree(const Nodes& nodes);

/// Makes `nodes` below `root`, in order; a later node replaces an earlier one of any kind.
void LayOut(const std::filesystem::path& root, const Nodes& nodes);

/// Reads the whole tree below `root` (links are not followed; permissions are not read),
/// less an empty lock file `.daverova.lock` at its top.
Tree ReadTree(const std::filesystem::path& root);

/// Success when both trees hold the same entries with the same kinds and contents;
/// otherwise a report of what differs, with line diffs of the files.
testing::AssertionResult SameTree(const Tree& expected, const Tree& actual);

/// Success when the texts are equal; otherwise a line diff, headed by `what`.
testing::AssertionResult SameText(const char* what, const std::string& expected,
                                  const std::string& actual);

}  // namespace daverova_test

// End-to-end tests of how a run writes its outputs: what an existing output keeps (owner,
// mode, ACL, extended attributes, hard links), when it is written in place, that an output
// whose content did not change is left untouched, that no signal leaves a temporary file
// behind, and the lock. Each runs the real binary in a fresh directory, as root or as the
// user nobody where permissions decide.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/plan.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/tree.h"

namespace daverova_test {
namespace {

namespace fs = std::filesystem;

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

struct stat StatOf(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info;
}

// Sets every file's modification time below `dir` far in the past.
void AgeFiles(const fs::path& dir) {
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    utimensat(AT_FDCWD, entry.path().c_str(), past, AT_SYMLINK_NOFOLLOW);
  }
}

// The names of the plan's outputs over `pages` pages.
std::vector<std::string> OutputNames(int pages) {
  std::vector<std::string> names;
  for (const Step& step : Plan(pages)) names.push_back(OutputName(step));
  return names;
}

// The bundled example with the default skin as its templates.
void LayOutExample(const fs::path& dir) {
  const fs::path source = DAVEROVA_SOURCE_DIR;
  for (const auto& entry : fs::directory_iterator(source / "examples")) {
    const std::string name = entry.path().filename().string();
    if (name == "doc_data.txt" || entry.path().extension() == ".pdf") {
      fs::copy_file(entry.path(), dir / name);
    }
  }
  fs::copy(DAVEROVA_DEFAULT_SKIN_DIR, dir / "templates", fs::copy_options::recursive);
}

// ---------------------------------------------------------------------------------------
// An output whose content did not change is left untouched.

// Builds the bundled example in `dir` and ages its files; the stamps of its outputs.
std::map<std::string, Stamp> BuildTheExample(const fs::path& dir) {
  LayOutExample(dir);
  EXPECT_EQ(run_daverova(dir, {"tide-pools.pdf"}).status, 0);
  AgeFiles(dir);
  std::map<std::string, Stamp> stamps;
  for (const std::string& name : OutputNames(10)) stamps[name] = file_stamp(dir / name);
  return stamps;
}

TEST(Unchanged, AReRunOfTheExampleLeavesEveryOutputAsItWas) {
  const TempDir dir;
  const std::map<std::string, Stamp> before = BuildTheExample(dir.path());
  const Tree tree = ReadTree(dir.path());

  const Outcome again = run_daverova(dir.path(), {"tide-pools.pdf"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "");
  EXPECT_TRUE(SameTree(tree, ReadTree(dir.path())));
  for (const auto& [name, stamp] : before) {
    EXPECT_TRUE(file_stamp(dir.path() / name) == stamp) << name << " was written again";
  }
}

// Each change rewrites exactly the outputs whose content it changes.
TEST(Unchanged, AChangeRewritesExactlyTheOutputsItChanges) {
  struct Change {
    const char* what;
    std::vector<std::string> args;
    const char* template_name;  // changed before the re-run, when set
    // Whether the output `name` with content `text` must have been written.
    bool (*written)(const std::string& name, const std::string& text);
  } changes[] = {
      {"one page template",
       {"tide-pools.pdf"},
       "page.toc.side.html",
       [](const std::string& name, const std::string&) {
         return name.size() > 14 && name.compare(name.size() - 14, 14, ".toc.side.html") == 0;
       }},
      {"one index template",
       {"tide-pools.pdf"},
       "toc.logo.html",
       [](const std::string& name, const std::string&) { return name == "toc.logo.html"; }},
      {"the title",
       {"tide-pools.pdf", "-title", "Zqx Renamed"},
       nullptr,
       [](const std::string&, const std::string& text) {
         return text.find("Zqx Renamed") != std::string::npos;
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const TempDir dir;
    const std::map<std::string, Stamp> before = BuildTheExample(dir.path());
    if (change.template_name != nullptr) {
      const fs::path path = dir.path() / "templates" / change.template_name;
      write_file(path, read_file(path) + "<!-- changed -->\n");
    }
    const Outcome again = run_daverova(dir.path(), change.args);
    EXPECT_EQ(again.status, 0);
    int written = 0;
    for (const auto& [name, stamp] : before) {
      const bool expected = change.written(name, read_file(dir.path() / name));
      EXPECT_EQ(!(file_stamp(dir.path() / name) == stamp), expected) << name;
      written += expected;
    }
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(before.size())) << "some outputs do not change";
  }
}

// ---------------------------------------------------------------------------------------
// What an existing output keeps when it is written anew.

// A one-page site whose outputs hold the title, so that each run with another title
// changes every output.
Nodes TitledSite() {
  Nodes site = Site(1);
  for (Node& node : site) {
    if (node.path.compare(0, 10, "templates/") == 0) node.content += "%%TITLE1%%\n";
  }
  return site;
}

// Runs daverova with the title `title`; fails the test unless the run succeeds quietly.
void RunTitled(const fs::path& dir, const std::string& title, bool unprivileged = false) {
  RunOptions options;
  options.unprivileged = unprivileged;
  const Outcome run = run_daverova(dir, {"-title", title}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST(Kept, WhatTheUserSetOnAnOutputOutlivesARun) {
  if (!have_tool("setfacl") || !have_tool("getfacl") || !have_tool("setfattr") ||
      !have_tool("getfattr")) {
    GTEST_SKIP() << "acl or attr is not installed (scripts/install-deps --test installs them)";
  }
  const std::string kOutput = "pg_0001.html";
  struct Case {
    const char* what;
    std::string prepare;  // shell commands run in the folder after the first run
    std::string show;     // shell commands whose output must be the same after the re-run
    bool in_place;        // the output keeps its inode
  } cases[] = {
      {"mode", "chmod 0604 " + kOutput, "stat -c %a " + kOutput, false},
      {"ACL", "chmod 0600 " + kOutput + " && setfacl -m u:nobody:r,g:nogroup:rw " + kOutput,
       "getfacl -c " + kOutput + " && stat -c %a " + kOutput, false},
      {"ACL inherited from the folder, dropped from the file",
       "setfacl -d -m u:nobody:rw . && setfacl -b " + kOutput, "getfacl -c " + kOutput, false},
      {"extended attributes",
       "setfattr -n user.origin -v scanner " + kOutput + " && setfattr -n user.empty " + kOutput,
       "getfattr -d " + kOutput, false},
      {"owner and group on a root run", "chown nobody:nogroup " + kOutput,
       "stat -c %U:%G:%a " + kOutput, false},
      {"set-group-ID bit and a group", "chown :nogroup " + kOutput + " && chmod 2640 " + kOutput,
       "stat -c %U:%G:%a " + kOutput, false},
      {"a hard link elsewhere", "ln " + kOutput + " ../other-link.html", "stat -c %h:%a " + kOutput,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir base;
    const fs::path dir = base.path() / "site";
    fs::create_directory(dir);
    LayOut(dir, TitledSite());
    RunTitled(dir, "First");
    int status = 0;
    shell("cd " + Quote(dir) + " && " + c.prepare, &status);
    ASSERT_EQ(status, 0) << c.prepare;
    const std::string shown = shell("cd " + Quote(dir) + " && " + c.show);
    const Stamp before = file_stamp(dir / kOutput);

    RunTitled(dir, "Second");
    EXPECT_NE(read_file(dir / kOutput).find("Second"), std::string::npos) << "written anew";
    EXPECT_EQ(shell("cd " + Quote(dir) + " && " + c.show), shown);
    EXPECT_EQ(file_stamp(dir / kOutput).inode == before.inode, c.in_place)
        << (c.in_place ? "written in place" : "replaced by rename");
    if (fs::exists(base.path() / "other-link.html")) {
      EXPECT_EQ(read_file(base.path() / "other-link.html"), read_file(dir / kOutput))
          << "the other link shows the new content";
    }
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
  }
}

// Folders where a rename cannot be done, while the outputs may be written: the run writes
// them in place, as the user nobody.
TEST(Kept, AnOutputIsWrittenInPlaceWhereItCannotBeReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as the user nobody";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Case {
    const char* what;
    unsigned folder_mode;
    bool folder_is_nobodys;
    bool outputs_are_nobodys;  // otherwise root's, mode 0666
  } cases[] = {
      {"a folder the user may not write", 0755, false, true},
      {"a sticky folder, outputs of another user", 01777, false, false},
      {"the user's own folder, outputs of another user", 0755, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir base;
    fs::permissions(base.path(), fs::perms::all);
    const fs::path dir = base.path() / "site";
    fs::create_directory(dir);
    LayOut(dir, TitledSite());
    RunTitled(dir, "First");
    std::map<std::string, Stamp> before;
    for (const std::string& name : OutputNames(1)) {
      const fs::path path = dir / name;
      if (c.outputs_are_nobodys) {
        ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      } else {
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
      }
      before[name] = file_stamp(path);
    }
    // The lock file too must be open to nobody; a folder nobody cannot write gets no new one.
    ASSERT_EQ(chmod((dir / ".daverova.lock").c_str(), 0666), 0);
    if (c.folder_is_nobodys) {
      ASSERT_EQ(chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(chmod(dir.c_str(), c.folder_mode), 0);

    RunTitled(dir, "Second", true);
    for (const auto& [name, stamp] : before) {
      const struct stat info = StatOf(dir / name);
      EXPECT_EQ(info.st_ino, stamp.inode) << name << " written in place";
      EXPECT_EQ(info.st_uid, c.outputs_are_nobodys ? nobody->pw_uid : 0u) << name;
      EXPECT_NE(read_file(dir / name).find("Second"), std::string::npos) << name;
    }
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
  }
}

// A file system without a free inode: no temporary file can be made, the outputs are
// written in place. Needs a small file system of its own (tmpfs), so root.
TEST(Kept, AnOutputIsWrittenInPlaceOnAFileSystemWithoutAFreeInode) {
  const TempDir base;
  const fs::path dir = base.path() / "full";
  fs::create_directory(dir);
  int status = 0;
  shell("mount -t tmpfs -o size=4m,nr_inodes=64 tmpfs " + Quote(dir) + " 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
  LayOut(dir, TitledSite());
  RunTitled(dir, "First");
  std::map<std::string, Stamp> before;
  for (const std::string& name : OutputNames(1)) before[name] = file_stamp(dir / name);
  // Every inode left goes to filler files.
  for (int i = 0; i < 100; ++i) {
    const std::string filler = (dir / ("filler-" + std::to_string(i))).string();
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) break;
    close(fd);
  }
  const int probe = open((dir / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  EXPECT_LT(probe, 0) << "no inode is left";
  EXPECT_EQ(errno, ENOSPC);

  RunTitled(dir, "Second");
  for (const auto& [name, stamp] : before) {
    EXPECT_EQ(file_stamp(dir / name).inode, stamp.inode) << name;
    EXPECT_NE(read_file(dir / name).find("Second"), std::string::npos) << name;
  }
  shell("umount " + Quote(dir));
}

// ---------------------------------------------------------------------------------------
// Signals leave nothing behind.

// A site whose first page output is large enough to catch the run in the middle of it.
Nodes SlowSite() {
  std::string data;
  for (int i = 0; i < 3000; ++i) {
    data += "BookmarkBegin\nBookmarkTitle: Part " + std::to_string(i) +
            "\nBookmarkLevel: 1\nBookmarkPageNumber: 1\n";
  }
  std::string tmpl;
  for (int i = 0; i < 150; ++i) tmpl += "%%TOCINDEX%%\n";
  return Site(2, {}, {}, data) + Nodes{File("templates/page.toc.html", tmpl)};
}

// Runs daverova in `dir` and sends `signal` as soon as the run has a temporary file there.
Outcome RunSignalledInTheMiddle(const fs::path& dir, int signal, RunOptions options = {}) {
  options.signal = signal;
  options.signal_when = [&dir] { return !temporaries(dir).empty(); };
  return run_daverova(dir, {}, options);
}

TEST(Signals, EveryFatalSignalRemovesTheTemporaryFile) {
  const Nodes layout = SlowSite() + Nodes{File("pg_0001.toc.html", "the previous page\n")};
  // On a loaded machine the signal can land after the first output was renamed into place:
  // that output then holds the whole new content, never a torn one.
  const TempDir complete;
  LayOut(complete.path(), layout);
  ASSERT_EQ(run_daverova(complete.path(), {}).status, 0);
  const std::string whole = read_file(complete.path() / "pg_0001.toc.html");
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT,  SIGABRT,   SIGUSR1, SIGUSR2,
                         SIGPIPE, SIGALRM, SIGTERM,  SIGVTALRM, SIGXCPU, SIGPROF,
                         SIGIO,   SIGSYS,  SIGRTMIN, SIGRTMAX};
  for (const int signal : signals) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    const TempDir dir;
    LayOut(dir.path(), layout);
    const Outcome run = RunSignalledInTheMiddle(dir.path(), signal);
    ASSERT_TRUE(run.sent) << "the run ended too soon";
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
    const std::string now = read_file(dir.path() / "pg_0001.toc.html");
    EXPECT_TRUE(now == "the previous page\n" || now == whole) << "a torn output";
  }
}

// A signal ignored when the run starts (nohup, a shell's background job) stays ignored.
TEST(Signals, ASignalIgnoredAtStartStaysIgnored) {
  const TempDir dir;
  LayOut(dir.path(), SlowSite());
  RunOptions options;
  options.ignored = {SIGHUP, SIGUSR1};
  Process run(dir.path(), daverova_command(), options);
  ASSERT_TRUE(run.wait_until([&] { return !temporaries(dir.path()).empty(); }))
      << "the run ended too soon";
  run.signal(SIGHUP);
  run.signal(SIGUSR1);
  const Outcome outcome = run.wait();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
}

// Under a file-size limit the over-size write fails as on a full disk: a message with the
// reason, exit status 1, the old output kept, no temporary file.
TEST(Signals, AWritePastTheFileSizeLimitIsAWriteFailure) {
  const TempDir dir;
  LayOut(dir.path(), SlowSite() + Nodes{File("pg_0001.toc.html", "the previous page\n")});
  RunOptions options;
  options.limits.file_size = 1 << 20;
  const Outcome run = run_daverova(dir.path(), {}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Unable to write output file: pg_0001.toc.html (File too large)\n");
  EXPECT_EQ(read_file(dir.path() / "pg_0001.toc.html"), "the previous page\n");
  EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
}

// The only child of process `parent`; -1 when none shows within a few seconds.
pid_t OnlyChild(pid_t parent) {
  const std::string children =
      "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  for (int attempt = 0; attempt < 20000; ++attempt) {
    const std::string text = read_file(children);
    if (text != "<unreadable>" && !text.empty()) return std::stoi(text);
    usleep(100);
  }
  return -1;
}

// As process 1 of a namespace the kernel drops a signal that is left to its default action,
// so raising it again does not end the run; the run still ends with 128 plus its number.
TEST(Signals, AsProcessOneAFatalSignalStillEndsTheRun) {
  if (!have_tool("unshare")) GTEST_SKIP() << "unshare is not installed";
  int status = 0;
  shell("unshare --pid --fork --mount-proc true 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "new PID namespaces are not permitted here";
  for (const int signal : {SIGTERM, SIGINT, SIGUSR1}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    const TempDir dir;
    LayOut(dir.path(), SlowSite());
    std::vector<std::string> argv{"unshare", "--pid", "--fork", "--mount-proc"};
    argv.push_back(daverova_command().front());
    Process run(dir.path(), argv);
    const pid_t program = OnlyChild(run.program_pid());
    ASSERT_GT(program, 0) << "the program was not found";
    ASSERT_TRUE(run.wait_until([&] { return !temporaries(dir.path()).empty(); }))
        << "the run ended too soon";
    kill(program, signal);
    const Outcome outcome = run.wait();
    EXPECT_EQ(outcome.status, 128 + signal);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(outcome.err, "");
  }
}

// A temporary file of a run that could not remove it (SIGKILL) goes at the next run.
TEST(Signals, TheNextRunRemovesWhatAKilledRunLeft) {
  const TempDir dir;
  LayOut(dir.path(), SlowSite());
  const Outcome run = RunSignalledInTheMiddle(dir.path(), SIGKILL);
  ASSERT_TRUE(run.sent) << "the run ended too soon";
  EXPECT_EQ(run.status, 128 + SIGKILL);
  EXPECT_EQ(temporaries(dir.path()).size(), 1u) << "SIGKILL cannot be caught";
  EXPECT_EQ(run_daverova(dir.path(), {}).status, 0);
  EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------
// The lock.

TEST(Lock, AFolderWithoutReadPermissionIsLocked) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as the user nobody";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const TempDir base;
  fs::permissions(base.path(), fs::perms::all);
  const fs::path dir = base.path() / "site";
  fs::create_directory(dir);
  LayOut(dir, Site(1));
  shell("chown -R nobody " + Quote(dir));
  ASSERT_EQ(chmod(dir.c_str(), 0303), 0);
  RunOptions as_nobody;
  as_nobody.unprivileged = true;
  const Outcome run = run_daverova(dir, {}, as_nobody);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "") << "locked, without a warning";
  EXPECT_EQ(StatOf(dir / ".daverova.lock").st_uid, nobody->pw_uid);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
}

// A user's own `flock DIR daverova`, the usual way to queue jobs on a folder, holds the
// folder's lock: the run does not take it for another run's.
TEST(Lock, ARunUnderTheUsersFlockOfTheFolderGoesAhead) {
  if (!have_tool("flock")) GTEST_SKIP() << "flock is not installed";
  const TempDir dir;
  LayOut(dir.path(), Site(1));
  int status = 0;
  const std::string out =
      shell("cd " + Quote(dir.path()) + " && flock -n . " + daverova_command().front() + " 2>&1",
            &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, Ok(1));
  // And a run that holds the lock file stops a second one.
  shell("cd " + Quote(dir.path()) + " && flock -n .daverova.lock " + daverova_command().front() +
            " >/dev/null 2>&1",
        &status);
  EXPECT_EQ(status, 1);
}

// Where no lock can be taken the run says why and what that risks, and goes on.
TEST(Lock, ARunThatCannotLockSaysWhyAndGoesOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as the user nobody";
  const TempDir base;
  fs::permissions(base.path(), fs::perms::all);
  const fs::path dir = base.path() / "site";
  fs::create_directory(dir);
  LayOut(dir, Site(1));
  // A folder nobody may not write and no lock file in it: the outputs are nobody's to write.
  RunOptions as_nobody;
  as_nobody.unprivileged = true;
  ASSERT_EQ(run_daverova(dir, {}).status, 0);
  fs::remove(dir / ".daverova.lock");
  shell("chown nobody " + Quote(dir) + "/*.html " + Quote(dir) + "/script.include");
  const Outcome run = run_daverova(dir, {}, as_nobody);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "Warning: Unable to lock this directory, so another run could write in it at the same "
            "time: .daverova.lock (Permission denied)\n");
  EXPECT_FALSE(fs::exists(dir / ".daverova.lock"));
}

// Help and version open no file, the lock file included.
TEST(Lock, HelpAndVersionMakeNoLockFile) {
  for (const char* option : {"--help", "--version"}) {
    const TempDir dir;
    LayOut(dir.path(), Site(1));
    EXPECT_EQ(run_daverova(dir.path(), {option}).status, 0);
    EXPECT_FALSE(fs::exists(dir.path() / ".daverova.lock")) << option;
  }
}

}  // namespace
}  // namespace daverova_test

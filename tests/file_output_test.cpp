// The file replacement on its own: what becomes of the destination, its permissions, its
// links and the folder around it, on success, on every failure, and when a signal ends the
// process on the way.
#include "platform/file_output.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "test_support.h"

namespace logoconv {
namespace {

using platform::FileOutputFaults;
using platform::FileReplacement;
using platform::FileWriteResult;
using testing_support::Entries;
using testing_support::Mode;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;
using Bytes = std::vector<uint8_t>;

constexpr char kOld[] = "old destination content\n";

// 512 bytes, as long as the smallest logo file, none of them zero.
Bytes NewBytes() {
  Bytes bytes(512);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

std::error_code Errno(int e) {
  return e == 0 ? std::error_code() : std::error_code(e, std::generic_category());
}

struct Outcome {
  FileWriteResult result = FileWriteResult::kCannotWrite;
  std::error_code error;
};

// Replaces the file at path with bytes as the logo writer does: the size known, one write.
Outcome Replace(const std::string& path, const Bytes& bytes) {
  FileReplacement file;
  FileWriteResult result = file.Begin(path, bytes.size());
  if (result == FileWriteResult::kWritten) {
    file.Write(bytes.data(), bytes.size());
    result = file.Commit();
  }
  return {result, file.Error()};
}

// Faults for the span of one test step.
class FaultsSet {
 public:
  explicit FaultsSet(const FileOutputFaults& faults) {
    platform::SetFileOutputFaultsForTesting(faults);
  }
  ~FaultsSet() { platform::SetFileOutputFaultsForTesting({}); }
  FaultsSet(const FaultsSet&) = delete;
  FaultsSet& operator=(const FaultsSet&) = delete;
};

struct DestinationCase {
  const char* name;
  const char* dst;  // inside the case's folder
  std::function<void(const TempDir&)> setup;
  FileOutputFaults faults;
  FileWriteResult result;
  int error;            // errno of Error(), 0 for none
  const char* content;  // "new": the new bytes; else the exact old text; null: no file
  int mode;             // permission bits afterwards, -1 to skip
  std::set<std::string> entries;
};

TEST(FileOutputTest, DestinationOutcomes) {
  const mode_t savedMask = umask(022);
  const auto oldFile = [](mode_t mode) {
    return [mode](const TempDir& d) {
      ASSERT_TRUE(WriteFile(d / "out.bin", kOld));
      ASSERT_EQ(chmod((d / "out.bin").c_str(), mode), 0);
    };
  };
  const auto longerOldFile = [](const TempDir& d) {
    ASSERT_TRUE(WriteFile(d / "out.bin", std::string(3000, 'x')));
  };
  const auto none = [](const TempDir&) {};
  const FileOutputFaults ok{};
  const FileOutputFaults failWrite{.noFileBeside = false, .failWrite = true};
  const FileOutputFaults inPlace{.noFileBeside = true, .failWrite = false};
  const FileOutputFaults inPlaceFail{.noFileBeside = true, .failWrite = true};
  const FileOutputFaults renameRefused{.failRename = true};
  constexpr auto kWritten = FileWriteResult::kWritten;
  constexpr auto kCannotOpen = FileWriteResult::kCannotOpen;
  constexpr auto kCannotWrite = FileWriteResult::kCannotWrite;
  const std::set<std::string> justOut = {"out.bin"};
  const DestinationCase cases[] = {
      // The new file takes 0666 less the umask, or the old permissions with owner write.
      {"new file", "out.bin", none, ok, kWritten, 0, "new", 0644, justOut},
      {"longer old file", "out.bin", longerOldFile, ok, kWritten, 0, "new", 0644, justOut},
      {"shorter old file", "out.bin", oldFile(0644), ok, kWritten, 0, "new", 0644, justOut},
      {"read-only", "out.bin", oldFile(0444), ok, kWritten, 0, "new", 0644, justOut},
      {"owner only", "out.bin", oldFile(0400), ok, kWritten, 0, "new", 0600, justOut},
      {"other bits kept", "out.bin", oldFile(0751), ok, kWritten, 0, "new", 0751, justOut},
      // A folder is left as it is, permissions included.
      {"a folder", "out.bin",
       [](const TempDir& d) { ASSERT_EQ(mkdir((d / "out.bin").c_str(), 0555), 0); }, ok,
       kCannotOpen, EISDIR, nullptr, 0555, justOut},
      {"folder missing", "no/out.bin", none, ok, kCannotOpen, ENOENT, nullptr, -1, {}},
      // Writing fails: the old file is kept whole, permissions included, and nothing else is
      // left.
      {"write fails", "out.bin", oldFile(0444), failWrite, kCannotWrite, ENOSPC, kOld, 0444,
       justOut},
      {"write fails, no old file",
       "out.bin",
       none,
       failWrite,
       kCannotWrite,
       ENOSPC,
       nullptr,
       -1,
       {}},
      // No file can be made beside it: written in place, as a plain open would.
      {"in place", "out.bin", oldFile(0644), inPlace, kWritten, 0, "new", 0644, justOut},
      {"in place, new file", "out.bin", none, inPlace, kWritten, 0, "new", 0644, justOut},
      // Written in place, the old file is never cut first: a failure before the first byte
      // leaves it whole.
      {"in place, write fails", "out.bin", oldFile(0644), inPlaceFail, kCannotWrite, ENOSPC, kOld,
       0644, justOut},
      {"in place, write fails, no old file",
       "out.bin",
       none,
       inPlaceFail,
       kCannotWrite,
       ENOSPC,
       nullptr,
       -1,
       {}},
      // The folder refuses the rename: the new file is copied over the old one in place.
      {"rename refused", "out.bin", oldFile(0644), renameRefused, kWritten, 0, "new", 0644,
       justOut},
      {"rename refused, longer old file", "out.bin", longerOldFile, renameRefused, kWritten, 0,
       "new", 0644, justOut},
  };
  for (const DestinationCase& c : cases) {
    TempDir dir;
    c.setup(dir);
    const std::string dst = dir / c.dst;
    Outcome outcome;
    {
      FaultsSet faults(c.faults);
      outcome = Replace(dst, NewBytes());
    }
    EXPECT_EQ(outcome.result, c.result) << c.name;
    EXPECT_EQ(outcome.error, Errno(c.error)) << c.name << ": " << outcome.error.message();
    if (c.content == nullptr) {
      struct stat st;
      EXPECT_TRUE(stat(dst.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) << c.name;
    } else if (std::string(c.content) == "new") {
      EXPECT_EQ(ReadFile(dst), NewBytes()) << c.name;
    } else {
      EXPECT_EQ(ReadText(dst), c.content) << c.name;
    }
    if (c.mode >= 0) {
      EXPECT_EQ(Mode(dst), c.mode) << c.name;
    }
    EXPECT_EQ(Entries(dir.path()), c.entries) << c.name;
  }
  umask(savedMask);
}

// The whole file in one call gives the same results as the steps one by one.
TEST(FileOutputTest, WholeFileInOneCall) {
  const struct {
    const char* name;
    const char* dst;
    FileOutputFaults faults;
    FileWriteResult want;
  } cases[] = {
      {"written", "out.bin", {}, FileWriteResult::kWritten},
      {"folder missing", "no/out.bin", {}, FileWriteResult::kCannotOpen},
      {"write fails", "out.bin", {.failWrite = true}, FileWriteResult::kCannotWrite},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Bytes bytes = NewBytes();
    FaultsSet faults(c.faults);
    EXPECT_EQ(platform::WriteWholeFile(dir / c.dst, bytes.data(), bytes.size()), c.want) << c.name;
    EXPECT_EQ(Entries(dir.path()), c.want == FileWriteResult::kWritten
                                       ? std::set<std::string>{"out.bin"}
                                       : std::set<std::string>{})
        << c.name;
  }
}

// Bytes given piece by piece with no size known beforehand, as logoinspect writes a PNG
// file; a longer old file, also one written in place, ends where the new bytes end.
TEST(FileOutputTest, PiecesWithoutAKnownSize) {
  const Bytes bytes = NewBytes();
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "beside");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "out.bin", std::string(3000, 'x')));
    FaultsSet faults({.noFileBeside = inPlace});
    FileReplacement file;
    ASSERT_EQ(file.Begin(dir / "out.bin", std::nullopt), FileWriteResult::kWritten);
    EXPECT_TRUE(file.Write(bytes.data(), 100));
    EXPECT_TRUE(file.Write(bytes.data() + 100, 0));
    EXPECT_TRUE(file.Write(bytes.data() + 100, bytes.size() - 100));
    EXPECT_EQ(file.Commit(), FileWriteResult::kWritten);
    EXPECT_EQ(file.Error(), std::error_code());
    EXPECT_EQ(ReadFile(dir / "out.bin"), bytes);
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"out.bin"}));
    // Committed, the object holds nothing: a second commit has nothing to put in place.
    EXPECT_EQ(file.Commit(), FileWriteResult::kCannotWrite);
    EXPECT_FALSE(file.Write(bytes.data(), 1));
  }
}

// Given up, by Abandon or by the object's end, before or after some bytes are written: the
// old file stays whole and the new file beside it is gone; a target that did not exist is
// not left behind.
TEST(FileOutputTest, AbandonedReplacementLeavesNoTrace) {
  const Bytes bytes = NewBytes();
  const struct {
    const char* name;
    bool oldFile;
    bool inPlace;
    size_t written;  // bytes written before giving up
    bool byDestructor;
  } cases[] = {
      {"beside, nothing written", true, false, 0, false},
      {"beside, some bytes written", true, false, 100, false},
      {"beside, by the destructor", true, false, 100, true},
      {"beside, no old file", false, false, 100, false},
      {"in place, nothing written", true, true, 0, false},
      {"in place, by the destructor", true, true, 0, true},
      {"in place, no old file", false, true, 100, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.oldFile) {
      ASSERT_TRUE(WriteFile(dir / "out.bin", kOld)) << c.name;
    }
    FaultsSet faults({.noFileBeside = c.inPlace});
    {
      FileReplacement file;
      ASSERT_EQ(file.Begin(dir / "out.bin", bytes.size()), FileWriteResult::kWritten) << c.name;
      EXPECT_TRUE(file.Write(bytes.data(), c.written)) << c.name;
      if (!c.byDestructor) {
        file.Abandon();
        EXPECT_EQ(file.Commit(), FileWriteResult::kCannotWrite) << c.name;
      }
    }
    if (c.oldFile) {
      EXPECT_EQ(ReadText(dir / "out.bin"), kOld) << c.name;
      EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"out.bin"})) << c.name;
    } else {
      EXPECT_TRUE(Entries(dir.path()).empty()) << c.name;
    }
  }
}

// Once a write has failed, later ones do nothing and the commit fails with the first error.
TEST(FileOutputTest, FailedWriteStaysFailed) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "out.bin", kOld));
  const Bytes bytes = NewBytes();
  FileReplacement file;
  ASSERT_EQ(file.Begin(dir / "out.bin", std::nullopt), FileWriteResult::kWritten);
  {
    FaultsSet faults({.failWrite = true});
    EXPECT_FALSE(file.Write(bytes.data(), bytes.size()));
  }
  EXPECT_FALSE(file.Write(bytes.data(), bytes.size()));
  EXPECT_EQ(file.Commit(), FileWriteResult::kCannotWrite);
  EXPECT_EQ(file.Error(), Errno(ENOSPC));
  EXPECT_EQ(ReadText(dir / "out.bin"), kOld);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"out.bin"}));
}

TEST(FileOutputTest, NewFileTakesTheUmask) {
  TempDir dir;
  const mode_t savedMask = umask(027);
  const Outcome outcome = Replace(dir / "out.bin", NewBytes());
  umask(savedMask);
  EXPECT_EQ(outcome.result, FileWriteResult::kWritten);
  EXPECT_EQ(Mode(dir / "out.bin"), 0640);
}

TEST(FileOutputTest, LinksAreFollowedAndKept) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(dir / "real/target.bin", kOld));
  ASSERT_EQ(symlink("real/target.bin", (dir / "link.bin").c_str()), 0);
  ASSERT_EQ(symlink("real/absent.bin", (dir / "dangling.bin").c_str()), 0);
  ASSERT_EQ(link((dir / "real/target.bin").c_str(), (dir / "hard.bin").c_str()), 0);
  for (const char* name : {"link.bin", "dangling.bin"}) {
    EXPECT_EQ(Replace(dir / name, NewBytes()).result, FileWriteResult::kWritten) << name;
    struct stat st;
    ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
  }
  EXPECT_EQ(ReadFile(dir / "real/target.bin"), NewBytes());
  EXPECT_EQ(ReadFile(dir / "real/absent.bin"), NewBytes());
  // The target had a second name: both still name one file with the new content.
  EXPECT_EQ(ReadFile(dir / "hard.bin"), NewBytes());
  EXPECT_EQ(Entries(dir / "real"), (std::set<std::string>{"absent.bin", "target.bin"}));
}

// A loop of symbolic links names no file: it cannot be opened, and neither link is
// replaced by a file.
TEST(FileOutputTest, SymbolicLinkLoopIsNotOpened) {
  TempDir dir;
  ASSERT_EQ(symlink("b.bin", (dir / "a.bin").c_str()), 0);
  ASSERT_EQ(symlink("a.bin", (dir / "b.bin").c_str()), 0);
  ASSERT_EQ(symlink("self.bin", (dir / "self.bin").c_str()), 0);
  for (const char* name : {"a.bin", "b.bin", "self.bin"}) {
    const Outcome outcome = Replace(dir / name, NewBytes());
    EXPECT_EQ(outcome.result, FileWriteResult::kCannotOpen) << name;
    EXPECT_EQ(outcome.error, Errno(ELOOP)) << name;
  }
  for (const auto& [name, target] : {std::pair{"a.bin", "b.bin"}, std::pair{"b.bin", "a.bin"},
                                     std::pair{"self.bin", "self.bin"}}) {
    char buffer[64] = {};
    ASSERT_EQ(readlink((dir / name).c_str(), buffer, sizeof buffer - 1),
              static_cast<ssize_t>(std::strlen(target)))
        << name;
    EXPECT_STREQ(buffer, target) << name;
  }
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"a.bin", "b.bin", "self.bin"}));
}

// Runs body in a child process and returns its wait status.
int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A file-size limit stands in for a disk that is full after 100 bytes: the 512 bytes cannot
// be written (EFBIG, the process is not ended by SIGXFSZ), and the old file is kept whole,
// also when it is written in place because it has a second name.
TEST(FileOutputTest, FullDiskKeepsTheOldFile) {
  for (bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "hard-linked" : "plain");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "out.bin", kOld));
    if (hardLinked) {
      ASSERT_EQ(link((dir / "out.bin").c_str(), (dir / "other.bin").c_str()), 0);
    }
    const int status = InChild([&] {
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 100;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
      const Outcome outcome = Replace(dir / "out.bin", NewBytes());
      if (outcome.result != FileWriteResult::kCannotWrite) return 1;
      return outcome.error == Errno(EFBIG) ? 0 : 2;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadText(dir / "out.bin"), kOld);
    if (hardLinked) {
      EXPECT_EQ(ReadText(dir / "other.bin"), kOld);
      EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"other.bin", "out.bin"}));
    } else {
      EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"out.bin"}));
    }
  }
}

// A signal that ends the process while the new file is being written removes it first; the
// old file is untouched and the process still ends by that signal.
TEST(FileOutputTest, EndingSignalRemovesTheNewFile) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "out.bin", kOld));
    const int status = InChild([&] {
      signal(sig, SIG_DFL);
      platform::SetFileOutputFaultsForTesting({.raiseDuringWrite = sig});
      Replace(dir / "out.bin", NewBytes());
      return 1;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(ReadText(dir / "out.bin"), kOld);
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"out.bin"}));
  }
}

// The handler a signal has: SIG_DFL, SIG_IGN or a function.
void (*HandlerOf(int sig))(int) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

extern "C" void OwnHandler(int) {}

// The cleanup handlers and the ignored SIGXFSZ last exactly as long as a replacement that
// has a new file beside its target, whichever way it ends; a signal that the process handles
// itself or ignores keeps its own way, and no signal is left held off.
TEST(FileOutputTest, SignalsAreGivenBackAsTheyWere) {
  const int status = InChild([] {
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, OwnHandler);
    signal(SIGHUP, SIG_IGN);
    signal(SIGXFSZ, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    TempDir dir;
    const Bytes bytes = NewBytes();
    int failures = 0;
    for (bool commit : {true, false}) {
      FileReplacement file;
      if (file.Begin(dir / "out.bin", bytes.size()) != FileWriteResult::kWritten) return 100;
      const bool during = HandlerOf(SIGTERM) != SIG_DFL && HandlerOf(SIGINT) == OwnHandler &&
                          HandlerOf(SIGHUP) == SIG_IGN && HandlerOf(SIGXFSZ) == SIG_IGN;
      if (!during) failures |= commit ? 1 : 2;
      file.Write(bytes.data(), bytes.size());
      if (commit) {
        if (file.Commit() != FileWriteResult::kWritten) return 101;
      } else {
        file.Abandon();
      }
      sigset_t held;
      sigprocmask(SIG_SETMASK, nullptr, &held);
      const bool after = HandlerOf(SIGTERM) == SIG_DFL && HandlerOf(SIGINT) == OwnHandler &&
                         HandlerOf(SIGHUP) == SIG_IGN && HandlerOf(SIGXFSZ) == SIG_DFL &&
                         sigismember(&held, SIGTERM) == 0 && sigismember(&held, SIGHUP) == 0;
      if (!after) failures |= commit ? 4 : 8;
    }
    return failures;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A device is written as it is, never replaced: /dev/full takes no byte.
TEST(FileOutputTest, DeviceThatCannotBeWritten) {
  struct stat st;
  if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  const Outcome outcome = Replace("/dev/full", NewBytes());
  EXPECT_EQ(outcome.result, FileWriteResult::kCannotWrite);
  EXPECT_EQ(outcome.error, Errno(ENOSPC));
  struct stat after;
  ASSERT_EQ(stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, st.st_rdev);
}

}  // namespace
}  // namespace logoconv

// Writing a file so that a failure never leaves a damaged or missing destination behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace logoconv::platform {

enum class FileWriteResult {
  kWritten,
  kCannotOpen,   // no file could be opened at the path (a directory, a missing folder, a
                 // loop of symbolic links, denied)
  kCannotWrite,  // opened, but reserving, writing, flushing or closing failed
};

// Replaces the file at a path with bytes given piece by piece:
//
// - A symbolic link is followed to its final target, which is replaced (the link stays); a
//   loop of links cannot be opened.
// - The bytes go to a new file beside the target, are flushed to the disk, and the new file
//   is renamed over the target, so the old content survives any failure. The new file takes
//   the old one's owner and permissions with owner write added (a file that did not exist
//   gets the usual 0666 less the umask). While it exists, SIGINT, SIGTERM and SIGHUP remove
//   it before they end the process.
// - A file with further names (hard links), or one in a folder where no file can be made
//   beside it, is written in place, so that every name keeps showing the same file: never
//   cut to length 0 first; with a known size the space is reserved before the first byte is
//   written, and the file is cut to its new length only once every byte is in. A failure
//   before the first byte (a full disk when reserving, say) leaves the old file whole. When
//   the rename is refused (a sticky folder of others), the new file is copied in place the
//   same way.
// - A device or a pipe is written as it is; it is never replaced, cut or removed.
//
// A path that existed before is never removed; a failure only ever removes files that this
// object made. One replacement at a time in a process.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();  // abandons a replacement that was not committed
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // size: the final length when it is known, so that space can be reserved for it.
  FileWriteResult Begin(const std::string& path, std::optional<uint64_t> size);
  // False once anything has failed; later calls do nothing.
  bool Write(const uint8_t* data, size_t size);
  // Puts the file in place: kWritten, or kCannotWrite with the old file as described above.
  FileWriteResult Commit();
  // Gives up: removes the new file beside the target; an in-place target stays as it is.
  void Abandon();
  // Why the last Begin, Write or Commit failed.
  std::error_code Error() const { return error_; }

  struct State;

 private:
  State* state_ = nullptr;
  std::error_code error_;
};

// The whole file in one piece, through a FileReplacement.
FileWriteResult WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);

// Faults that tests cannot bring about otherwise when running with every permission.
struct FileOutputFaults {
  bool noFileBeside = false;  // making the new file beside the target fails
  bool failWrite = false;     // every write fails as on a full disk
  bool failRename = false;    // renaming the new file over the target is refused
  int raiseDuringWrite = 0;   // this signal arrives while the bytes are being written
};
void SetFileOutputFaultsForTesting(const FileOutputFaults& faults);

}  // namespace logoconv::platform

// Writing a whole file so that a failure never leaves a damaged destination behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace logoconv::platform {

enum class FileWriteResult {
  kWritten,
  kCannotOpen,   // no file could be opened at the path (a directory, a missing folder, denied)
  kCannotWrite,  // opened, but writing, flushing or closing failed
};

// Replaces the file at path with size bytes. A symbolic link is followed to its final
// target, which is replaced (the link stays). The bytes go to a new file beside the
// target, are flushed to the disk, and the new file is renamed over the target, so the
// old content survives any failure. The new file takes the old one's permissions with
// owner write added (a file that did not exist gets the usual 0666 less the umask).
// Where no file can be made beside the target (a folder we may not write holding a file
// we may), or the target is no plain file (a device), it is opened for writing, created
// or cut to length 0, and written in place.
FileWriteResult WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);

// Faults that tests cannot bring about otherwise when running with every permission.
struct FileOutputFaults {
  bool noFileBeside = false;  // making the new file beside the target fails
  bool failWrite = false;     // every write fails as on a full disk
};
void SetFileOutputFaultsForTesting(const FileOutputFaults& faults);

}  // namespace logoconv::platform

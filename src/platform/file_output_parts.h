// The pieces of a file replacement, for file_output.cpp and the two system parts beside it.
// file_output.cpp holds the steps that every system takes (begin, write, commit, abandon,
// the copy in place when a rename is refused); file_output_posix.cpp and
// file_output_windows.cpp hold the small interface below through which those steps reach
// the system's files.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file_output.h"
#include "platform/file_output_signals.h"

namespace logoconv::platform {

namespace replacement {

#if defined(_WIN32)
using FileHandle = HANDLE;
inline const FileHandle kNoFile = INVALID_HANDLE_VALUE;
#else
using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;
#endif

enum class Mode {
  kBeside,   // a new file beside the target, renamed over it at the end
  kInPlace,  // the target itself, never cut before every byte is in
  kDirect,   // a device or a pipe, written as it is
};

}  // namespace replacement

struct FileReplacement::State {
  replacement::Mode mode = replacement::Mode::kInPlace;
  replacement::FileHandle file = replacement::kNoFile;
  std::string target;
  std::string temp;      // the new file beside the target while it exists
  bool created = false;  // the target did not exist: an in-place failure removes it
  bool regular = false;  // the target in place is a regular file (POSIX)
  uint64_t oldSize = 0;
  uint64_t written = 0;
  bool failed = false;
  NewFileCleanup cleanup;  // armed while temp names a file
  FileSizeSignal fileSizeSignal;
};

namespace replacement {

using State = FileReplacement::State;

// --- Given by file_output.cpp --------------------------------------------------------------

const FileOutputFaults& Faults();
// Writes every byte; false with the system's error set (a fault of the tests included).
bool WriteAll(FileHandle file, const uint8_t* data, size_t size);
// Removes the new file beside the target, if it still exists, and disarms its cleanup.
void RemoveNewFile(State& s);

// --- Given by each system ------------------------------------------------------------------

// The system's error of the call that failed last.
std::error_code LastError();

// Begin's own work: finds the file that the path names and opens what is to be written, a
// new file beside it, the target itself in place or a device as it is (s.mode says which).
// On a failure error is set; the caller abandons.
FileWriteResult OpenTarget(State& s, const std::string& path, std::optional<uint64_t> size,
                           std::error_code& error);
// Opens s.target for writing without cutting it, and reserves size bytes when known.
FileWriteResult OpenInPlace(State& s, std::optional<uint64_t> size, std::error_code& error);
// Closes an in-place target: cut to its new length and flushed once every byte is in.
bool FinishInPlace(State& s);
// Gives an in-place target back as it was when nothing was written yet; a file this
// replacement made is removed.
void AbandonInPlace(State& s);

// Some of the bytes, at least one: how many were written, or 0 with the system's error set.
size_t WriteSome(FileHandle file, const uint8_t* data, size_t size);
// Sets the system's error of a full disk.
void SetDiskFullError();
// Some of the bytes, at least one: how many were read, or 0 at the end or on a failure, with
// the system's error set where there is one.
size_t ReadSome(FileHandle file, uint8_t* data, size_t size);
// kNoFile when the file cannot be opened.
FileHandle OpenToRead(const std::string& path);
// Closes the file, flushed to the disk first when flush is set; file becomes kNoFile.
bool CloseFile(FileHandle& file, bool flush);

// Renames the new file over the target, replacing it.
bool RenameFile(const std::string& from, const std::string& to);
// Makes a rename into the target's folder durable, where the system needs a step for it.
void SyncFolderOf(const std::string& target);
void RemoveFile(const std::string& path);

}  // namespace replacement

}  // namespace logoconv::platform

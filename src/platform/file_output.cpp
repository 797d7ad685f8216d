// The file replacement's steps, the same on every system: begin, write, commit (a rename over
// the target, or a copy in place where the folder refuses it) and abandon. What they do to
// the system's files goes through the interface in file_output_parts.h, which
// file_output_posix.cpp and file_output_windows.cpp give.
#include "platform/file_output.h"

#include <csignal>
#include <vector>

#include "platform/file_output_parts.h"

namespace logoconv::platform {

namespace replacement {

namespace {

FileOutputFaults g_faults;

constexpr size_t kCopyChunk = size_t{1} << 20;

// Renames the new file over the target; false when the folder refuses it.
bool RenameOverTarget(State& s) {
  bool renamed = false;
  {
    SignalsHeld held;
    renamed = !g_faults.failRename && RenameFile(s.temp, s.target);
    if (renamed) {
      s.cleanup.Disarm();
      s.temp.clear();
    }
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  if (renamed) SyncFolderOf(s.target);
  return renamed;
}

// The rename was refused: the new file is copied into the target in place.
FileWriteResult CopyInPlace(State& s, std::error_code& error) {
  const uint64_t size = s.written;
  FileHandle from = OpenToRead(s.temp);
  if (from == kNoFile) {
    error = LastError();
    return FileWriteResult::kCannotWrite;
  }
  FileWriteResult result = OpenInPlace(s, size, error);
  std::vector<uint8_t> chunk(kCopyChunk);
  for (uint64_t left = size; result == FileWriteResult::kWritten && left > 0;) {
    const size_t got =
        ReadSome(from, chunk.data(), left < kCopyChunk ? static_cast<size_t>(left) : kCopyChunk);
    if (got == 0 || !WriteAll(s.file, chunk.data(), got)) {
      error = LastError();
      result = FileWriteResult::kCannotWrite;
      break;
    }
    s.written += got;
    left -= got;
  }
  (void)CloseFile(from, false);
  if (result == FileWriteResult::kWritten && !FinishInPlace(s)) {
    error = LastError();
    result = FileWriteResult::kCannotWrite;
  }
  return result;
}

// Puts the written bytes in the target's place: a device is closed, a target in place cut
// to length and closed, a new file beside it renamed over it (or copied in place).
FileWriteResult PutInPlace(State& s, std::error_code& error) {
  bool ok = true;
  switch (s.mode) {
    case Mode::kDirect:
      ok = CloseFile(s.file, false);
      break;
    case Mode::kInPlace:
      ok = FinishInPlace(s);
      break;
    case Mode::kBeside:
      ok = CloseFile(s.file, true);
      // Some folders let us make a file but not replace one (sticky folders of others).
      if (ok && !RenameOverTarget(s)) return CopyInPlace(s, error);
      break;
  }
  if (!ok) {
    error = LastError();
    return FileWriteResult::kCannotWrite;
  }
  return FileWriteResult::kWritten;
}

// The end of a replacement, put in place or abandoned, once its files are closed: the new
// file beside the target goes if it is still there, the signals are as they were.
void EndReplacement(State*& state) {
  RemoveNewFile(*state);
  state->fileSizeSignal.Restore();
  delete state;
  state = nullptr;
}

}  // namespace

const FileOutputFaults& Faults() {
  return g_faults;
}

bool WriteAll(FileHandle file, const uint8_t* data, size_t size) {
  if (g_faults.raiseDuringWrite != 0) std::raise(g_faults.raiseDuringWrite);
  while (size > 0) {
    if (g_faults.failWrite) {
      SetDiskFullError();
      return false;
    }
    const size_t written = WriteSome(file, data, size);
    if (written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

void RemoveNewFile(State& s) {
  if (s.temp.empty()) return;
  SignalsHeld held;
  RemoveFile(s.temp);
  s.cleanup.Disarm();
  s.temp.clear();
}

}  // namespace replacement

void SetFileOutputFaultsForTesting(const FileOutputFaults& faults) {
  replacement::g_faults = faults;
}

FileWriteResult FileReplacement::Begin(const std::string& path, std::optional<uint64_t> size) {
  Abandon();
  error_.clear();
  state_ = new State;
  const FileWriteResult result = replacement::OpenTarget(*state_, path, size, error_);
  if (result != FileWriteResult::kWritten) Abandon();
  return result;
}

bool FileReplacement::Write(const uint8_t* data, size_t size) {
  if (state_ == nullptr || state_->failed) return false;
  if (!replacement::WriteAll(state_->file, data, size)) {
    error_ = replacement::LastError();
    state_->failed = true;
    return false;
  }
  state_->written += size;
  return true;
}

FileWriteResult FileReplacement::Commit() {
  if (state_ == nullptr) return FileWriteResult::kCannotWrite;
  if (state_->failed) {
    Abandon();
    return FileWriteResult::kCannotWrite;
  }
  const FileWriteResult result = replacement::PutInPlace(*state_, error_);
  if (result != FileWriteResult::kWritten) {
    Abandon();
    return result;
  }
  replacement::EndReplacement(state_);
  return result;
}

void FileReplacement::Abandon() {
  if (state_ == nullptr) return;
  State& s = *state_;
  if (s.mode == replacement::Mode::kInPlace) {
    replacement::AbandonInPlace(s);
  } else if (s.file != replacement::kNoFile) {
    (void)replacement::CloseFile(s.file, false);
  }
  replacement::EndReplacement(state_);
}

FileReplacement::~FileReplacement() {
  Abandon();
}

FileWriteResult WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  FileReplacement file;
  const FileWriteResult opened = file.Begin(path, size);
  if (opened != FileWriteResult::kWritten) return opened;
  file.Write(data, size);
  return file.Commit();
}

}  // namespace logoconv::platform

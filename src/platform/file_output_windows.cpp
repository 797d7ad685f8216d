// The file replacement on Windows: the new file is made beside the target under a name from
// GetTempFileNameA and moved over it with write-through; a target with further names or a
// reparse point (a symbolic link) is written in place through its name.
#if defined(_WIN32)

#include <windows.h>

#include "platform/file_output_parts.h"

namespace logoconv::platform::replacement {

namespace {

std::string DirectoryOf(const std::string& path) {
  size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) return ".";
  return path.substr(0, last + 1);
}

bool SetLength(HANDLE file, uint64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool Rewind(HANDLE file) {
  LARGE_INTEGER at;
  at.QuadPart = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

// Looks at what the path names. linked is set for a file with further names or a reparse
// point (a symbolic link): it is written in place through its name. False, with error set,
// for a folder, or for a link that leads nowhere it can be followed (a loop).
bool ProbeTarget(const std::string& path, bool& linked, std::error_code& error) {
  linked = false;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = std::make_error_code(std::errc::is_a_directory);
    return false;
  }
  HANDLE probe =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_CANT_RESOLVE_FILENAME) {
    error = LastError();
    return false;
  }
  if (probe != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    linked = GetFileInformationByHandle(probe, &info) && info.nNumberOfLinks > 1;
    CloseHandle(probe);
  }
  linked = linked || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return true;
}

}  // namespace

std::error_code LastError() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

FileWriteResult OpenTarget(State& s, const std::string& path, std::optional<uint64_t> size,
                           std::error_code& error) {
  s.target = path;
  bool linked = false;
  if (!ProbeTarget(path, linked, error)) return FileWriteResult::kCannotOpen;
  char temp[MAX_PATH] = {};
  if (!linked && !Faults().noFileBeside &&
      GetTempFileNameA(DirectoryOf(path).c_str(), "lgc", 0, temp) != 0) {
    s.temp = temp;
    s.file = CreateFileA(temp, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s.file != INVALID_HANDLE_VALUE) {
      s.mode = Mode::kBeside;
      s.cleanup.Arm(s.temp.c_str());
      return FileWriteResult::kWritten;
    }
    DeleteFileA(temp);
    s.temp.clear();
  }
  return OpenInPlace(s, size, error);
}

FileWriteResult OpenInPlace(State& s, std::optional<uint64_t> size, std::error_code& error) {
  s.mode = Mode::kInPlace;
  s.created = false;
  s.written = 0;
  s.file = CreateFileA(s.target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (s.file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
    s.file = CreateFileA(s.target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    s.created = s.file != INVALID_HANDLE_VALUE;
  }
  if (s.file == INVALID_HANDLE_VALUE) {
    error = LastError();
    return FileWriteResult::kCannotOpen;
  }
  LARGE_INTEGER length;
  s.oldSize = GetFileSizeEx(s.file, &length) ? static_cast<uint64_t>(length.QuadPart) : 0;
  if (size && *size > s.oldSize && !(SetLength(s.file, *size) && Rewind(s.file))) {
    error = LastError();
    return FileWriteResult::kCannotWrite;
  }
  return FileWriteResult::kWritten;
}

bool FinishInPlace(State& s) {
  bool ok = SetLength(s.file, s.written) && FlushFileBuffers(s.file);
  ok = CloseHandle(s.file) && ok;
  s.file = INVALID_HANDLE_VALUE;
  return ok;
}

void AbandonInPlace(State& s) {
  if (s.file == INVALID_HANDLE_VALUE) return;
  if (s.written == 0) (void)SetLength(s.file, s.oldSize);
  CloseHandle(s.file);
  s.file = INVALID_HANDLE_VALUE;
  if (s.created) DeleteFileA(s.target.c_str());
}

size_t WriteSome(FileHandle file, const uint8_t* data, size_t size) {
  const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD written = 0;
  if (!WriteFile(file, data, chunk, &written, nullptr)) return 0;
  if (written == 0) SetLastError(ERROR_WRITE_FAULT);
  return written;
}

void SetDiskFullError() {
  SetLastError(ERROR_DISK_FULL);
}

size_t ReadSome(FileHandle file, uint8_t* data, size_t size) {
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(file, data, want, &got, nullptr)) return 0;
  return got;
}

FileHandle OpenToRead(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool CloseFile(FileHandle& file, bool flush) {
  bool ok = !flush || FlushFileBuffers(file) != 0;
  ok = CloseHandle(file) && ok;
  file = INVALID_HANDLE_VALUE;
  return ok;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// The move is written through to the disk already.
void SyncFolderOf(const std::string&) {}

void RemoveFile(const std::string& path) {
  DeleteFileA(path.c_str());
}

}  // namespace logoconv::platform::replacement

#endif  // _WIN32

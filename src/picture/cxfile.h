// The one reader through which every decoder sees its file. Reads report how much they got
// instead of reading past the end, and seeks outside the file fail, so header-derived
// offsets can never reach memory the file does not back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace logoconv {

class CxFile {
 public:
  virtual ~CxFile() = default;

  // Reads up to size * count bytes like fread; returns the number of whole items read.
  virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
  // origin is SEEK_SET, SEEK_CUR or SEEK_END; a target before 0 or past the end fails and
  // leaves the position alone.
  virtual bool Seek(int64_t offset, int origin) = 0;
  virtual int64_t Tell() const = 0;
  virtual int64_t Size() const = 0;
  // The next byte, or EOF at the end.
  virtual int GetC() = 0;

  bool Eof() const { return Tell() >= Size(); }
  int64_t Remaining() const { return Size() - Tell(); }

  // False on a short read; the buffer's unread tail is then unspecified.
  bool ReadExact(void* buffer, size_t n) { return n == 0 || Read(buffer, 1, n) == n; }
  bool ReadU8(uint8_t& v);
  bool ReadU16LE(uint16_t& v);
  bool ReadU32LE(uint32_t& v);
  bool ReadI32LE(int32_t& v);
  bool ReadU16BE(uint16_t& v);
  bool ReadU32BE(uint32_t& v);
  // Moves forward by n bytes; false when that passes the end.
  bool Skip(int64_t n) { return Seek(n, SEEK_CUR); }
};

// A file opened for binary reading with the C library; closed by the destructor.
class CxIOFile final : public CxFile {
 public:
  CxIOFile() = default;
  ~CxIOFile() override;
  CxIOFile(const CxIOFile&) = delete;
  CxIOFile& operator=(const CxIOFile&) = delete;

  // False when the path cannot be opened for reading or is not a regular file.
  bool Open(const char* path);
  void Close();

  size_t Read(void* buffer, size_t size, size_t count) override;
  bool Seek(int64_t offset, int origin) override;
  int64_t Tell() const override;
  int64_t Size() const override { return size_; }
  int GetC() override;

 private:
  std::FILE* fp_ = nullptr;
  int64_t size_ = 0;
};

// Bytes already in memory, as the fuzzer and the tests hand them over.
class CxMemFile final : public CxFile {
 public:
  explicit CxMemFile(std::span<const uint8_t> data) : data_(data) {}

  size_t Read(void* buffer, size_t size, size_t count) override;
  bool Seek(int64_t offset, int origin) override;
  int64_t Tell() const override { return pos_; }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  int GetC() override;

 private:
  std::span<const uint8_t> data_;
  int64_t pos_ = 0;
};

}  // namespace logoconv

/*
 * Builds fixed-width integer reads and bounded seeks on two byte sources, a C library stream and a
 * span in memory. The integer readers go through ReadExact, and so through whichever Read the
 * object overrides, then join the bytes in the order they are named for. Both Seek methods first
 * turn their request into an absolute position with SeekTarget, so a refused target moves nothing.
 * A stream's size is taken once in Open and bounds its seeks until Close.
 */
#include "picture/cxfile.h"

#include <cstring>

#if defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <sys/stat.h>
#endif

#include "base/byte_order.h"

namespace logoconv {

bool CxFile::ReadU8(uint8_t& v) {
  return ReadExact(&v, 1);
}

// v is assigned only once both bytes have come, so a short read leaves it as it was. The bytes 34
// 12 give 0x1234.
bool CxFile::ReadU16LE(uint16_t& v) {
  uint8_t b[2];
  if (!ReadExact(b, 2)) return false;
  v = Le16(b);
  return true;
}

bool CxFile::ReadU32LE(uint32_t& v) {
  uint8_t b[4];
  if (!ReadExact(b, 4)) return false;
  v = Le32(b);
  return true;
}

// The same 32 bits are taken as two's complement: FF FF FF FF gives -1.
bool CxFile::ReadI32LE(int32_t& v) {
  uint32_t u;
  if (!ReadU32LE(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool CxFile::ReadU16BE(uint16_t& v) {
  uint8_t b[2];
  if (!ReadExact(b, 2)) return false;
  v = Be16(b);
  return true;
}

bool CxFile::ReadU32BE(uint32_t& v) {
  uint8_t b[4];
  if (!ReadExact(b, 4)) return false;
  v = Be32(b);
  return true;
}

namespace {
// Where a seek would land, or -1 when that lies outside 0..size.
int64_t SeekTarget(int64_t pos, int64_t size, int64_t offset, int origin) {
  // An origin other than the three, or a position of -1 from a failed Tell, leaves base negative
  // and is refused.
  int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? pos : origin == SEEK_END ? size : -1;
  if (base < 0) return -1;
  // Signed overflow is undefined, so the sum is checked beforehand; a negative offset cannot
  // overflow because base is at least 0.
  if (offset > 0 && base > INT64_MAX - offset) return -1;
  int64_t target = base + offset;
  // The end itself is a valid target: with size 10 and position 8, an offset of 2 lands on 10 and
  // 3 is refused.
  return (target < 0 || target > size) ? -1 : target;
}
}  // namespace

// ---------------------------------------------------------------------------------------
CxIOFile::~CxIOFile() {
  Close();
}

bool CxIOFile::Open(const char* path) {
  Close();
  if (path == nullptr) return false;
  std::FILE* fp = std::fopen(path, "rb");
  if (fp == nullptr) return false;
#if defined(_WIN32)
  struct _stat64 st;
  bool regular = _fstat64(_fileno(fp), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat st;
  bool regular = fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
#endif
  // On some systems fopen also succeeds on a directory, and a pipe has no size to bound seeks
  // with.
  if (!regular) {
    std::fclose(fp);
    return false;
  }
  fp_ = fp;
  size_ = static_cast<int64_t>(st.st_size);
  return true;
}

void CxIOFile::Close() {
  if (fp_ != nullptr) std::fclose(fp_);
  fp_ = nullptr;
  size_ = 0;
}

size_t CxIOFile::Read(void* buffer, size_t size, size_t count) {
  if (fp_ == nullptr || size == 0 || count == 0) return 0;
  return std::fread(buffer, size, count, fp_);
}

bool CxIOFile::Seek(int64_t offset, int origin) {
  if (fp_ == nullptr) return false;
  int64_t target = SeekTarget(Tell(), size_, offset, origin);
  if (target < 0) return false;
#if defined(_WIN32)
  return _fseeki64(fp_, target, SEEK_SET) == 0;
#else
  return fseeko(fp_, static_cast<off_t>(target), SEEK_SET) == 0;
#endif
}

int64_t CxIOFile::Tell() const {
  if (fp_ == nullptr) return 0;
#if defined(_WIN32)
  return _ftelli64(fp_);
#else
  return static_cast<int64_t>(ftello(fp_));
#endif
}

int CxIOFile::GetC() {
  return fp_ == nullptr ? EOF : std::fgetc(fp_);
}

// ---------------------------------------------------------------------------------------
size_t CxMemFile::Read(void* buffer, size_t size, size_t count) {
  if (size == 0 || count == 0 || pos_ >= Size()) return 0;
  size_t available = static_cast<size_t>(Size() - pos_);
  // Dividing avoids the product size * count, which could wrap. With 10 bytes left, size 4 and
  // count 3 give 2 items, and the last 2 bytes stay unread.
  size_t items = available / size < count ? available / size : count;
  std::memcpy(buffer, data_.data() + pos_, items * size);
  pos_ += static_cast<int64_t>(items * size);
  return items;
}

bool CxMemFile::Seek(int64_t offset, int origin) {
  int64_t target = SeekTarget(pos_, Size(), offset, origin);
  if (target < 0) return false;
  pos_ = target;
  return true;
}

int CxMemFile::GetC() {
  if (pos_ >= Size()) return EOF;
  // The byte is unsigned, so 0xFF comes back as 255 and cannot be mistaken for EOF.
  return data_[static_cast<size_t>(pos_++)];
}

}  // namespace logoconv

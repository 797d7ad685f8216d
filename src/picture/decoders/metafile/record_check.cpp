#include "picture/decoders/metafile/record_check.h"

#include <algorithm>

#include "picture/decoders/metafile/records.h"

namespace logoconv::metafile {

namespace {

// The smallest size of the records whose fields are read at fixed places.
uint32_t MinimumSize(uint32_t type) {
  switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 85:
    case 86:
    case 87:
    case 88:
    case 89:
      return 28;
    case 7:
    case 8:
    case 90:
    case 91:
      return 32;
    case 37:
    case 40:
    case 48:
    case 33:
      return type == 33 ? 8 : 12;
    case 38:
      return 28;
    case 39:
      return 24;
    case 42:
    case 43:
      return 24;
    case 44:
      return 32;
    case 45:
    case 46:
    case 47:
    case 55:
      return 40;
    case 75:
      return 16;
    case 76:
      return 100;
    case 77:
      return 108;
    case 80:
      return 76;
    case 81:
      return 80;
    case 82:
      return 332;
    case 83:
    case 84:
      return 76;
    case 94:
      return 32;
    case 95:
      return 52;
    default:
      return 8;
  }
}

bool Within(const Record& r, uint64_t at, uint64_t n) {
  return at <= r.size() && n <= r.size() - at;
}

// An object index that names a slot of the table (slot 0 is the metafile itself), or a
// stock object.
bool SlotOk(uint32_t index, uint16_t handles, bool stockAllowed) {
  if (index & 0x80000000u) return stockAllowed;
  return index >= 1 && index < handles;
}

bool EnhancedRecordSound(const Record& r, uint16_t handles) {
  const uint32_t type = r.type();
  if (r.size() < MinimumSize(type)) return false;
  switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      return Within(r, 28, uint64_t{r.U32(24)} * 8);
    case 85:
    case 86:
    case 87:
    case 88:
    case 89:
      return Within(r, 28, uint64_t{r.U32(24)} * 4);
    case 7:
    case 8:
    case 90:
    case 91: {
      const uint64_t polys = r.U32(24);
      const uint64_t points = r.U32(28);
      if (!Within(r, 32, polys * 4)) return false;
      uint64_t sum = 0;
      for (uint64_t i = 0; i < polys; ++i) sum += r.U32(32 + static_cast<size_t>(i) * 4);
      return sum <= points && Within(r, 32 + polys * 4, points * (type <= 8 ? 8 : 4));
    }
    case 37:
    case 40:
      return SlotOk(r.U32(8), handles, type == 37);
    case 48:
      return SlotOk(r.U32(8), handles, true);
    case 38:
    case 39:
    case 49:
    case 82:
    case 95:
    case 50:
    case 51:
      return SlotOk(r.U32(8), handles, false);
    case 75: {
      const uint64_t size = r.U32(8);
      if (!Within(r, 16, size)) return false;
      if (size == 0) return true;
      return size >= 32 && uint64_t{r.U32(24)} * 16 <= size - 32;
    }
    case 76:
    case 77:
      return r.U32(88) == 0 || (Within(r, r.U32(84), r.U32(88)) && Within(r, r.U32(92), r.U32(96)));
    case 80:
    case 81:
      return Within(r, r.U32(48), r.U32(52)) && Within(r, r.U32(56), r.U32(60));
    case 93:
    case 94:
      return SlotOk(r.U32(8), handles, false) && Within(r, r.U32(16), r.U32(20)) &&
             Within(r, r.U32(24), r.U32(28));
    case 83:
    case 84: {
      const uint64_t count = r.U32(44);
      if (!Within(r, r.U32(48), count * (type == 84 ? 2 : 1))) return false;
      return r.U32(72) == 0 || Within(r, r.U32(72), count * 4);
    }
    case 96:
    case 97:
      return false;  // poly text: rare, and its inner records unchecked
    default:
      return true;
  }
}

bool WindowsRecordSound(const Record& r, uint16_t objects) {
  const uint16_t fn = r.Function();
  const size_t params = r.ParamCount();
  auto count = [&r](size_t i) { return static_cast<size_t>(static_cast<uint16_t>(r.Param(i))); };
  switch (fn) {
    case 0x012D:
    case 0x01F0:
    case 0x0234:  // select, delete, select palette
      return params >= 1 && count(0) < objects;
    case 0x0324:
    case 0x0325:  // polygon, polyline
      return params >= 1 && count(0) * 2 <= params - 1;
    case 0x0538: {  // polypolygon
      if (params < 1 || count(0) > params - 1) return false;
      size_t points = 0;
      for (size_t i = 0; i < count(0); ++i) points += count(1 + i);
      return points * 2 <= params - 1 - count(0);
    }
    case 0x0521:  // textout
      return params >= 1 && (count(0) + 1) / 2 + 3 <= params;
    case 0x0A32: {  // exttextout
      if (params < 4) return false;
      const size_t rect = (r.Param(3) & 6) != 0 ? 4 : 0;
      return 4 + rect + (count(2) + 1) / 2 <= params;
    }
    case 0x0F43:
    case 0x0B41:
    case 0x0940:
    case 0x0D33:
    case 0x0142:
    case 0x01F9: {
      // Bitmaps: the info header must lie inside the record, wherever it starts.
      const size_t at =
          fn == 0x0F43 ? 11 : (fn == 0x0B41 ? 10 : (fn == 0x0940 ? 8 : (fn == 0x0D33 ? 9 : 2)));
      if (fn == 0x0B41 && params == 10) return true;  // without a bitmap
      if (fn == 0x0940 && params == 9) return true;
      const size_t byte = 6 + 2 * at;
      return r.size() >= byte + 40 && r.U32(byte) >= 12 && r.U32(byte) <= r.size() - byte;
    }
    case 0x06FF:  // create region: rare, its scan lines unchecked
      return false;
    default:
      return true;
  }
}

}  // namespace

std::vector<uint8_t> SoundEnhancedMetafile(std::span<const uint8_t> bytes) {
  EmfHeader header;
  if (!ReadEmfHeader(bytes, header)) return {};
  // A header whose size is not whole words or passes the end of the file can have no record
  // behind it: its first 88 bytes are kept, with no description or palette, and the end.
  uint32_t headerSize = Le32(&bytes[4]);
  const bool whole = headerSize >= 88 && headerSize <= bytes.size() && headerSize % 4 == 0;
  if (!whole) headerSize = 88;
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + headerSize);
  if (!whole) {
    const uint8_t size88[4] = {88, 0, 0, 0};
    std::copy(size88, size88 + 4, out.begin() + 4);
    std::fill(out.begin() + 60, out.begin() + 72, uint8_t{0});  // description, palette
  }
  uint32_t records = 1;
  bool ended = false;
  EachEnhancedRecord(whole ? bytes : bytes.first(0), [&](const Record& r) {
    if (r.type() == 1) return true;  // a second header
    if (r.type() == 14) {
      ended = true;
    } else if (!EnhancedRecordSound(r, header.handles)) {
      return true;
    }
    std::span<const uint8_t> all;
    r.Slice(0, r.size(), all);
    out.insert(out.end(), all.begin(), all.end());
    ++records;
    return true;
  });
  if (!ended) {
    const uint8_t eof[20] = {14, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0};
    out.insert(out.end(), eof, eof + sizeof eof);
    ++records;
  }
  const uint32_t size = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) {
    out[48 + i] = static_cast<uint8_t>(size >> (8 * i));
    out[52 + i] = static_cast<uint8_t>(records >> (8 * i));
  }
  return out;
}

std::vector<uint8_t> SoundWindowsMetafile(std::span<const uint8_t> bytes) {
  if (!IsWindowsMetafile(bytes)) return {};
  const uint16_t objects = Le16(&bytes[10]);
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + 18);
  uint32_t largest = 3;
  EachWindowsRecord(bytes, [&](const Record& r) {
    if (WindowsRecordSound(r, objects)) {
      std::span<const uint8_t> all;
      r.Slice(0, r.size(), all);
      out.insert(out.end(), all.begin(), all.end());
      largest = std::max(largest, static_cast<uint32_t>(r.size() / 2));
    }
    return true;
  });
  const uint8_t end[6] = {3, 0, 0, 0, 0, 0};
  out.insert(out.end(), end, end + sizeof end);
  const uint32_t words = static_cast<uint32_t>(out.size() / 2);
  for (int i = 0; i < 4; ++i) {
    out[6 + i] = static_cast<uint8_t>(words >> (8 * i));
    out[12 + i] = static_cast<uint8_t>(largest >> (8 * i));
  }
  return out;
}

}  // namespace logoconv::metafile

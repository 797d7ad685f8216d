// The marker walk and the cost figures of code_stream_survey.h. The figures follow the way
// OpenJPEG lays out a tile: every resolution of a tile-component is split into precincts
// (2^PPx x 2^PPy on the resolution's grid), every band of the resolution holds one precinct
// record per precinct with two tag trees, and every code-block one record with its segment
// table. The byte figures per record were measured on OpenJPEG 2.5 (peak memory of streams
// made of nothing but such records) and rounded up.
#include "picture/decoders/jpeg2000_family/code_stream_survey.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "base/byte_order.h"
#include "base/checked_size.h"

namespace logoconv::family {

namespace {

// What one precinct of one band and one code-block cost OpenJPEG while a tile is set up.
constexpr uint64_t kPrecinctBytes = 160;
constexpr uint64_t kCodeBlockBytes = 420;

constexpr uint16_t kSoc = 0xFF4F, kSiz = 0xFF51, kCod = 0xFF52, kCoc = 0xFF53;
constexpr uint16_t kSot = 0xFF90, kSod = 0xFF93, kEoc = 0xFFD9;
constexpr uint32_t kMaxLevels = 32;
constexpr uint32_t kMaxTiles = 65535;  // OpenJPEG refuses grids of more

// A component's coding style: decomposition levels, code-block size exponents and the
// precinct size exponents of each resolution.
struct Style {
  uint32_t levels = 5;
  uint32_t blockWidth = 6;  // exponents, 2 more than the stream's fields
  uint32_t blockHeight = 6;
  std::array<uint8_t, kMaxLevels + 1> precinctWidth{};
  std::array<uint8_t, kMaxLevels + 1> precinctHeight{};
  Style() {
    precinctWidth.fill(15);
    precinctHeight.fill(15);
  }
};

struct Styles {
  std::optional<Style> all;                  // from a COD
  std::vector<std::optional<Style>> single;  // from COCs, one a component
};

struct Grid {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t tileWidth = 0, tileHeight = 0, tileX0 = 0, tileY0 = 0;
  uint32_t tilesAcross = 0, tilesDown = 0;
  std::vector<std::array<uint32_t, 2>> steps;  // XRsiz, YRsiz of each component
};

uint64_t CeilDiv(uint64_t a, uint64_t b) {
  return (a + b - 1) / b;
}
uint64_t CeilShift(uint64_t a, uint32_t s) {
  return s >= 63 ? (a != 0 ? 1 : 0) : (a + (uint64_t{1} << s) - 1) >> s;
}
uint64_t FloorShift(uint64_t a, uint32_t s) {
  return s >= 63 ? 0 : a >> s;
}

// Bytes [start, start + length) of the file, read by offset within them.
class Window {
 public:
  Window(CxFile& file, int64_t start, int64_t length)
      : file_(file), start_(start), length_(length) {}
  int64_t length() const { return length_; }
  bool Read(int64_t at, uint8_t* out, size_t n) {
    if (at < 0 || at > length_ || int64_t(n) > length_ - at) return false;
    return file_.Seek(start_ + at, SEEK_SET) && file_.ReadExact(out, n);
  }
  bool U16(int64_t at, uint32_t& v) {
    uint8_t b[2];
    if (!Read(at, b, 2)) return false;
    v = Be16(b);
    return true;
  }

 private:
  CxFile& file_;
  int64_t start_;
  int64_t length_;
};

// The coding style fields from `fields` on (SPcod or SPcoc), precincts when `precincts`.
bool ParseStyle(const std::vector<uint8_t>& seg, size_t fields, bool precincts, Style& s) {
  if (seg.size() < fields + 5) return false;
  s = Style();
  s.levels = seg[fields];
  if (s.levels > kMaxLevels) return false;
  s.blockWidth = std::min<uint32_t>(seg[fields + 1], 8) + 2;
  s.blockHeight = std::min<uint32_t>(seg[fields + 2], 8) + 2;
  if (!precincts) return true;
  if (seg.size() < fields + 5 + s.levels + 1) return false;
  for (uint32_t r = 0; r <= s.levels; ++r) {
    s.precinctWidth[r] = seg[fields + 5 + r] & 0x0F;
    s.precinctHeight[r] = seg[fields + 5 + r] >> 4;
  }
  return true;
}

// Takes a COD or COC segment (its bytes after the length) into `styles`.
bool TakeStyle(uint32_t marker, const std::vector<uint8_t>& seg, size_t components,
               Styles& styles) {
  if (marker == kCod) {
    Style s;
    if (seg.size() < 1 || !ParseStyle(seg, 5, (seg[0] & 1) != 0, s)) return false;
    styles.all = s;
    return true;
  }
  const size_t indexBytes = components < 257 ? 1 : 2;
  if (seg.size() < indexBytes + 1) return false;
  const size_t c = indexBytes == 1 ? seg[0] : Be16(seg.data());
  if (c >= components) return false;
  Style s;
  if (!ParseStyle(seg, indexBytes + 1, (seg[indexBytes] & 1) != 0, s)) return false;
  styles.single.resize(components);
  styles.single[c] = s;
  return true;
}

const Style& Pick(const Styles& tile, const Styles& main, size_t c, const Style& fallback) {
  if (c < tile.single.size() && tile.single[c]) return *tile.single[c];
  if (tile.all) return *tile.all;
  if (c < main.single.size() && main.single[c]) return *main.single[c];
  if (main.all) return *main.all;
  return fallback;
}

// Precinct and code-block records of one tile-component of [x0, x1) x [y0, y1) on its
// component's grid.
void AddTileComponent(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, const Style& s,
                      uint64_t& records, uint64_t& bytes) {
  for (uint32_t r = 0; r <= s.levels; ++r) {
    const uint32_t level = s.levels - r;
    const uint64_t rx0 = CeilShift(x0, level), rx1 = CeilShift(x1, level);
    const uint64_t ry0 = CeilShift(y0, level), ry1 = CeilShift(y1, level);
    if (rx1 <= rx0 || ry1 <= ry0) continue;
    const uint32_t ppx = s.precinctWidth[r], ppy = s.precinctHeight[r];
    const uint64_t precincts =
        (CeilShift(rx1, ppx) - FloorShift(rx0, ppx)) * (CeilShift(ry1, ppy) - FloorShift(ry0, ppy));
    // Code-blocks never cross a precinct: their size is capped by the precinct's in the band.
    const uint32_t bandShift = r == 0 ? 0 : 1;
    const uint32_t cbx = std::min(s.blockWidth, ppx > bandShift ? ppx - bandShift : 0);
    const uint32_t cby = std::min(s.blockHeight, ppy > bandShift ? ppy - bandShift : 0);
    const uint64_t bx0 = FloorShift(rx0, bandShift), bx1 = CeilShift(rx1, bandShift);
    const uint64_t by0 = FloorShift(ry0, bandShift), by1 = CeilShift(ry1, bandShift);
    const uint64_t blocks =
        (CeilShift(bx1, cbx) - FloorShift(bx0, cbx)) * (CeilShift(by1, cby) - FloorShift(by0, cby));
    const uint64_t bands = r == 0 ? 1 : 3;
    records += bands * (precincts + blocks);
    bytes += bands * (precincts * kPrecinctBytes + blocks * kCodeBlockBytes);
  }
}

// The figures of every tile, with the styles each tile ends up with.
void Weigh(const Grid& g, const Styles& main, const std::map<uint32_t, Styles>& tiles,
           CodeStreamCost& cost) {
  const Style fallback;
  const Styles none;
  const size_t components = g.steps.size();
  uint64_t largestTilePlanes = 0;
  for (uint32_t t = 0; t < g.tilesAcross * g.tilesDown; ++t) {
    const uint64_t p = t % g.tilesAcross, q = t / g.tilesAcross;
    const uint64_t tx0 = std::max<uint64_t>(g.tileX0 + p * g.tileWidth, g.x0);
    const uint64_t ty0 = std::max<uint64_t>(g.tileY0 + q * g.tileHeight, g.y0);
    const uint64_t tx1 = std::min<uint64_t>(g.tileX0 + (p + 1) * g.tileWidth, g.x1);
    const uint64_t ty1 = std::min<uint64_t>(g.tileY0 + (q + 1) * g.tileHeight, g.y1);
    const auto found = tiles.find(t);
    const Styles& own = found == tiles.end() ? none : found->second;
    uint64_t bytes = 0, planes = 0;
    for (size_t c = 0; c < components; ++c) {
      const uint64_t dx = g.steps[c][0], dy = g.steps[c][1];
      const uint64_t cx0 = CeilDiv(tx0, dx), cx1 = CeilDiv(tx1, dx);
      const uint64_t cy0 = CeilDiv(ty0, dy), cy1 = CeilDiv(ty1, dy);
      AddTileComponent(cx0, cy0, cx1, cy1, Pick(own, main, c, fallback), cost.records, bytes);
      planes += (cx1 - cx0) * (cy1 - cy0) * 4;
    }
    cost.tileStructureBytes = std::max(cost.tileStructureBytes, bytes);
    largestTilePlanes = std::max(largestTilePlanes, planes);
  }
  cost.planeBytes = 0;
  for (size_t c = 0; c < components; ++c) {
    const uint64_t dx = g.steps[c][0], dy = g.steps[c][1];
    cost.planeBytes +=
        (CeilDiv(g.x1, dx) - CeilDiv(g.x0, dx)) * (CeilDiv(g.y1, dy) - CeilDiv(g.y0, dy)) * 4;
  }
  if (cost.tiles > 1) cost.planeBytes += largestTilePlanes;
}

// A marker segment at `at`: its marker, and its bytes after the length field.
bool Segment(Window& w, int64_t at, uint32_t& marker, std::vector<uint8_t>& seg) {
  uint32_t length = 0;
  if (!w.U16(at, marker) || !w.U16(at + 2, length) || length < 2) return false;
  seg.resize(length - 2);
  return w.Read(at + 4, seg.data(), seg.size());
}

}  // namespace

bool SurveyCodeStream(CxFile& file, int64_t start, int64_t length, CodeStreamCost& cost) {
  cost = CodeStreamCost();
  Window w(file, start, length);
  uint32_t marker = 0;
  std::vector<uint8_t> seg;
  if (!w.U16(0, marker) || marker != kSoc || !Segment(w, 2, marker, seg) || marker != kSiz ||
      seg.size() < 36) {
    return false;
  }
  Grid g;
  const uint8_t* s = seg.data() + 2;
  g.x1 = Be32(s), g.y1 = Be32(s + 4), g.x0 = Be32(s + 8), g.y0 = Be32(s + 12);
  g.tileWidth = Be32(s + 16), g.tileHeight = Be32(s + 20);
  g.tileX0 = Be32(s + 24), g.tileY0 = Be32(s + 28);
  const uint32_t components = Be16(s + 32);
  if (components == 0 || seg.size() < 36 + 3 * size_t{components}) return false;
  if (g.x1 <= g.x0 || g.y1 <= g.y0 || g.tileWidth == 0 || g.tileHeight == 0 || g.tileX0 > g.x0 ||
      g.tileY0 > g.y0) {
    return false;
  }
  for (uint32_t c = 0; c < components; ++c) {
    const uint32_t dx = s[35 + 3 * c], dy = s[36 + 3 * c];
    if (dx == 0 || dy == 0) return false;
    g.steps.push_back({dx, dy});
  }
  const uint64_t across = CeilDiv(uint64_t{g.x1} - g.tileX0, g.tileWidth);
  const uint64_t down = CeilDiv(uint64_t{g.y1} - g.tileY0, g.tileHeight);
  if (across * down > kMaxTiles) return false;
  g.tilesAcross = static_cast<uint32_t>(across);
  g.tilesDown = static_cast<uint32_t>(down);
  cost.tiles = across * down;

  // The main header, up to the first tile-part.
  Styles main;
  int64_t at = 4 + 2 + static_cast<int64_t>(seg.size());
  for (;;) {
    if (!w.U16(at, marker)) return false;
    if (marker == kSot) break;
    if (!Segment(w, at, marker, seg)) return false;
    if ((marker == kCod || marker == kCoc) && !TakeStyle(marker, seg, components, main)) {
      return false;
    }
    at += 2 + 2 + static_cast<int64_t>(seg.size());
  }

  // The tile-parts, each skipped by its length; their headers' styles are kept per tile.
  std::map<uint32_t, Styles> tiles;
  bool walked = false;
  for (;;) {
    uint8_t sot[12];
    if (!w.Read(at, sot, sizeof sot) || Be16(sot) != kSot || Be16(sot + 2) != 10) break;
    const uint32_t tile = Be16(sot + 4);
    const uint32_t partLength = Be32(sot + 6);
    if (tile >= cost.tiles) break;
    int64_t h = at + 12;
    bool header = true;
    while (header) {
      if (!w.U16(h, marker)) {
        header = false;
        break;
      }
      if (marker == kSod) break;
      if (!Segment(w, h, marker, seg)) {
        header = false;
        break;
      }
      if ((marker == kCod || marker == kCoc) && !TakeStyle(marker, seg, components, tiles[tile])) {
        header = false;
      }
      h += 2 + 2 + static_cast<int64_t>(seg.size());
    }
    if (!header) break;
    if (partLength == 0) {
      // The last tile-part runs to the end of the stream, which must be the end marker.
      uint32_t last = 0;
      cost.cutShort = !w.U16(w.length() - 2, last) || last != kEoc || w.length() - 2 < h;
      walked = true;
      break;
    }
    if (partLength < 14 || int64_t{partLength} > w.length() - at) break;
    at += partLength;
    if (w.U16(at, marker) && marker == kEoc) {
      walked = true;
      break;
    }
  }
  cost.walked = walked;
  Weigh(g, main, tiles, cost);
  return true;
}

}  // namespace logoconv::family

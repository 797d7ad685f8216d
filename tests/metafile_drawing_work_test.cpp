// The metafile player's drawing budget: what a drawing is charged, and where drawing stops
// when a small file asks for much work. Each case pins the work spent and the pixels.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "metafile_test_support.h"
#include "picture/decode_limits.h"
#include "picture/decoders/metafile/player.h"

namespace logoconv {
namespace {

using mftest::Emf;
namespace emr = mftest::emr;
namespace stock = mftest::stock;

constexpr uint32_t kRed = 0x0000FF;
constexpr int kSize = 400;  // a budget of 64 x 400 x 400 + 16e6 = 26.24e6

struct Played {
  double work = 0;
  std::vector<uint8_t> dib;
  // Blue, green, red of a pixel, top row first.
  uint32_t Pixel(int x, int y) const {
    const size_t stride = (size_t{kSize} * 3 + 3) / 4 * 4;
    const uint8_t* p = dib.data() + 40 + stride * static_cast<size_t>(kSize - 1 - y) + 3 * x;
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
};

Played Play(const std::vector<uint8_t>& bytes) {
  auto mf = metafile::EnhancedMetafile::FromBytes(bytes);
  Played out;
  if (!mf) return out;
  const size_t stride = (size_t{kSize} * 3 + 3) / 4 * 4;
  out.dib.assign(40 + stride * kSize, 0);
  EXPECT_EQ(mf->Play(kSize, kSize, out.dib.data(), out.dib.size(),
                     DecodeLimits{}.MetafileBudget(kSize, kSize)),
            metafile::PlayOutcome::kDrawn);
  out.work = mf->DrawingWork();
  return out;
}

// A solid red brush in handle 1 and the null pen.
Emf RedBrush() {
  Emf e;
  e.Rec(emr::kCreateBrushIndirect, {1, 0, kRed, 0});
  e.Rec(emr::kSelectObject, {1});
  e.Rec(emr::kSelectObject, {stock::kNullPen});
  return e;
}

// A one-pixel polyline of `segments` back and forth along the diagonal.
void Zigzag(Emf& e, int segments) {
  dibtest::Bytes line;
  line.I32(0).I32(0).I32(kSize - 1).I32(kSize - 1).U32(static_cast<uint32_t>(segments + 1));
  for (int i = 0; i <= segments; ++i) {
    const uint16_t at = i % 2 == 0 ? 0 : kSize - 1;
    line.U16(at).U16(at);
  }
  e.RecBytes(emr::kPolyline16, line.vec());
}

struct WorkCase {
  const char* name;
  std::function<void(Emf&)> records;
  double work;
  uint32_t centre;  // the pixel at (200, 200)
  uint32_t corner;  // the pixel at (399, 0), drawn by the last record when it is reached
};

std::vector<WorkCase> WorkCases() {
  auto lastRect = [](Emf& e) {
    e.Rec(emr::kSetRop2, {13});
    e.Rec(emr::kSelectObject, {stock::kNullPen});
    e.Rec(emr::kRectangle, {390, 0, 400, 10});
  };
  return {
      // 100 plain fills of the whole picture: each its area, and all drawn.
      {"CopyRectangles",
       [=](Emf& e) {
         for (int i = 0; i < 100; ++i) e.Rec(emr::kRectangle, {0, 0, kSize + 1, kSize + 1});
         lastRect(e);
       },
       16121756, 0xFF0000, 0xFF0000},
      // Through R2_XORPEN a pixel costs four more: the budget runs out on the
      // thirty-third, thirty-two are drawn (white again), and the last rectangle is left.
      {"XorRectanglesStop",
       [=](Emf& e) {
         e.Rec(emr::kSetRop2, {7});
         for (int i = 0; i < 100; ++i) e.Rec(emr::kRectangle, {0, 0, kSize + 1, kSize + 1});
         lastRect(e);
       },
       26440128, 0xFFFFFF, 0xFFFFFF},
      // A path of 20,000 ellipses as large as the picture: the points their curves flatten
      // into, sixteen each, cost more than the budget holds, so nothing is filled and
      // nothing after it is drawn.
      {"PathOfEllipses",
       [=](Emf& e) {
         e.Rec(emr::kBeginPath, {});
         for (int i = 0; i < 20000; ++i) e.Rec(emr::kEllipse, {0, 0, kSize, kSize});
         e.Rec(emr::kEndPath, {});
         e.Rec(emr::kFillPath, {0, 0, kSize, kSize});
         lastRect(e);
       },
       35781201, 0xFFFFFF, 0xFFFFFF},
      // A one-pixel zigzag of 160,000 runs goes through a mask: drawn, and so is what follows.
      {"RetracedThinLine",
       [=](Emf& e) {
         e.Rec(emr::kSelectObject, {stock::kBlackPen});
         Zigzag(e, 400);
         lastRect(e);
       },
       1598158, 0x000000, 0xFF0000},
      // A dashed pen ten pixels wide (PS_GEOMETRIC | PS_DASH) along a zigzag of 20
      // diagonals: each dash is stroked as a figure of its own, so every pixel of the
      // length costs 256 more. Drawn, and so is what follows; the centre falls in a dash.
      {"WideDashedZigzag",
       [=](Emf& e) {
         e.Rec(emr::kExtCreatePen, {2, 0, 0, 0, 0, 0x00010001, 10, 0, 0x00FF00, 0, 0});
         e.Rec(emr::kSelectObject, {2});
         Zigzag(e, 20);
         lastRect(e);
       },
       3002100, 0x00FF00, 0xFF0000},
      // The same along 200 diagonals costs more than the budget holds: nothing of it is
      // drawn, nor anything after it.
      {"WideDashedZigzagStops",
       [=](Emf& e) {
         e.Rec(emr::kExtCreatePen, {2, 0, 0, 0, 0, 0x00010001, 10, 0, 0x00FF00, 0, 0});
         e.Rec(emr::kSelectObject, {2});
         Zigzag(e, 200);
         lastRect(e);
       },
       29051688, 0xFFFFFF, 0xFFFFFF},
  };
}

class MetafileDrawingWork : public testing::TestWithParam<WorkCase> {};

TEST_P(MetafileDrawingWork, IsChargedAndStopsWhereThePinnedFiguresSay) {
  Emf e = RedBrush();
  GetParam().records(e);
  const Played p = Play(e.Build(0, 0, kSize, kSize));
  ASSERT_FALSE(p.dib.empty());
  EXPECT_NEAR(p.work, GetParam().work, 1.0);
  EXPECT_EQ(p.Pixel(200, 200), GetParam().centre);
  EXPECT_EQ(p.Pixel(399, 0), GetParam().corner);
}

INSTANTIATE_TEST_SUITE_P(Metafile, MetafileDrawingWork, testing::ValuesIn(WorkCases()),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace logoconv
#endif  // !_WIN32

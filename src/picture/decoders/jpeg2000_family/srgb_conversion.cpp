// The conversion to sRGB of the JPEG 2000 family: input tone curve and matrix to XYZ, the
// inverse matrix and tone curve back to sRGB, truncation to 8 bits. The constants are
// those of the built-in profiles the family's colour management carries (HP's 1998
// "sRGB IEC61966-2.1" and a grey profile of gamma 1.8); the order of every operation is
// kept as it is, since many results lie within 1e-15 of an integer before truncation.
// Everything is IEEE double; nothing here may be contracted into fused multiply-adds
// (no target we build for enables them).
#include "picture/decoders/jpeg2000_family/srgb_conversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"

namespace logoconv::family {

namespace {

constexpr int kGreySize = 256;
constexpr int kCurveSize = 1024;

struct Tables {
  std::array<double, kGreySize> grey{};       // grey tone curve, gamma 461/256
  std::array<double, kCurveSize> toLinear{};  // the sRGB curve as the profile stores it
  std::array<double, kCurveSize> toSrgb{};    // its numerical inverse
  double m[3][3] = {};                        // linear sRGB to XYZ (D50)
  double n[3][3] = {};                        // XYZ to linear sRGB

  Tables() {
    for (int i = 1; i < kGreySize; ++i) grey[i] = std::pow(i / 255.0, 461.0 / 256.0);
    for (int i = 0; i < kCurveSize; ++i) {
      const double u = i / 1023.0;
      const double f = u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
      toLinear[i] = std::round(65535 * f) / 65535;
    }
    BuildInverse();
    // Columns: the red, green and blue colorants, s15.16 numbers of the profile.
    constexpr int kColorants[3][3] = {
        {28578, 25241, 9376}, {14581, 46981, 3972}, {912, 6362, 46799}};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] = kColorants[r][c] / 65536.0;
    }
    Invert();
  }

  // For every target s = j / 1023: the middle of a run of curve entries equal to s (1 when
  // the run reaches the end of the curve), else the linear interpolation between the two
  // entries around s; 1 when nothing is found.
  void BuildInverse() {
    const auto& t = toLinear;
    for (int j = 0; j < kCurveSize; ++j) {
      const double s = j / 1023.0;
      double result = 1;
      for (int i = 0; i < kCurveSize; ++i) {
        if (t[i] == s) {
          int k = i;
          while (k + 1 < kCurveSize && t[k + 1] == s) ++k;
          result = k < kCurveSize - 1 ? (i / 1023.0 + k / 1023.0) / 2 : 1;
          break;
        }
        if (i < kCurveSize - 1 && t[i] < s && s < t[i + 1]) {
          result = i / 1023.0 + (s - t[i]) / (t[i + 1] - t[i]) * ((i + 1) / 1023.0 - i / 1023.0);
          break;
        }
      }
      toSrgb[j] = result;
    }
  }

  // The inverse through the adjugate and the determinant.
  void Invert() {
    const auto& a = m;
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    n[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    n[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    n[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    n[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    n[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    n[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    n[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    n[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    n[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  }
};

const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

// Linear interpolation in a table over 0..1; below and above it the end entries.
template <size_t N>
double LookUp(const std::array<double, N>& table, double x) {
  const double pos = x * static_cast<double>(N - 1);
  const double lo = std::floor(pos);
  if (lo < 0) return table[0];
  const double hi = std::ceil(pos);
  if (hi >= static_cast<double>(N)) return table[N - 1];
  const size_t l = static_cast<size_t>(lo);
  const size_t h = static_cast<size_t>(hi);
  return table[l] + (pos - lo) * (table[h] - table[l]);
}

void FromXyz(const Tables& t, double x, double y, double z, uint8_t rgb[3]) {
  for (int c = 0; c < 3; ++c) {
    const double linear = t.n[c][0] * x + t.n[c][1] * y + t.n[c][2] * z + 0.0;
    rgb[c] = static_cast<uint8_t>(LookUp(t.toSrgb, linear) * 255);
  }
}

void FromLinearRgb(const Tables& t, double r, double g, double b, uint8_t rgb[3]) {
  const double x = t.m[0][0] * r + t.m[0][1] * g + t.m[0][2] * b;
  const double y = t.m[1][0] * r + t.m[1][1] * g + t.m[1][2] * b;
  const double z = t.m[2][0] * r + t.m[2][1] * g + t.m[2][2] * b;
  FromXyz(t, x, y, z, rgb);
}

// Samples of one channel, normalised and (for the colour channels) through the sRGB
// curve, looked up by value for precisions up to 16 bits.
class ChannelCurve {
 public:
  ChannelCurve(const Component& c, bool linearise) : c_(c), linearise_(linearise) {
    // The table pays only when the component has more samples than it has entries: a tiny
    // picture of 16-bit samples would otherwise compute 65,536 values a channel.
    if (c.precision <= kTableBits && (uint64_t{1} << c.precision) <= uint64_t{c.width} * c.height) {
      table_.resize(size_t{1} << c.precision);
      for (size_t v = 0; v < table_.size(); ++v) table_[v] = Compute(v);
    }
  }
  double operator()(size_t x, size_t y) const {
    uint64_t v = static_cast<uint64_t>(c_.Sample(x, y));
    if (!table_.empty()) return table_[v & (table_.size() - 1)];
    // The bits the table would have kept.
    if (c_.precision <= kTableBits) v &= (uint64_t{1} << c_.precision) - 1;
    return Compute(v);
  }

 private:
  static constexpr uint32_t kTableBits = 16;
  double Compute(uint64_t v) const {
    const double x = Normalise(v, c_.precision);
    return linearise_ ? LookUp(TheTables().toLinear, x) : x;
  }
  const Component& c_;
  bool linearise_;
  std::vector<double> table_;
};

// For each output column (or row) the source column of a channel of step `step`, when the
// output runs at step `finest`: the nearest sample, ties to the upper left one. A channel at
// the output's own step that covers it maps each index to itself, which needs no table: a
// table would cost four bytes a column, more than the picture's own row.
class NearestMap {
 public:
  NearestMap() = default;
  NearestMap(uint32_t count, uint32_t finest, uint32_t step, uint32_t size) {
    if (step == finest && size >= count) return;
    map_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t pos = uint64_t{i} * finest;
      const uint64_t src = (2 * pos + step - 1) / (2 * uint64_t{step});
      map_[i] = static_cast<uint32_t>(std::min<uint64_t>(src, size - 1));
    }
  }
  uint32_t operator[](uint32_t i) const { return map_.empty() ? i : map_[i]; }

 private:
  std::vector<uint32_t> map_;
};

const Component* ChannelOfType(const Image& in, int type) {
  for (const Component& c : in.components) {
    if (c.type == type) return &c;
  }
  return nullptr;
}

}  // namespace

void SrgbFromGrey(double grey, uint8_t rgb[3]) {
  const Tables& t = TheTables();
  const double y = LookUp(t.grey, grey);
  FromXyz(t, 0.9642 * y, 1.0 * y, 0.8249 * y, rgb);
}

void SrgbFromRgb(double red, double green, double blue, uint8_t rgb[3]) {
  const Tables& t = TheTables();
  FromLinearRgb(t, LookUp(t.toLinear, red), LookUp(t.toLinear, green), LookUp(t.toLinear, blue),
                rgb);
}

void SrgbFromYcc(double luma, double cb, double cr, uint8_t rgb[3]) {
  const double r = luma + 1.402 * (cr - 0.5);
  const double g = luma - 0.34413 * (cb - 0.5) - 0.71414 * (cr - 0.5);
  const double b = luma + 1.772 * (cb - 0.5);
  SrgbFromRgb(r, g, b, rgb);
}

bool ConvertToSrgb(const Image& in, CxImage& picture) {
  const bool grey = in.space == ColourSpace::kSgray;
  const bool colour = in.space == ColourSpace::kSrgb || in.space == ColourSpace::kSycc;
  // Embedded profiles are not interpreted, and a picture without one has nothing to
  // convert from.
  if (!grey && !colour) return decoder::Fail(picture, msg::kCannotConvert);

  const int channelCount = grey ? 1 : 3;
  const Component* channels[3] = {};
  for (int i = 0; i < channelCount; ++i) {
    channels[i] = ChannelOfType(in, i);
    // Signed samples have no place on the profile's curves.
    if (channels[i] == nullptr || channels[i]->isSigned || channels[i]->precision == 0 ||
        channels[i]->precision > 32) {
      return decoder::Fail(picture, msg::kCannotConvert);
    }
  }
  if (in.components.empty()) return decoder::Fail(picture, msg::kCannotConvert);

  uint32_t hs = channels[0]->hstep;
  uint32_t vs = channels[0]->vstep;
  for (int i = 1; i < channelCount; ++i) {
    hs = std::min(hs, channels[i]->hstep);
    vs = std::min(vs, channels[i]->vstep);
  }
  if (hs == 0 || vs == 0) return decoder::Fail(picture, msg::kCannotConvert);
  const Component& first = in.components[0];
  const uint64_t width64 = uint64_t{first.width} * first.hstep / hs;
  const uint64_t height64 = uint64_t{first.height} * first.vstep / vs;
  if (width64 > UINT32_MAX || height64 > UINT32_MAX) {
    return decoder::Fail(picture, msg::kCannotCreate);
  }
  const uint32_t width = static_cast<uint32_t>(width64);
  const uint32_t height = static_cast<uint32_t>(height64);
  if (picture.Create(width, height, 24, picture.GetType()) == nullptr) {
    return decoder::Fail(picture, msg::kCannotCreate);
  }

  NearestMap columns[3];
  NearestMap rows[3];
  for (int i = 0; i < channelCount; ++i) {
    const Component& c = *channels[i];
    columns[i] = NearestMap(width, hs, c.hstep, c.width);
    rows[i] = NearestMap(height, vs, c.vstep, c.height);
  }
  // Rows past the filled ones are zero samples, which are black here too.
  const uint32_t filled = std::min(height, in.filledRows);
  uint8_t rgb[3];

  if (grey) {
    const Component& c = *channels[0];
    std::vector<uint8_t> table;
    if (c.precision <= 16) {
      table.resize(3 * (size_t{1} << c.precision));
      for (size_t v = 0; v < table.size() / 3; ++v) {
        SrgbFromGrey(Normalise(v, c.precision), &table[3 * v]);
      }
    }
    for (uint32_t y = 0; y < filled; ++y) {
      uint8_t* out = picture.GetBits(height - 1 - y);
      const size_t sy = rows[0][y];
      for (uint32_t x = 0; x < width; ++x, out += 3) {
        const uint64_t v = static_cast<uint64_t>(c.Sample(columns[0][x], sy));
        const uint8_t* p = rgb;
        if (table.empty()) {
          SrgbFromGrey(Normalise(v, c.precision), rgb);
        } else {
          p = &table[3 * (v & (table.size() / 3 - 1))];
        }
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
      }
    }
    return true;
  }

  const bool ycc = in.space == ColourSpace::kSycc;
  const ChannelCurve curves[3] = {ChannelCurve(*channels[0], !ycc),
                                  ChannelCurve(*channels[1], !ycc),
                                  ChannelCurve(*channels[2], !ycc)};
  const Tables& t = TheTables();
  for (uint32_t y = 0; y < filled; ++y) {
    uint8_t* out = picture.GetBits(height - 1 - y);
    for (uint32_t x = 0; x < width; ++x, out += 3) {
      const double a = curves[0](columns[0][x], rows[0][y]);
      const double b = curves[1](columns[1][x], rows[1][y]);
      const double c = curves[2](columns[2][x], rows[2][y]);
      if (ycc) {
        SrgbFromYcc(a, b, c, rgb);
      } else {
        FromLinearRgb(t, a, b, c, rgb);
      }
      out[0] = rgb[2];
      out[1] = rgb[1];
      out[2] = rgb[0];
    }
  }
  return true;
}

}  // namespace logoconv::family

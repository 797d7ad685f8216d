// Text for the player where there is no GDI: fonts found through fontconfig (the
// metric-compatible Liberation fonts stand in for Arial, Times New Roman and Courier New),
// glyphs placed by the record's spacing or the font's advances, aligned, opaque boxes,
// underline and strike-out.
#if !defined(_WIN32)

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GASP_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "picture/decoders/metafile/renderer.h"

namespace logoconv::metafile {

std::string Utf8(char32_t c) {
  // A lone surrogate or a code past Unicode is no character: cairo refuses it, and a
  // refused string would end all drawing, so it is shown as the replacement character.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

namespace {

// Fonts are found and cached by fontconfig on first use; the caches are given back when the
// process ends, so that leak checkers see nothing left behind.
void ReleaseFontCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

void KeepFontCachesUntilExit() {
  static const bool registered = std::atexit(ReleaseFontCaches) == 0;
  (void)registered;
}

// The family fontconfig is asked for: the face the metafile names, whose metric-compatible
// stand-ins fontconfig knows (Arial: Liberation Sans, and so on).
std::string Family(const std::string& face) {
  return face.empty() ? "Liberation Sans" : face;
}

}  // namespace

void Renderer::Text(double x, double y, const std::u32string& text, const std::vector<int32_t>& dx,
                    uint32_t options, const int32_t* rect, bool advanced) {
  const Font& font = dc_.font;
  // Heights are measured down the picture and widths across it, as GDI maps them.
  const Affine full = Full();
  const bool turned = std::fabs(full.b) > 1e-12 || std::fabs(full.c) > 1e-12;
  // Upright glyphs take the mapping's own scales, unless it turns by a quarter.
  const bool upright = !advanced && std::fabs(full.a) > 1e-6 && std::fabs(full.d) > 1e-6;
  const double scaleDown = upright ? std::fabs(full.d) : std::hypot(full.c, full.d);
  const double scaleAcross = upright ? std::fabs(full.a) : std::hypot(full.a, full.b);
  double em = font.height == 0 ? 16 : std::fabs(font.height * scaleDown);
  if (font.height > 0) em /= 1.15;  // a cell height holds the internal leading too
  if (!std::isfinite(em) || em < 0.5 || em > 4 * kCoordLimit) return;
  em = std::min(em, 8000.0);

  double ox, oy;
  const bool useCurrent = (dc_.textAlign & 1) != 0;
  Device(useCurrent ? dc_.curX : x, useCurrent ? dc_.curY : y, ox, oy);

  cairo_save(cr_);
  if (rect != nullptr && (options & 6) != 0) {
    double x0, y0, x1, y1;
    Device(rect[0], rect[1], x0, y0);
    Device(rect[2], rect[3], x1, y1);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0),
                    std::fabs(y1 - y0));
    if (options & 2) {  // opaque: the rectangle in the background colour
      const Colour bk = FromColorRef(dc_.bkColour);
      cairo_set_source_rgb(cr_, bk.r, bk.g, bk.b);
      if (options & 4) {
        cairo_fill_preserve(cr_);
      } else {
        cairo_fill(cr_);
      }
    }
    if (options & 4) cairo_clip(cr_);  // clipped
    cairo_new_path(cr_);
  }
  if (text.empty()) {
    cairo_restore(cr_);
    return;
  }
  KeepFontCachesUntilExit();
  cairo_select_font_face(cr_, Family(font.face).c_str(),
                         font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, em);
  // From the font's own tables, as GDI takes them: a positive height is the cell, ascent
  // and descent together (OS/2 usWinAscent and usWinDescent); the average width; whether
  // it wants grey edges at this size (its gasp table: small sizes of the common fonts
  // are drawn in black and white).
  double average = 0, ascent = -1, descent = -1;
  // Underline and strike-out: the heights of their middles above the baseline, and their
  // thicknesses, from the font's own tables.
  double underlineAt = -em / 10, underlineSize = em / 14, strikeAt = em / 4, strikeSize = em / 14;
  bool grey = true;
  double emExact = em;
  if (FT_Face face = cairo_ft_scaled_font_lock_face(cairo_get_scaled_font(cr_))) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double units = face->units_per_EM;
    if (os2 != nullptr && units > 0) {
      const double cell = static_cast<double>(os2->usWinAscent) + os2->usWinDescent;
      if (font.height > 0 && cell > 0)
        em = std::min(std::fabs(font.height * scaleDown) * units / cell, 8000.0);
      // GDI sizes the font in whole pixels, the fraction dropped.
      emExact = em;
      em = std::max(1.0, std::floor(em + 1e-9));
      average = em * os2->xAvgCharWidth / units;
      ascent = em * os2->usWinAscent / units;
      descent = em * os2->usWinDescent / units;
      strikeAt = em * os2->yStrikeoutPosition / units;
      strikeSize = em * os2->yStrikeoutSize / units;
    }
    if (units > 0 && face->underline_thickness > 0) {
      // FreeType gives the line's top; the table (and GDI) its middle.
      underlineAt = em * (face->underline_position + face->underline_thickness / 2) / units;
      underlineSize = em * face->underline_thickness / units;
    }
    const FT_Int gasp = FT_Get_Gasp(face, static_cast<FT_UInt>(std::lround(em)));
    grey = gasp == FT_GASP_NO_TABLE || (gasp & FT_GASP_DO_GRAY) != 0;
    cairo_ft_scaled_font_unlock_face(cairo_get_scaled_font(cr_));
  }
  // A width given by the font record stretches or narrows the glyphs to that average.
  double across = 1;
  if (font.width != 0 && average > 0) {
    across = std::clamp(std::fabs(font.width * scaleAcross) / average, 0.01, 100.0);
  }
  cairo_matrix_t fm;
  cairo_matrix_init_scale(&fm, std::min(em * across, 8000.0), em);
  cairo_set_font_matrix(cr_, &fm);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, grey ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_FULL);
  cairo_set_font_options(cr_, fo);
  cairo_font_options_destroy(fo);

  cairo_translate(cr_, ox, oy);
  // Escapement turns counter-clockwise in the logical space: on the picture that is the
  // other way round when the mapping turns the picture over.
  // The record's tenths of a degree are taken as a double before the sign: turned round as
  // an int, the most negative escapement would overflow.
  if (font.escapement != 0) {
    const double tenths = font.escapement;
    cairo_rotate(cr_, (full.Det() < 0 ? tenths : -tenths) / 10.0 * kPi / 180);
  }
  if (advanced && turned) cairo_rotate(cr_, std::atan2(full.b, full.a));
  // Upright glyphs still follow the record's spacing where the mapping turns it.
  const double slope =
      !advanced && turned && !dx.empty() && std::fabs(full.a) > 1e-12 ? full.b / full.a : 0;

  std::vector<std::string> glyphs(text.size());
  for (size_t i = 0; i < text.size(); ++i) glyphs[i] = Utf8(text[i]);
  // A Windows Metafile's text without spacing is given it by the conversion: the font
  // measured as large as it is on the screen the conversion happens on, in whole pixels
  // there, its positions kept in whole logical units. It is drawn at the picture's size
  // along that spacing.
  std::vector<double> converted;
  if (windows_ && dx.size() < text.size() && playback_.a != 0 && playback_.d != 0) {
    const double refAcross = scaleAcross / std::fabs(playback_.a);
    // No larger than the picture's own fonts may be: cairo loses memory on absurd sizes.
    const double emRef = std::min(8000.0, std::floor(emExact / std::fabs(playback_.d) + 1e-9));
    if (emRef >= 1 && std::isfinite(refAcross) && refAcross > 0) {
      cairo_matrix_t rm;
      cairo_matrix_init_scale(&rm, std::min(emRef * across, 8000.0), emRef);
      cairo_set_font_matrix(cr_, &rm);
      double pixels = 0, before = 0;
      for (const std::string& g : glyphs) {
        cairo_text_extents_t te;
        cairo_text_extents(cr_, g.c_str(), &te);
        pixels += te.x_advance;
        const double at = std::round(pixels / refAcross);
        converted.push_back((at - before) * scaleAcross);
        before = at;
      }
      cairo_set_font_matrix(cr_, &fm);
    }
  }
  // Advances: the record's own spacing when it gives one, else the conversion's or the
  // font's.
  std::vector<double> advances(text.size());
  double total = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i < dx.size()) {
      advances[i] = dx[i] * scaleAcross;
    } else if (i < converted.size()) {
      advances[i] = converted[i];
    } else {
      cairo_text_extents_t te;
      cairo_text_extents(cr_, glyphs[i].c_str(), &te);
      advances[i] = te.x_advance;
    }
    total += advances[i];
  }
  if (!std::isfinite(total) || std::fabs(total) > kCoordLimit) {
    cairo_restore(cr_);
    return;
  }
  cairo_font_extents_t fe;
  cairo_font_extents(cr_, &fe);
  if (ascent >= 0 && descent >= 0) {
    fe.ascent = ascent;
    fe.descent = descent;
  }
  double startX = 0, baseline = 0;
  switch (dc_.textAlign & 6) {
    case 2:
      startX = -total;
      break;  // right
    case 6:
      startX = -total / 2;
      break;  // centre
    default:
      break;
  }
  switch (dc_.textAlign & 24) {
    case 24:
      baseline = 0;
      break;  // baseline
    case 8:
      baseline = -fe.descent;
      break;  // bottom
    default:
      baseline = fe.ascent;
      break;  // top
  }
  // The text costs its box, and each glyph the area it covers, however close the record
  // sets them: glyphs laid on one another are each drawn. Glyphs larger than a page are
  // filled as outlines rather than rasterised whole and kept in the font's glyph cache.
  const double pictureArea = static_cast<double>(width_) * height_;
  const double glyphSide = em * std::max(1.0, across);
  const bool asOutlines = glyphSide > kLargestRasterGlyph;
  budget_ -= std::fabs(total) * (fe.ascent + fe.descent) + static_cast<double>(text.size()) +
             static_cast<double>(text.size()) * std::min(glyphSide * em, pictureArea);
  if (budget_ < 0) {
    stopped_ = true;
    cairo_restore(cr_);
    return;
  }
  if (dc_.bkMode == 2 && (options & 2) == 0) {
    const Colour bk = FromColorRef(dc_.bkColour);
    cairo_set_source_rgb(cr_, bk.r, bk.g, bk.b);
    cairo_rectangle(cr_, startX, baseline - fe.ascent, total, fe.ascent + fe.descent);
    cairo_fill(cr_);
  }
  const Colour tc = FromColorRef(dc_.textColour);
  cairo_set_source_rgb(cr_, tc.r, tc.g, tc.b);
  // Grey glyph edges are drawn in GDI's levels: the glyphs go through a mask of the text's
  // box whose coverage is put in GDI's steps and given GDI's weights.
  if (grey) {
    cairo_save(cr_);
    const double margin = em + 2;
    cairo_rectangle(cr_, std::min(startX, startX + total) - margin, baseline - fe.ascent - margin,
                    std::fabs(total) + 2 * margin, fe.ascent + fe.descent + 2 * margin);
    cairo_clip(cr_);
    cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
  }
  double pen = startX;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each glyph starts on a whole pixel, as GDI places them.
    cairo_move_to(cr_, std::floor(pen + 0.5), std::floor(baseline + slope * pen + 0.5));
    if (asOutlines) {
      cairo_text_path(cr_, glyphs[i].c_str());
    } else {
      cairo_show_text(cr_, glyphs[i].c_str());
    }
    pen += advances[i];
  }
  if (asOutlines) {
    cairo_save(cr_);
    cairo_set_antialias(cr_, grey ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }
  if (grey) {
    cairo_pattern_t* glyphMask = cairo_pop_group(cr_);
    cairo_surface_t* ms = nullptr;
    if (cairo_pattern_get_surface(glyphMask, &ms) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(ms) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(ms) == CAIRO_FORMAT_A8) {
      cairo_surface_flush(ms);
      uint8_t* md = cairo_image_surface_get_data(ms);
      const int mw = cairo_image_surface_get_width(ms), mh = cairo_image_surface_get_height(ms);
      const size_t mstride = static_cast<size_t>(cairo_image_surface_get_stride(ms));
      // Coverage in steps of 15, each given the weight GDI gives it (measured: black text on
      // white comes out 0, 77, 104, ... 240, then nothing for the faintest three steps).
      static constexpr uint8_t kWeight[18] = {255, 178, 151, 131, 115, 101, 88, 77, 66,
                                              56,  47,  38,  30,  22,  15,  0,  0,  0};
      for (int yy = 0; yy < mh; ++yy) {
        uint8_t* row = md + mstride * static_cast<size_t>(yy);
        for (int xx = 0; xx < mw; ++xx) row[xx] = kWeight[(255 - row[xx]) / 15];
      }
      cairo_surface_mark_dirty(ms);
    }
    cairo_set_source_rgb(cr_, tc.r, tc.g, tc.b);
    cairo_mask(cr_, glyphMask);
    cairo_pattern_destroy(glyphMask);
    cairo_restore(cr_);
  }
  if (font.underline || font.strikeOut) {
    // Centred on their heights above the baseline the glyphs stand on, in whole pixels.
    const double line = std::floor(baseline + 0.5);
    auto bar = [&](double at, double size) {
      cairo_rectangle(cr_, startX, std::round(line - at - size / 2), total,
                      std::max(1.0, std::round(size)));
    };
    if (font.underline) bar(underlineAt, underlineSize);
    if (font.strikeOut) bar(strikeAt, strikeSize);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
  if (useCurrent) {
    // The current position moves on by the text's width, in logical units.
    const double a = Full().a;
    if (a != 0 && std::isfinite(total / a)) dc_.curX += total / a;
  }
}

}  // namespace logoconv::metafile

#endif  // !_WIN32

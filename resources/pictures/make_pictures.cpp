// Draws the pictures of the status windows (our own artwork: soft
// backgrounds with a mark of arrows in a ring) and writes them as JPEG files.
// Run again only to change them:
//   g++ -std=c++20 -O2 make_pictures.cpp -ljpeg -o /tmp/make_pictures && /tmp/make_pictures .
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct Rgb {
  double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

struct Look {
  const char* file;
  Rgb top, bottom, accent, band;
  bool bandOnTop;
};

void Draw(const Look& look, const std::string& folder) {
  const int w = 446, h = 264;
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
  const double cx = 224, cy = 62, outer = 34, inner = 24;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Rgb c = Mix(look.top, look.bottom, static_cast<double>(y) / h);
      // A band across the window, light at its edges.
      const bool inBand = look.bandOnTop ? y < 14 : (y > h - 40 && y < h - 34);
      if (inBand) c = look.band;
      // The mark: a ring with two arrow heads, going round.
      const double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
      const double angle = std::atan2(dy, dx);
      const bool ring = d > inner && d < outer && std::fmod(angle + 2 * M_PI, M_PI) > 0.35;
      const double ax = std::fabs(dx) - outer + 5, ay = dy;
      const bool head = (dy < 0 ? dx > 0 : dx < 0) && ax > -14 && ax < 14 && std::fabs(ay) < 14 - std::fabs(ax) &&
                        std::fabs(ay) < 9 && d > inner - 8 && d < outer + 8 && std::fabs(dy) < 12;
      if (ring || head) c = Mix(look.accent, look.band, std::fabs(dy) / outer * 0.35);
      // A thin rule under the mark.
      if (y == 112 && x > 150 && x < 296) c = Mix(c, look.accent, 0.6);
      unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<unsigned char>(c.r);
      p[1] = static_cast<unsigned char>(c.g);
      p[2] = static_cast<unsigned char>(c.b);
    }
  }
  const std::string path = folder + "/" + look.file;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = &pixels[static_cast<size_t>(info.next_scanline) * w * 3];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  Draw({"logo_projeto.jpg", {236, 242, 242}, {205, 222, 222}, {64, 128, 128}, {96, 160, 160}, true}, folder);
  Draw({"logo_novostyle_zeb.jpg", {250, 250, 250}, {232, 234, 238}, {0, 102, 178}, {74, 74, 74}, false}, folder);
  Draw({"logo_novostyle_nur.jpg", {250, 250, 248}, {232, 238, 230}, {46, 139, 87}, {74, 74, 74}, false}, folder);
  return 0;
}

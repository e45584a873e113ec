#pragma once
// Pictures for the windows: decoded pixels in an image of the window toolkit.
#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

class Fl_RGB_Image;

namespace platform {

// A decoded picture; empty until something is assigned to it. Copies share
// the same pixels.
class Picture {
 public:
  bool Empty() const { return !image_; }
  int Width() const;
  int Height() const;
  // Bytes per pixel: 3 (RGB).
  int Depth() const;
  // Row after row, Width() * Depth() bytes each; null when empty.
  const unsigned char* Pixels() const;
  // The toolkit image for a window's box; null when empty.
  Fl_RGB_Image* Image() const { return image_.get(); }

 private:
  friend Picture DecodeJpeg(std::span<const unsigned char> bytes, std::string_view label);
  std::shared_ptr<Fl_RGB_Image> image_;
};

// The decoder's error: the bytes are not a complete, valid JPEG picture.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes a JPEG picture held in memory; never reads outside `bytes`. Throws
// PictureError naming `label` when the bytes are not a complete, valid JPEG
// picture (a truncated or damaged one included).
Picture DecodeJpeg(std::span<const unsigned char> bytes, std::string_view label);

}  // namespace platform

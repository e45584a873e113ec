#pragma once
// Pictures for the windows: decoded pixels in an image of the window toolkit.
#include <cstddef>
#include <memory>
#include <span>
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
  friend int DecodeJpeg(std::span<const unsigned char> bytes, Picture& picture, std::string& reason);
  std::shared_ptr<Fl_RGB_Image> image_;
};

// Decodes a JPEG picture held in memory into `picture`; never reads outside
// `bytes`. Answers 0; EINVAL when the bytes are not a complete, valid JPEG
// picture (a truncated or damaged one included), ENOMEM when its pixels
// cannot be held: `reason` then holds the decoder's words, and `picture` is
// left as it was.
[[nodiscard]] int DecodeJpeg(std::span<const unsigned char> bytes, Picture& picture, std::string& reason);

}  // namespace platform

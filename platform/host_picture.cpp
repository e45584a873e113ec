#include "platform/host_picture.h"

#include <FL/Fl_RGB_Image.H>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <new>

namespace platform {

int Picture::Width() const { return image_ ? image_->w() : 0; }
int Picture::Height() const { return image_ ? image_->h() : 0; }
int Picture::Depth() const { return image_ ? image_->d() : 0; }
const unsigned char* Picture::Pixels() const {
  return image_ ? reinterpret_cast<const unsigned char*>(image_->data()[0]) : nullptr;
}

namespace {

// The decoder reports errors by a jump out of the library; every warning is
// about damaged data (a premature end, bytes between markers) and counts as
// an error too, so only a complete picture is ever shown.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
  if (level < 0) OnError(info);  // a warning; trace messages (level >= 0) are ignored
}

// Only plain data lives here, so the jump out of the library skips no
// destructor.
struct Decoding {
  jpeg_decompress_struct info;
  ErrorManager error;
  unsigned char* pixels;
  int width;
  int height;
  bool tooLarge;  // the pixels could not be held
};

bool Decode(Decoding& d, const unsigned char* data, std::size_t size) {
  d.pixels = nullptr;
  d.tooLarge = false;
  d.info.err = jpeg_std_error(&d.error.pub);
  d.error.pub.error_exit = OnError;
  d.error.pub.emit_message = OnMessage;
  d.error.message[0] = '\0';
  if (setjmp(d.error.jump) != 0) {
    jpeg_destroy_decompress(&d.info);
    delete[] d.pixels;
    d.pixels = nullptr;
    return false;
  }
  jpeg_create_decompress(&d.info);
  // The bounded memory source: the library never reads past `size` bytes.
  jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d.info, TRUE);
  d.info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d.info);
  d.width = static_cast<int>(d.info.output_width);
  d.height = static_cast<int>(d.info.output_height);
  const std::size_t stride = static_cast<std::size_t>(d.info.output_width) * 3;
  d.pixels = new (std::nothrow) unsigned char[stride * d.info.output_height];
  if (d.pixels == nullptr) {
    d.tooLarge = true;
    std::snprintf(d.error.message, sizeof d.error.message, "picture of %dx%d pixels too large", d.width, d.height);
    jpeg_destroy_decompress(&d.info);
    return false;
  }
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = d.pixels + stride * d.info.output_scanline;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  jpeg_destroy_decompress(&d.info);
  return true;
}

}  // namespace

int DecodeJpeg(std::span<const unsigned char> bytes, Picture& picture, std::string& reason) {
  reason.clear();
  Decoding d{};
  if (!Decode(d, bytes.data(), bytes.size())) {
    reason = d.error.message;
    return d.tooLarge ? ENOMEM : EINVAL;
  }
  std::unique_ptr<unsigned char[]> pixels(d.pixels);
  auto image = std::make_shared<Fl_RGB_Image>(pixels.get(), d.width, d.height, 3);
  image->alloc_array = 1;  // from here the image frees the pixels
  pixels.release();
  picture.image_ = std::move(image);
  return 0;
}

}  // namespace platform

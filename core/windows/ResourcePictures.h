#pragma once
// The pictures linked into the program, loaded for the windows that show
// them. They are decoded into the window library's pictures, which the rest
// of the core does not link.
#include <string_view>

#include "core/system/Exception.h"
#include "platform/host_picture.h"

namespace vr {

// The decoder's error: the bytes are not a complete, valid JPEG picture.
class PictureError : public Exception {
 public:
  using Exception::Exception;
};

// Loads the picture linked into the program as the resource of type "JPEG"
// named Nome into Imagem. A missing or empty resource leaves Imagem as it is;
// bytes that are no valid JPEG picture raise PictureError ("Imagem JPEG
// "<Nome>" inválida: " and the decoder's words).
void CarregarImagemJPEGRecurso(std::string_view Nome, platform::Picture& Imagem);

}  // namespace vr

#pragma once
// The pictures linked into the program, loaded for the windows that show
// them. They are decoded into the window library's pictures, which the rest
// of the core does not link.
#include <string_view>

#include "platform/host_picture.h"

namespace vr {

// Loads the picture linked into the program as the resource of type "JPEG"
// named Nome into Imagem. A missing or empty resource leaves Imagem as it is;
// bytes that are no valid JPEG picture raise platform::PictureError.
void CarregarImagemJPEGRecurso(std::string_view Nome, platform::Picture& Imagem);

}  // namespace vr

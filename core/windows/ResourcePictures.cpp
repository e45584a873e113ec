#include "core/windows/ResourcePictures.h"

#include "platform/host_resources.h"

namespace vr {

void CarregarImagemJPEGRecurso(std::string_view Nome, platform::Picture& Imagem) {
  const auto recurso = platform::FindResource("JPEG", Nome);
  if (!recurso || recurso->empty()) return;
  Imagem = platform::DecodeJpeg(*recurso, Nome);
}

}  // namespace vr

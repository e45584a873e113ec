/*
 * Finds a linked JPEG resource by name and decodes it into the caller's picture, throwing
 * PictureError when decoding fails.
 */
#include "core/windows/ResourcePictures.h"

#include <string>

#include "platform/host_resources.h"

namespace vr {

void CarregarImagemJPEGRecurso(std::string_view Nome, platform::Picture& Imagem) {
  const auto recurso = platform::FindResource("JPEG", Nome);
  // Nothing to decode, so Imagem keeps its old picture.
  if (!recurso || recurso->empty()) return;
  std::string motivo;
  if (platform::DecodeJpeg(*recurso, Imagem, motivo) != 0) {
    throw PictureError("Imagem JPEG \"" + std::string(Nome) + "\" inválida: " + motivo);
  }
}

}  // namespace vr

/*
 * Computes a CRC-32 over a stream's bytes from its current position to the end, block by block,
 * and returns the stream to that position even when reading fails.
 */
#include "core/files/Common.h"

#include <memory>

#include "core/system/Exception.h"
#include "core/text/aCRC32.h"

namespace vr {

bool AllOrNothing = false;
bool RenameIfInUse = false;

std::uint32_t CRC32Stream(std::istream& Stream) {
  const std::istream::pos_type posicao = Stream.tellg();
  if (posicao == std::istream::pos_type(-1)) throw Exception("CRC32Stream: o fluxo não informa a posição");
  const auto restaurar = [&] {
    // Reaching the end sets eofbit and failbit, which would make seekg fail unless cleared first.
    Stream.clear();
    Stream.seekg(posicao);
  };
  std::unique_ptr<char[]> bloco(new char[CrcBlockSize]);
  std::uint32_t crc = CRC32Init();
  try {
    for (;;) {
      Stream.read(bloco.get(), static_cast<std::streamsize>(CrcBlockSize));
      const std::streamsize lidos = Stream.gcount();
      if (Stream.bad()) throw Exception("CRC32Stream: erro de leitura do fluxo");
      if (lidos <= 0) break;
      crc = CRC32Update(bloco.get(), crc, static_cast<std::size_t>(lidos));
      // A short last block sets eof, so the loop stops once that block is hashed.
      if (Stream.eof()) break;
    }
  } catch (...) {
    restaurar();
    throw;
  }
  restaurar();
  return CRC32Final(crc);
}

}  // namespace vr

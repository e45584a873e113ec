#include "core/system/uvrUpdConstante.h"

namespace vr {

std::string UltimoErro;
std::int32_t TotalItens = 0;
std::int32_t PassoProgressoTotal = 0;
std::int32_t AvancoProgresso = 0;
std::int32_t BaseProgresso = 0;
bool AtualizacaoCancelada = false;
std::int32_t ItemAtual = 0;

platform::ReentrantLock& SecaoCriticaArquivos() {
  // Created on first use, so every unit that starts before this one may
  // already take it; lives until the process ends.
  static platform::ReentrantLock* lock = new platform::ReentrantLock();
  return *lock;
}

}  // namespace vr

#pragma once
// Operation codes of a requirement, the Boolean texts of the log lines and the
// process-wide globals that several parts of both programs share.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/reentrant_lock.h"

namespace vr {

// Operation codes ("cdTipoOperacao").
inline constexpr int opNone = 0;
inline constexpr int opUpdateIfVersionDiffers = 1;
inline constexpr int opRun = 2;
inline constexpr int opRemoveFile = 3;
inline constexpr int opRemoveFolder = 4;
inline constexpr int opUpdateIfVersionLower = 5;
inline constexpr int opShutdown = 6;
inline constexpr int opRunRemotely = 7;
inline constexpr int opRegisterDll = 8;
inline constexpr int opCopyAndUnzip = 9;
inline constexpr int opApplyUpdateFile = 10;

// Names of the operation codes, indexed by the code (0 to 10).
inline constexpr std::array<std::string_view, 11> OperationNames = {
    "Nenhuma",
    "Atualizar se versão diferente",
    "Executar",
    "Remover arquivo",
    "Remover diretório",
    "Atualizar se versão menor",
    "Shutdown",
    "Executar remotamente",
    "Registrar DLL (regsvr32)",
    "Copiar e descompactar (ZIP)",
    "Aplicar patch de atualização",
};

// Texts of a Boolean in log lines, indexed by the Boolean.
inline constexpr std::array<std::string_view, 2> TextoBooleano = {"false", "true"};

// The last error text of the file routines: a catalogue message or a system
// error text.
extern std::string UltimoErro;

// Process-wide re-entrant lock that serialises the file routines.
platform::ReentrantLock& SecaoCriticaArquivos();

// Progress counters of the executor's run and of the transfer display.
extern std::int32_t TotalItens;
extern std::int32_t PassoProgressoTotal;
extern std::int32_t AvancoProgresso;
extern std::int32_t BaseProgresso;

// The user has cancelled the update (executor).
extern bool AtualizacaoCancelada;
// Items started so far in the executor's run.
extern std::int32_t ItemAtual;

}  // namespace vr

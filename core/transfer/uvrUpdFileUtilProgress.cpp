// The transfer display: the progress handlers of the FTP and HTTP(S)
// clients and the show/hide routine of the lent controls.
#include <climits>
#include <cmath>
#include <cstdio>

#include "core/net/FtpClient.h"
#include "core/system/uvrUpdConstante.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdTranslator.h"
#include "platform/host_processes.h"

namespace vr {

namespace {

// Lets the host window handle its waiting events.
void PumpMessages() { platform::ProcessWaitingMessages(); }

// Delphi's Round: halves go to the even neighbour.
std::int64_t RoundHalfEven(double valor) { return static_cast<std::int64_t>(std::nearbyint(valor)); }

std::string FormatRate(double taxa) {
  char texto[64];
  std::snprintf(texto, sizeof texto, "%.2f KB/s", taxa);
  return texto;
}

}  // namespace

void MostrarControlesTransferencia(bool Visivel) {
  if (BarraProgressoItem == nullptr) return;
  BarraProgressoItem->SetControlVisible(Visivel);
  if (LabelTarefa != nullptr) LabelTarefa->SetControlVisible(Visivel);
  if (LabelTaxaTransferencia != nullptr) {
    LabelTaxaTransferencia->SetControlVisible(Visivel);
    if (Visivel) LabelTaxaTransferencia->SetLabelCaption("");
  }
  if (ControleExtraTransferencia != nullptr) ControleExtraTransferencia->SetControlVisible(Visivel);
  PumpMessages();
}

void TransferHandler::StartMeasure() {
  Cancelado = false;
  Inicio = std::chrono::steady_clock::now();
  AvancoProgresso = 0;
  BaseProgresso = 0;
  Taxa = 0;
}

void TransferHandler::SetMaximum(std::int64_t Maximo) {
  barMaximum_ = Maximo;
  // The bar counts in int: a file beyond its range is shown in larger units.
  bytesPerBarUnit_ = Maximo > INT_MAX ? Maximo / INT_MAX + 1 : 1;
  const auto maximoBarra = static_cast<int>(Maximo / bytesPerBarUnit_);
  BarraProgressoItem->SetBarMaximum(maximoBarra);
  // The overall bar moves about 1000 / TotalItens positions per file.
  PassoProgressoTotal =
      TotalItens > 0 ? static_cast<std::int32_t>(RoundHalfEven(maximoBarra / (1000.0 / TotalItens))) : 0;
}

void TransferHandler::ProgressStep(std::int64_t Current) {
  Taxa = 0;
  ++ContadorEventosProgresso;

  // The elapsed time as the time of day it would be, in 16-bit seconds.
  const auto decorrido =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Inicio).count();
  const std::int64_t horas = (decorrido / 3600000) % 24;
  const std::int64_t minutos = (decorrido / 60000) % 60;
  const std::int64_t segundosRelogio = (decorrido / 1000) % 60;
  const auto segundos = static_cast<std::uint16_t>(horas * 3600 + minutos * 60 + segundosRelogio);
  const double t = segundos + static_cast<double>(decorrido % 1000) / 1000.0;

  if (t > 0) Taxa = static_cast<double>(Current) / 1024.0 / t;
  std::string restante;
  if (Taxa > 0) {
    const auto r = static_cast<std::uint16_t>(
        static_cast<std::int64_t>(static_cast<double>(barMaximum_ - Current) / 1024.0 / Taxa));
    char tempo[32];
    std::snprintf(tempo, sizeof tempo, "%2d:%2d:%2d", r / 3600, (r / 60) % 60, r % 60);
    restante = Traduzir(28, std::string(tempo));
  }
  if (LabelTaxaTransferencia != nullptr) LabelTaxaTransferencia->SetLabelCaption(Traduzir(29, FormatRate(Taxa), restante));

  const auto posicao = static_cast<std::int32_t>(Current / bytesPerBarUnit_);
  BarraProgressoItem->SetBarPosition(posicao);
  AvancoProgresso = posicao - BaseProgresso;
  if (PassoProgressoTotal > 0 && AvancoProgresso > PassoProgressoTotal) {
    if (BarraProgressoTotal != nullptr) {
      BarraProgressoTotal->StepForward(static_cast<int>(RoundHalfEven(static_cast<double>(AvancoProgresso) / PassoProgressoTotal)));
    }
    BaseProgresso = posicao - (AvancoProgresso % PassoProgressoTotal);
  }

  if (ContadorEventosProgresso >= 10) {
    ContadorEventosProgresso = 0;
    PumpMessages();
  }
}

void TFTPHandler::AtualizarProgresso(std::int64_t Total, std::int64_t Current, bool& Cancel) {
  if (BarraProgressoItem == nullptr) return;
  const std::int64_t bloco = FtpClient::FTPBufferSize;
  if (!transferStarted_ || Current <= bloco) {
    // The first block: the measure starts.
    transferStarted_ = true;
    StartMeasure();
    if (TamanhoArquivo == -1) TamanhoArquivo = 500000;
    SetMaximum(Total > 0 ? Total : static_cast<std::int64_t>(TamanhoArquivo));
    return;
  }
  if (Current < Total) {
    ProgressStep(Current);
    if (Cancelado) Cancel = true;
    return;
  }
  // The end of the file.
  if (LabelTaxaTransferencia != nullptr) LabelTaxaTransferencia->SetLabelCaption("");
  PumpMessages();
  TamanhoArquivo = 0;
  BarraProgressoItem->SetBarPosition(0);
}

void THTTPHandler::AtualizarProgresso(std::int64_t Total, std::int64_t Current, bool& Cancel) {
  if (BarraProgressoItem == nullptr) return;
  if (Total == 0) {
    // The size is not known yet.
    StartMeasure();
    BarraProgressoItem->SetBarTag(1);
    return;
  }
  if (BarraProgressoItem->Tag() == 1) {
    BarraProgressoItem->SetBarTag(0);
    SetMaximum(Total);
  }
  ProgressStep(Current);
  if (Cancelado) Cancel = true;
}

}  // namespace vr

// The distribution-service branch of the transfer unit.
#include <climits>
#include <cstdio>

#include "core/text/PeerText.h"
#include "core/distribution/uKVSConnection.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdUtil.h"

namespace vr {

// Logs the announced size, then scales the bar, which counts in int: a size beyond INT_MAX is
// shown in larger units. For example, 5,000,000,000 bytes gives 5,000,000,000 / 2,147,483,647 + 1
// = 3 bytes per unit and a maximum of 1,666,666,666.
void TKVSHandler::DownloadIniciado(std::int64_t Size) {
  if (Log != nullptr) {
    char texto[96];
    std::snprintf(texto, sizeof texto, "Iniciando Download (Tamanho %lld Bytes)", static_cast<long long>(Size));
    Log->AdicionarItem(texto);
  }
  if (Barra != nullptr) {
    bytesPerBarUnit_ = Size > INT_MAX ? Size / INT_MAX + 1 : 1;
    Barra->SetBarMaximum(static_cast<int>(Size / bytesPerBarUnit_));
  }
}

void TKVSHandler::Progresso(std::int64_t Position) {
  // Divides by the unit DownloadIniciado chose, so the position stays on the same scale as the
  // maximum.
  if (Barra != nullptr) Barra->SetBarPosition(static_cast<int>(Position / bytesPerBarUnit_));
}

void TKVSHandler::DownloadFinalizado() {
  if (Log != nullptr) Log->AdicionarItem("Download Finalizado");
}

void TKVSHandler::Aguardando(std::int32_t Remaining) {
  // Appends the remaining count to the task caption that BaixarKVS captured before the transfer
  // began.
  if (LabelTarefa != nullptr) LabelTarefa->SetLabelCaption(TextoTarefa + " (" + std::to_string(Remaining) + ")");
}

void TKVSHandler::Registrar(const std::string& Msg) {
  if (Log != nullptr) Log->AdicionarItem(Msg);
}

void SepararNomeVersao(const std::string& S, std::string& Nome, std::string& Versao) {
  const size_t esquema = S.find("://");
  std::string segmento = esquema == std::string::npos ? (S.size() > 2 ? S.substr(2) : "") : S.substr(esquema + 3);
  if (const size_t barra = segmento.rfind('/'); barra != std::string::npos) segmento.erase(0, barra + 1);
  const size_t sublinhado = segmento.rfind('_');
  if (sublinhado == std::string::npos) {
    Nome.clear();
    Versao = segmento;
  } else {
    Nome = segmento.substr(0, sublinhado);
    Versao = segmento.substr(sublinhado + 1);
  }
}

bool BaixarKVS(const std::string& Origem, const std::string& Servidor2, const std::string& Servidor3,
               const std::string& Destino, const std::string& Usuario, const std::string& Senha,
               std::int32_t Versao, bool bArqTemporarioExiste, TvrUpdLog& Log, bool& EhPatch) {
  EhPatch = true;
  auto conexao = std::make_unique<TKVSConnection>();
  TKVSHandler handler(&Log, BarraProgressoItem);
  conexao->SetOnDownloadBegin([&handler](IKVSConnection&, std::int64_t Size) { handler.DownloadIniciado(Size); });
  conexao->SetOnProgress([&handler](IKVSConnection&, std::int64_t Position) { handler.Progresso(Position); });
  conexao->SetOnDownloadEnd([&handler](IKVSConnection&) { handler.DownloadFinalizado(); });
  conexao->SetOnWait([&handler](IKVSConnection&, std::int32_t Remaining) { handler.Aguardando(Remaining); });
  conexao->SetOnLog([&handler](IKVSConnection&, const std::string& Msg) { handler.Registrar(Msg); });
  handler.TextoTarefa = LabelTarefa != nullptr ? LabelTarefa->LabelCaption() : "";

  // Keeps the non-empty servers in the order their hosts are added, so entry n - 1 is the host
  // tried n-th.
  std::vector<std::string> servidores;
  for (const std::string* servidor : {&Origem, &Servidor2, &Servidor3}) {
    if (servidor->empty()) continue;
    servidores.push_back(*servidor);
    conexao->AddHost("vrLoader", Usuario, Senha, "password", TKVSConnection::GetBaseURL(*servidor, "http://"));
  }

  // Counts the attempts. The loop stops at the first host that yields a token or when NextHost
  // reports no further host.
  std::size_t n = 0;
  do {
    conexao->Authenticate();
    ++n;
  } while (!conexao->HasToken() && conexao->NextHost());
  if (!conexao->HasToken()) {
    Log.AdicionarErro("Não foi possível autenticar-se no KVServer: ");
    return false;
  }

  // The server string of the host that gave the token names the file.
  if (n > servidores.size()) throw Exception("Invalid server");
  std::string nome, versaoNova;
  SepararNomeVersao(servidores[n - 1], nome, versaoNova);
  // A version of kNotInstalled becomes "0", which later rules out a patch.
  const std::string instalada = Versao == kNotInstalled ? "0" : std::to_string(Versao);
  Log.Adicionar(" - DebugKVSFileName: " + nome);
  Log.Adicionar(" - DebugKVSNewVersion: " + versaoNova);
  // Asks for a patch only when a temporary file exists and a version is installed. For example,
  // nome "APP", installed 11 and new "12" ask for "PATCH_APP_11_12"; otherwise "APP_12".
  EhPatch = bArqTemporarioExiste && instalada != "0";
  const std::string pedido =
      EhPatch ? "PATCH_" + Maiusculas(nome) + "_" + instalada + "_" + versaoNova : Maiusculas(nome) + "_" + versaoNova;
  Log.Adicionar(" - DebugKVSFileNameToAsk: " + pedido);

  std::string url;
  PeerString status;
  conexao->GetFileLocation(pedido, url, status, EhPatch);
  // Downloads only with an accepted status and a non-empty URL; success is judged by the file
  // existing afterwards.
  if (conexao->IsStatusAccepted(status) && !url.empty()) {
    conexao->DownloadFile(url, Destino);
    return FileExistsOnHost(Destino);
  }
  // An empty status means the server did not find the file.
  Log.AdicionarErro(status.empty() ? "O arquivo não foi localizado no KVServer"
                                   : "O status do arquivo no KVServer é inválido. Status: " + status.Shown());
  EhPatch = false;
  return false;
}

}  // namespace vr

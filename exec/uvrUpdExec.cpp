#include "exec/uvrUpdExec.h"

#include <array>
#include <span>

#include <algorithm>
#include <exception>

#include "core/config/IniFile.h"
#include "core/text/TextLines.h"
#include "core/transfer/uvrBinaryPatch.h"
#include "core/text/uvrFuncoes.h"
#include "core/files/uvrFuncoesFile.h"
#include "core/config/uvrUpdConfig.h"
#include "core/system/uvrUpdConstante.h"
#include "core/config/uvrUpdCriptografia.h"
#include "core/system/uvrUpdEsperaChamador.h"
#include "core/log/uvrUpdException.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/config/uvrUpdIni.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/decision/uvrUpdVerificacao.h"
#include "core/tables/uvrUpdVersao.h"
#include "exec/uvrUpdExecStatusBase.h"
#include "exec/uvrUpdReiniciar.h"
#include "exec/uvrUpdZipUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_files.h"
#include "platform/host_datetime.h"
#include "platform/host_forms.h"
#include "platform/host_machine.h"
#include "platform/host_paths.h"
#include "platform/host_processes.h"
#include "updatefile/DoUpdate.h"
#include "updatefile/Progress.h"
#include "updatefile/UpdateGlobals.h"

namespace vr {

namespace {

constexpr const char* kCancelado = " - ERRO : Atualização cancelada pelo usuário.";

std::string Minusculas(std::string texto) {
  std::transform(texto.begin(), texto.end(), texto.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return texto;
}

std::string Parametro(size_t indice) {
  const auto& parametros = platform::CommandLineParameters();
  return indice < parametros.size() ? parametros[indice] : std::string();
}

}  // namespace

bool TextoEhSim(const std::string& Texto) { return Minusculas(Texto) == "s"; }

std::string ExtraiaServidor(const std::string& Origem) {
  if (Maiusculas(Origem).find("FTP:") != std::string::npos) return GetToken(Origem, "\\", 1);
  return GetToken(Origem, "/", 1) + "/" + GetToken(Origem, "/", 2) + "/" + GetToken(Origem, "/", 3);
}

TvrUpdExec::TvrUpdExec(TfvrUpdExecStatusBase* Janela)
    : TvrUpdClasseBasica(LogExecucao, &LogResultado, -1, "TvrUpdExec"), janela_(Janela) {
  InicioExecucao = platform::LocalNow();
  FimExecucao = InicioExecucao;
  Log.AdicionarItem("Inicio da execução");
  Log.Adicionar("#Create#");
  CaminhoAplicacao.clear();
  Log.AdicionarItem("Criando definição do arquivo de alterações");
  Alteracoes = std::make_unique<TvrUpdDadosAlteracoes>();
  Log.AdicionarItem("Arquivos de alterações definido com sucesso");
  Log.AdicionarItem("Criando definição do arquivo de histórico");
  Historico = std::make_unique<TvrUpdDadosHistorico>();
  Log.AdicionarItem("Arquivos de histórico definido com sucesso");
  Log.AdicionarItem("Criando definição do arquivo de requisitos...");
  Requisitos = std::make_unique<TvrUpdDadosRequisitos>();
  Log.AdicionarItem("Arquivos de requisitos definido com sucesso");
  if (oUpdIni) oUpdIni->Log = &Log;
}

void TvrUpdExec::Inicialize() {
  Log.AdicionarItem("Carregando \"CdSistema\" do vrCFG.ini...");
  const std::string texto = oUpdIni ? oUpdIni->CdSistema() : std::string();
  std::int32_t codigo = 0;
  if (!ParseInteger(texto, codigo)) throw TvrUpdException(Traduzir(34, texto), Log);
  CdSistema = codigo;
  Log.AdicionarItem("CdSistema = " + texto);
  LogTransferSettings(*oUpdIni, Log);
  unidades_.LogSettings(Log);
  ExtraiaAplicadorPatch();
  ExitCode = 0;
  NomeAplicacao.clear();
}

TvrUpdExec::~TvrUpdExec() {
  if (oUpdIni && oUpdIni->Log == &Log) oUpdIni->Log = nullptr;
  Log.AdicionarItem("Código de saída = " + std::to_string(ExitCode));
  Log.AdicionarItem("Fim da execução");
  Log.Adicionar("#Destroy#");
  try {
    SalveLog();
  } catch (const std::exception&) {
    // A log that cannot be written must not end the program here; the run's
    // result is already on the screen.
  }
  Alteracoes.reset();
  Historico.reset();
  Requisitos.reset();
  FimExecucao = platform::LocalNow();
  try {
    SalveResultado();
  } catch (const std::exception&) {
  }
}

void TvrUpdExec::MostreTarefa(const std::string& Texto) {
  if (janela_ != nullptr) janela_->MostreTarefa(Texto);
}

int TvrUpdExec::ExecuteAtualizacao(const std::string& CaminhoPrograma) {
  Log.Adicionar("Executando a atualizacao...");
  ExitCode = 0;
  try {
    std::string chamador;
    if (Maiusculas(CaminhoPrograma).find("APP.EXE") != std::string::npos) {
      chamador = CaminhoPrograma.substr(0, CaminhoPrograma.size() >= 7 ? CaminhoPrograma.size() - 7 : 0) + ".exe";
    } else {
      chamador = CaminhoPrograma.substr(0, CaminhoPrograma.size() >= 4 ? CaminhoPrograma.size() - 4 : 0) + ".exe";
    }
    Log.Adicionar("Aguardando encerramento da aplicação \"" + chamador + "\"...");
    {
      TvrUpdEsperaChamador espera(chamador);
      espera.Reticencias = true;
      if (janela_ != nullptr) espera.OnStatus = [this](const std::string& texto) { janela_->MostreTarefa(texto); };
      espera.Aguardar();
    }
    Log.Adicionar("Aplicação encerrada");
    if (!AtualizacaoCancelada && !CaminhoPrograma.empty()) {
      CaminhoAplicacao = CaminhoPrograma;
      Log.AdicionarItem("Localização da aplicação = " + CaminhoAplicacao);
      Log.AdicionarItem("Diretório de trabalho = " + oUpdConfig->DiretorioLog());
      NomeAplicacao = std::string(platform::NamePart(CaminhoAplicacao));
      Log.Adicionar("INICIO - ProcesseAtualizacao");
      ProcessePasse(VersaoNumerica() < 3300);
      Log.Adicionar("FIM - ProcesseAtualizacao");
      Log.Adicionar("INICIO - VerifiqueAtualizacao");
      VerifiqueAtualizacao();
      Log.Adicionar("FIM - VerifiqueAtualizacao");
      if (!ReinicioPendente && !AtualizacaoCancelada) {
        Log.Adicionar("INICIO - ExecuteAplicacao");
        ExecuteAplicacao();
        Log.Adicionar("FIM - ExecuteAplicacao");
      }
    }
    Log.Adicionar(AtualizacaoCancelada ? "ERRO : Atualização cancelada pelo usuário." : "Atualização OK");
  } catch (const std::exception& erro) {
    ExitCode = 1;
    Log.AdicionarItem("ERRO : " + std::string(erro.what()));
    Log.AdicionarItem("Código de saída = 1");
    ReporteFalha(erro.what());
  }
  return ExitCode;
}

void TvrUpdExec::ReporteFalha(const std::string& Mensagem) {
  if (janela_ != nullptr) {
    janela_->anStatus->SetPlaying(false);
    janela_->MostreTarefa(Traduzir(40));
    janela_->MostreErro(Log.Texto());
  }
  const std::string texto = Minusculas(Mensagem).find("unaccepted server reply") != std::string::npos
                                ? Traduzir(96, Mensagem)
                                : Traduzir(32, NomeAplicacao, Mensagem);
  platform::CurrentDialogs().Message(platform::MessageKind::Error, "vrExec", texto);
}

void TvrUpdExec::ProcesseAtualizacao() { ProcessePasse(false); }
void TvrUpdExec::ProcesseAtualizacaoLegada() { ProcessePasse(true); }

void TvrUpdExec::ProcessePasse(bool Legado) {
  Log.AdicionarItem("Lendo histórico de atualizações...");
  Log.AdicionarItem("Arquivo de histórico = " + oUpdConfig->ArquivoHistorico());
  Historico->CarregarArquivo(oUpdConfig->ArquivoHistorico());
  if (!Historico->LinhaIncompletaDescartada().empty()) {
    Log.AdicionarItem("Registro incompleto no fim do histórico descartado: " + Historico->LinhaIncompletaDescartada());
  }
  Log.AdicionarItem(std::to_string(Historico->QtdeRegistros()) + " registro(s) lido(s)");
  Log.AdicionarItem("Histórico de atualizações lido com sucesso");
  historicoVazio_ = Historico->Vazio();

  Log.AdicionarItem("Lendo dados das alterações necessárias...");
  Log.AdicionarItem("Arquivo de alterações = " + oUpdConfig->ArquivoAlteracoes());
  Alteracoes->Limpar();
  Alteracoes->CarregarArquivo(oUpdConfig->ArquivoAlteracoes());
  Log.AdicionarItem(std::to_string(Alteracoes->QtdeRegistros()) + " registro(s) lido(s)");
  Log.AdicionarItem("Alterações necessárias lidas com sucesso");
  NomeieUnidadesDasAlteracoes();

  ReinicioPendente = false;
  Log.AdicionarItem("Executando informações do cache...");
  if (janela_ != nullptr) janela_->DefinaTotalItens(Alteracoes->QtdeRegistros());

  try {
    Alteracoes->Primeiro();
    while (!Alteracoes->Eof() && !ReinicioPendente && !AtualizacaoCancelada) {
      std::string cdSistema, nmObjeto, nuControle, destino;
      int operacao = 0;
      if (ProcesseRegistro(Legado, cdSistema, nmObjeto, nuControle, operacao, destino) && !ReinicioPendente) {
        AtualizeHistorico(cdSistema, nmObjeto, nuControle, operacao, destino);
        SalveListaItensAtualizados();
      }
      // A record may have installed another configuration file: the rest of
      // the run takes its settings (the proxy, the tries of a download).
      if (oUpdIni && oUpdIni->ReleiaSeSubstituido()) LogTransferSettings(*oUpdIni, Log);
      if (janela_ != nullptr) janela_->AtualizeProgressoTotal();
      Alteracoes->Proximo();
    }
  } catch (...) {
    // The records performed before the error go into the history as at the
    // end of any pass; the alteration list stays for the next run.
    ConsolideHistoricoAposErro();
    throw;
  }
  if (!ReinicioPendente) ConcluaAtualizacao();
  Log.AdicionarItem("Execução OK");
}

void TvrUpdExec::NomeieUnidadesDasAlteracoes() {
  std::vector<int> campos;
  for (const char* campo : {"nmLocalDestino", "nmLocalOrigem", "nmLocalOrigem2", "nmLocalOrigem3"}) {
    if (Alteracoes->CampoExiste(campo)) campos.push_back(Alteracoes->IndiceCampo(campo));
  }
  for (int registro = 0; registro < Alteracoes->QtdeRegistros(); ++registro) {
    for (const int campo : campos) unidades_.Note(Alteracoes->ValorNoRegistro(registro, campo));
  }
  unidades_.LogNoted(Log);
}

void TvrUpdExec::ConsolideHistoricoAposErro() {
  try {
    SalveListaItensAtualizados(false, true);
  } catch (const std::exception& erro) {
    // The error that ended the pass is the run's; this one is logged beside
    // it. The records stay in the file of new records, read with the
    // history by the next run.
    Log.AdicionarItem("ERRO : " + std::string(erro.what()));
  }
}

void TvrUpdExec::RegistreOrigem(const std::string& Origem, int Indice) {
  if (LocalUpdateUtilizado == -1) LocalUpdateUtilizado = Indice;
  if (ServidorUtilizado.empty()) ServidorUtilizado = HidePassword(ExtraiaServidor(Origem));
  ++QtdeArquivosObtidos;
}

bool TvrUpdExec::ProcesseRegistro(bool Legado, std::string& cdSistema, std::string& nmObjeto,
                                  std::string& nuControleTexto, int& operacao, std::string& destino) {
  TvrUpdDadosAlteracoes& a = *Alteracoes;
  cdSistema = a.ValorCampo("cdSistema");
  nmObjeto = a.ValorCampo("nmObjeto");
  destino = a.ValorCampo("nmLocalDestino");
  nuControleTexto = a.ValorCampo("nuControle");
  const std::int32_t nuControle = ToInteger(nuControleTexto);
  // The three locations of the file (only the first in the legacy pass).
  std::array<OrigemArquivo, 3> origens;
  origens[0].Endereco = a.ValorCampo("nmLocalOrigem");
  if (!Legado) {
    origens[0].Disponivel = TextoEhSim(a.ValorCampo("flDisponivel1"));
    origens[1].Disponivel = TextoEhSim(a.ValorCampo("flDisponivel2"));
    if (a.CampoExiste("flDisponivel3")) origens[2].Disponivel = TextoEhSim(a.ValorCampo("flDisponivel3"));
    origens[1].Endereco = a.ValorCampo("nmLocalOrigem2");
    if (a.CampoExiste("nmLocalOrigem3")) origens[2].Endereco = a.ValorCampo("nmLocalOrigem3");
    if (ParametroVersao()) {
      const std::string sufixo = "_" + std::to_string(nuControle);
      for (OrigemArquivo& o : origens) o.Endereco += sufixo;
    }
  }
  const std::string& origem = origens[0].Endereco;
  operacao = ToInteger(a.ValorCampo("cdTipoOperacao")) & 0xFF;
  const std::string usuario = a.ValorCampo("deUsuario");
  std::string senha = a.ValorCampo("deSenha");

  MostreTarefa(Legado ? "Atualizando: " + nmObjeto + "..." : Traduzir(42, nmObjeto));
  if (janela_ != nullptr) janela_->MostreProximoItem();
  Log.Adicionar("");
  platform::ProcessWaitingMessages();
  if (!Trim(senha).empty()) senha = Descriptografar(senha);

  const auto falhaRemocao = [&](const std::string& caminho) -> std::string {
    return Legado ? "Não foi possível remover \"" + caminho + "\"" : Traduzir(35, caminho);
  };
  const auto falhaExecucao = [&](const std::string& comando) -> std::string {
    return Legado ? "Não foi possível executar \"" + comando + "\"" : Traduzir(36, comando);
  };
  const auto copieLegado = [&] { return CopiarArquivo(origem, destino, usuario, senha, true, &Log, kNaoInstalado); };

  bool feito = false;
  switch (operacao) {
    case opAtualizarSeVersaoDiferente: {
      Log.AdicionarTitulo("Atualizar " + nmObjeto + "...");
      Log.AdicionarItem(" - De : " + HidePassword(origem));
      Log.AdicionarItem(" - Para : " + destino);
      bool obtido = false;
      if (Legado) {
        obtido = copieLegado();
      } else {
        std::int32_t instalado = kNaoInstalado;
        if (Historico->LocalizarObjeto(nmObjeto, operacao)) {
          instalado = ParseIntegerOr(Historico->ValorCampo("nuControle"), kNaoInstalado);
        }
        // Only the distribution service sends patches, whose result is
        // checked against the required CRC before it is installed.
        const bool servico = EhKVS(origens[0].Endereco) || EhKVS(origens[1].Endereco) || EhKVS(origens[2].Endereco);
        obtido = BaixeArquivo(origens, destino, usuario, senha, instalado,
                              servico ? CRCRequeridoPara(destino) : std::string());
      }
      if (!obtido) {
        throw Exception(Legado ? "Não foi possível atualizar \"" + destino + "\" a partir de \"" + HidePassword(origem) +
                                     "\"\r\n" + UltimoErro
                               : Traduzir(37, destino, HidePassword(origem), UltimoErro));
      }
      Log.AdicionarItem(AtualizacaoCancelada ? kCancelado : " - Atualização OK");
      feito = true;
      break;
    }
    case opExecutar:
    case opExecutarRemotamente: {
      const bool remoto = operacao == opExecutarRemotamente;
      const std::string programa = remoto ? origem : destino;
      Log.AdicionarTitulo((remoto ? "Executar remotamente " : "Executar ") + nmObjeto + "...");
      Log.AdicionarItem(" - De : " + programa);
      if (!ExecutarEAguardar(programa, "", SW_SHOW)) throw Exception(falhaExecucao(programa));
      Log.AdicionarItem(" - Execução OK");
      feito = true;
      break;
    }
    case opRemoverArquivo:
      Log.AdicionarTitulo("Remover " + nmObjeto + "...");
      Log.AdicionarItem(" - Localização : " + destino);
      if (!ExcluirArquivo(destino)) throw Exception(falhaRemocao(destino));
      Log.AdicionarItem(" - Remoção OK");
      feito = true;
      break;
    case opRemoverDiretorio: {
      Log.AdicionarTitulo("Remover Dir " + nmObjeto + "...");
      Log.AdicionarItem(" - Localização : " + destino);
      ApagarDiretorio(destino);
      platform::FileStatus estado;
      const std::string pasta = HostPath(destino);
      if (platform::StatFile(pasta, estado) == 0 || platform::IsLink(pasta)) {
        throw Exception(falhaRemocao(destino));
      }
      Log.AdicionarItem(" - Remoção OK");
      feito = true;
      break;
    }
    case opShutdown: {
      const std::string cliente = Parametro(0);
      if (const int erro = platform::Machine().RunOnceAtNextLogon(std::string(platform::NamePart(cliente)),
                                                                  HostPath(cliente));
          erro != 0) {
        throw Exception("Não foi possível gravar a execução de \"" + cliente + "\" no próximo logon: " +
                        MensagemErroSistema(erro));
      }
      Log.AdicionarTitulo("Executar ShutDown");
      AtualizeHistorico(cdSistema, nmObjeto, nuControleTexto, opShutdown, "");
      SalveLog();
      ConcluaAtualizacao();
      ReinicioPendente = true;
      TfvrUpdReiniciar reiniciar;
      if (reiniciar.MostreReinicio(NomeAplicacao) == platform::kModalOk) {
        Log.AdicionarItem("ShutDown OK");
      } else if (!reiniciar.MotivoRecusa.empty()) {
        // The user was told to restart by hand; the log says why.
        Log.AdicionarErro("ShutDown recusado: " + reiniciar.MotivoRecusa);
      } else {
        Log.AdicionarItem(reiniciar.Form().OnDisplay() ? "ShutDown não feito: a janela foi fechada sem o reinício."
                                                       : "ShutDown não feito: sem tela, o reinício não foi pedido.");
      }
      break;
    }
    case opRegistrarDLL:
      Log.AdicionarTitulo("Registar DLL " + nmObjeto + "...");
      Log.AdicionarItem(" - De : " + destino);
      if (!ExecutarEAguardar("regsvr32", "\"" + destino + "\"", SW_SHOW)) {
        throw Exception(Legado ? "Não foi possível executar \"regsvr32 " + destino + "\""
                               : Traduzir(36, "regsvr32 " + destino));
      }
      Log.AdicionarItem(" - Execução OK");
      feito = true;
      break;
    case opCopiarDescompactarZIP: {
      Log.AdicionarTitulo("Copiar ZIP " + nmObjeto + "...");
      Log.AdicionarItem(" - De : " + HidePassword(origem));
      Log.AdicionarItem(" - Para : " + destino);
      if (Legado) {
        TUpdZipUtil::CopieEDescompacte(origem, destino, usuario, senha, Log);
        Log.AdicionarItem(AtualizacaoCancelada ? kCancelado : " - Atualização OK");
        feito = true;
        break;
      }
      Log.AdicionarItem(UsarLocalUpdatePrincipal ? " Usar primario e alternativo" : " Usar somente alternativo");
      bool copiado = false;
      if (origens[0].Disponivel && UsarLocalUpdatePrincipal) CopieZip(origem, destino, usuario, senha, copiado, 1);
      if (!copiado && origens[1].Disponivel && UsarLocalUpdateAlternativo) {
        CopieZip(origens[1].Endereco, destino, usuario, senha, copiado, 2);
        if (!copiado) UsarLocalUpdateAlternativo = false;
      }
      if (!copiado && origens[2].Disponivel && UsarLocalUpdateTerceiro) {
        CopieZip(origens[2].Endereco, destino, usuario, senha, copiado, 3);
        if (!copiado) UsarLocalUpdateTerceiro = false;
      }
      if (!copiado) throw Exception(Traduzir(38, destino, HidePassword(origens[1].Endereco)));
      feito = true;
      break;
    }
    case opAplicarPatch: {
      Log.AdicionarTitulo("Aplicar Patch " + nmObjeto + "...");
      Log.AdicionarItem(" - De : " + HidePassword(origem));
      Log.AdicionarItem(" - Para : " + destino);
      feito = true;
      if (historicoVazio_) {
        Log.AdicionarItem("Atualização do zero. Patch não será aplicado.");
        Log.AdicionarItem(" - Atualização OK");
        break;
      }
      Log.AdicionarItem(" - Copiando arquivo temporário de patch para estação...");
      const bool obtido = Legado ? copieLegado() : BaixeArquivo(origens, destino, usuario, senha, kNaoInstalado);
      if (!obtido) {
        throw Exception(Legado ? "Não foi possível copiar \"" + destino + "\" a partir de \"" + HidePassword(origem) +
                                     "\"\r\n" + UltimoErro
                               : Traduzir(39, destino, HidePassword(origem), UltimoErro));
      }
      Log.AdicionarItem(" - Cópia OK");
      if (AtualizacaoCancelada) {
        Log.AdicionarItem(kCancelado);
        Log.AdicionarItem(" - Atualização OK");
        break;
      }
      bool aplicado = false;
      std::exception_ptr pendente;
      try {
        Log.AdicionarItem(" - Executando patch...");
        BaseDir = std::string(platform::FolderPart(destino));
        try {
          ApplyUpdateFile(destino);
          for (const std::string& mensagem : UpdateMessages) {
            std::string linha;
            for (const char c : mensagem) {
              if (c != '\r' && c != '\n') linha += c;
            }
            linha = Trim(linha);
            if (!linha.empty()) Log.AdicionarItem(" - " + linha);
          }
          Log.AdicionarItem(" - Patch executado com sucesso");
          aplicado = true;
        } catch (const std::exception& erro) {
          Log.AdicionarItem("ATENÇÃO: Falha ao aplicar o patch \"" + destino + "\" no arquivo \"" +
                            ProgressDlg.GetCurrentFile() + "\". Mensagem: \"" + erro.what() + "\"");
        }
        Log.AdicionarItem(" - Lista de objetos alterados pelo patch: ");
        for (const std::string& nome : ChangedFiles) Log.AdicionarItem(" -  - Arquivo: " + nome);
        Log.AdicionarItem(" - Recalculando atributos dos atualizados pelo patch...");
        Historico->AtualizarDadosArquivos(ChangedFiles, Log);
        Log.AdicionarItem(" - Atributos recalculados com sucesso...");
        SalveListaItensAtualizados();
      } catch (...) {
        pendente = std::current_exception();
      }
      Log.AdicionarItem(" - Removendo arquivo temporário de patch da estação...");
      if (!ExcluirArquivo(destino)) throw Exception(falhaRemocao(destino));
      Log.AdicionarItem(" - Remoção OK");
      if (pendente) std::rethrow_exception(pendente);
      Log.AdicionarItem(" - Atualização OK");
      // An update file that was not applied is not recorded: the next run
      // tries it again.
      feito = aplicado;
      break;
    }
    default:
      break;
  }
  return feito;
}

bool TvrUpdExec::BaixeArquivo(std::array<OrigemArquivo, 3> Origens, const std::string& Destino,
                              const std::string& Usuario, const std::string& Senha, std::int32_t NuControleInstalado,
                              const std::string& CRCRequerido) {
  if (!Origens[0].Disponivel && !Origens[1].Disponivel && !Origens[2].Disponivel) return false;
  bool resultado = false;
  if (Origens[0].Disponivel && UsarLocalUpdatePrincipal) {
    UsarProxy = true;
    Log.AdicionarItem(" - Antes de tentar download do local update principal ");
    // The distribution service may use the other two; when it fails, the
    // second is not tried again below.
    resultado = CopiarArquivo(Origens[0].Endereco, Destino, Usuario, Senha, true, &Log,
                              std::span<OrigemArquivo>(Origens).subspan(1), NuControleInstalado, CRCRequerido);
    Log.AdicionarItem(" - Depois de tentar download do local update principal ");
    if (resultado) RegistreOrigem(Origens[0].Endereco, 1);
  }
  if (Origens[1].Disponivel && UsarLocalUpdateAlternativo && !resultado) {
    resultado =
        BaixeDoLocalUpdateAlternativo(Origens[1].Endereco, Destino, Usuario, Senha, NuControleInstalado, CRCRequerido);
    if (resultado) RegistreOrigem(Origens[1].Endereco, 2);
  }
  UsarLocalUpdateAlternativo = resultado;
  if (Origens[2].Disponivel && UsarLocalUpdateTerceiro && !resultado) {
    resultado =
        BaixeDoLocalUpdateAlternativo(Origens[2].Endereco, Destino, Usuario, Senha, NuControleInstalado, CRCRequerido);
    if (resultado) RegistreOrigem(Origens[2].Endereco, 3);
  }
  return resultado;
}

bool TvrUpdExec::BaixeDoLocalUpdateAlternativo(const std::string& Origem, const std::string& Destino,
                                               const std::string& Usuario, const std::string& Senha,
                                               std::int32_t NuControle, const std::string& CRCRequerido) {
  Log.AdicionarItem(" - Local Update principal não disponível. Utilizando Local Update Alternativo : " +
                    HidePassword(Origem));
  Log.AdicionarItem(" - Antes de tentar download do local update alternativo ");
  bool resultado = false;
  UsarProxy = false;
  try {
    if (Maiusculas(std::string(platform::NamePart(Origem))).find("VRCFG.INI") != std::string::npos) {
      Log.AdicionarItem(
          "O download do arquivo vrCfg.ini não foi realizado, pois este é um servidor de local update "
          "alternativo. ");
      resultado = true;
    } else {
      resultado = CopiarArquivo(Origem, Destino, Usuario, Senha, true, &Log, NuControle, CRCRequerido);
    }
  } catch (...) {
    UsarProxy = true;
    throw;
  }
  UsarProxy = true;
  Log.AdicionarItem(" - Depois de tentar download do local update alternativo ");
  if (resultado) {
    UsarLocalUpdatePrincipal = false;
  } else {
    Log.AdicionarItem(" - Falha em utilizar o Local Update Alternativo ");
  }
  return resultado;
}

std::string TvrUpdExec::CRCRequeridoPara(const std::string& Destino) {
  // The requirement row and the alteration list may write one destination
  // in two forms (an empty folder in the row, the whole path in the list):
  // both are compared as the host path they name.
  // (HostPath takes off a pair of quotes around the whole text.)
  const auto chave = [](const std::string& destino) { return Maiusculas(HostPath(destino)); };
  if (!crcRequeridosLidos_) {
    // A requirement file that is refused stops the step that needs it: a
    // patch whose result cannot be checked is not installed.
    TvrUpdDadosRequisitos requisitos;
    requisitos.CarregarArquivo(oUpdConfig->ArquivoRequisitos());
    for (requisitos.Primeiro(); !requisitos.Eof(); requisitos.Proximo()) {
      const std::string crc = Trim(requisitos.ValorCampo("nuCRC"));
      if (!EstaPreenchido(crc)) continue;
      try {
        crcRequeridos_.emplace(
            chave(MontarCaminhoDestino(requisitos.ValorCampo("nmLocalDestino"), requisitos.ValorCampo("nmObjeto"))),
            crc);
      } catch (const InvalidPathName&) {
        // A row that names no file requires nothing of any file.
      }
    }
    crcRequeridosLidos_ = true;
  }
  const auto it = crcRequeridos_.find(chave(Destino));
  return it == crcRequeridos_.end() ? std::string() : it->second;
}

void TvrUpdExec::CopieZip(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
                          const std::string& Senha, bool& Feito, int Indice) {
  try {
    TUpdZipUtil::CopieEDescompacte(Origem, Destino, Usuario, Senha, Log);
  } catch (const EArquivoBloqueadoOuEmUso&) {
    throw;
  } catch (const std::exception&) {
    Feito = false;
    return;
  }
  if (AtualizacaoCancelada) {
    Log.AdicionarItem(kCancelado);
  } else {
    Log.AdicionarItem(" - Atualização OK");
    RegistreOrigem(Origem, Indice);
  }
  Feito = true;
}

void TvrUpdExec::AtualizeHistorico(const std::string& CdSistemaRegistro, const std::string& NmObjeto,
                                   const std::string& NuControle, int Operacao, const std::string& Destino) {
  if (AtualizacaoCancelada) return;
  Log.AdicionarItem("Atualizando o arquivo HST...");
  Historico->RegistrarAtualizacao(CdSistemaRegistro, NmObjeto, NuControle, Operacao, Destino, Log);
  Log.AdicionarItem("Atualização do arquivo HST - OK");
}

void TvrUpdExec::SalveListaItensAtualizados(bool EsperarDisco, bool Consolidar) {
  // After a cancel nothing more is recorded, but the records of the pass
  // still go from the file of new records into the history at its end.
  if (AtualizacaoCancelada && !Consolidar) return;
  Log.AdicionarItem("Salvando arquivo HST...");
  const std::string arquivo = oUpdConfig->ArquivoHistorico();
  const std::string gravado = Historico->SalvarArquivo(arquivo, EsperarDisco, Consolidar);
  if (Historico->LinkSubstituido()) Log.AdicionarItem(TextoLinkSubstituido(gravado));
  if (!gravado.empty()) Log.AdicionarItem("Arquivo salvo em : " + gravado);
  Log.AdicionarItem("Arquivo salvo com sucesso");
}

void TvrUpdExec::ApagueArquivoAlteracoes() {
  const std::string arquivo = oUpdConfig->ArquivoAlteracoes();
  Log.AdicionarItem("Excluindo : " + arquivo);
  if (ExcluirArquivo(arquivo)) {
    Log.AdicionarItem("Exclusão OK");
  } else {
    Log.AdicionarItem("Não foi possível excluir : " + arquivo + "\r\n" + UltimoErro);
  }
}

void TvrUpdExec::ConcluaAtualizacao() {
  Log.Adicionar("INICIO - SalveListaItensAtualizados");
  // No wait for the disk: on a file system that writes the data of a file
  // before the metadata that names it (ext4 ordered), waiting for the
  // history means waiting for every file the run installed, and a history
  // that a power failure cut short only makes the next run do its last
  // records again. The records replaced during the pass leave the file
  // here.
  SalveListaItensAtualizados(false, true);
  Log.Adicionar("FIM - SalveListaItensAtualizados");
  Log.Adicionar("INICIO - ApagueArquivoAlteracoes");
  ApagueArquivoAlteracoes();
  Log.Adicionar("FIM - ApagueArquivoAlteracoes");
}

void TvrUpdExec::VerifiqueAtualizacao() {
  Log.AdicionarItem("Criando oUpdVerificacao...");
  TvrUpdVerificacao verificacao(Log, LogAuxiliar, CdSistema, nullptr);
  verificacao.Unidades = &unidades_;
  Log.AdicionarItem("oUpdVerificacao criado com sucesso...");
  Log.AdicionarItem("Verificando CRC dos arquivos atualizados...");
  Requisitos->Limpar();
  Requisitos->CarregarArquivo(oUpdConfig->ArquivoRequisitos());
  Requisitos->Primeiro();
  while (!Requisitos->Eof()) {
    Log.AdicionarItem("Verificando se \"" + Requisitos->ValorCampo("nmObjeto") + "\" possui CRC...");
    if (!EstaPreenchido(Requisitos->ValorCampo("nuCRC"))) {
      Log.AdicionarItem("Não possui CRC. Excluindo requisito...");
      Requisitos->Excluir();
      Log.AdicionarItem("Requisto excluído.");
    } else {
      Log.AdicionarItem("Possui CRC.");
    }
    Log.AdicionarItem("Passando ao próximo requisito...");
    Requisitos->Proximo();
    Log.AdicionarItem("Requistito posicionado.");
  }
  if (verificacao.VerifiqueNecessidadeAtualizacao(Requisitos->GetTexto(), true, false)) {
    Log.AdicionarItem("O Sistema deve ser atualizado. Atualizando o sistema...");
    Log.Adicionar("INICIO - ProcesseAtualizacao");
    ProcessePasse(VersaoNumerica() < 3300);
    Log.Adicionar("FIM - ProcesseAtualizacao");
  }
  Log.Adicionar("Verificando atualização...");
  verificacao.VerifiqueIntegridadeSistema();
  Log.AdicionarItem("Verificação realizada com sucesso.");
  Log.AdicionarItem("Verificação de CRC realizada com sucesso...");
}

bool TvrUpdExec::ExecuteAplicacao() {
  if (AtualizacaoCancelada) return false;
  Log.AdicionarItem("Executando a aplicação : " + CaminhoAplicacao);
  if (CaminhoAplicacao.empty()) {
    Log.AdicionarItem("A localização da aplicação não é válida: " + CaminhoAplicacao);
    return false;
  }
  std::string argumentos = "\"vrupdate\"";
  const auto& parametros = platform::CommandLineParameters();
  // Quoted as the loader quotes them, so that the client gets each argument
  // exactly as this program got it, also one holding a double quote or
  // ending in "\".
  for (size_t i = 1; i < parametros.size(); ++i) argumentos += " " + platform::QuoteWindowsArgument(parametros[i]);
  const bool iniciado = ExecutarArquivo(CaminhoAplicacao, argumentos);
  Log.Adicionar(iniciado ? "Execução OK" : UltimoErro);
  return iniciado;
}

void TvrUpdExec::SalveLog() { Log.Salvar(oUpdConfig->ArquivoLog(), true); }

std::string TvrUpdExec::LinhaResultado() const {
  return "\"" + platform::DateTimeText(InicioExecucao) + "\",\"" + platform::DateTimeText(FimExecucao) + "\",\"" +
         ServidorUtilizado + "/" + std::to_string(LocalUpdateUtilizado) + "\",\"" +
         std::to_string(QtdeArquivosObtidos) + "\"";
}

void TvrUpdExec::SalveResultado() {
  LogAuxiliar->AdicionarLinhaSimples(LinhaResultado());
  // The result file holds only result lines: what its save has to say goes
  // into the run log, saved again for it.
  const size_t linhas = Log.Linhas.size();
  LogAuxiliar->Salvar(oUpdConfig->ArquivoResultado(), false, &Log);
  if (Log.Linhas.size() > linhas) SalveLog();
}

void TvrUpdExec::ExtraiaAplicadorPatch() {
  Log.AdicionarItem("Extraindo Aplicador de Patch");
  try {
    if (!TvrBinaryPatch::ExtrairAplicador()) {
      Log.AdicionarItem("Falha ao extrair Aplicador de Patch. Recurso não encontrado.");
      return;
    }
    Log.AdicionarItem("Aplicador de Patch extraído com sucesso");
  } catch (const std::exception& erro) {
    Log.AdicionarItem(std::string("Falha ao extrair Aplicador de Patch. Erro persistindo em disco.") + erro.what());
  }
}

}  // namespace vr

#include "loader/uvrUpdLoader.h"

#include <exception>
#include <memory>

#include "core/text/uvrFuncoes.h"
#include "core/config/uvrUpdConfig.h"
#include "core/log/uvrUpdException.h"
#include "core/config/uvrUpdIni.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/tables/uvrUpdVersao.h"
#include "loader/database/uvrCriptografia.h"
#include "loader/database/uvrDatabase.h"
#include "loader/database/uvrQuery.h"
#include "loader/uvrUpdRequisitos.h"
#include "platform/host_system.h"

namespace vr {

namespace {

std::string TextoConfiguracao(const std::string& Falta, const std::string& Secao) {
  return "O " + Falta + " para conexão com o banco de dados não foi informado na seção [" + Secao +
         "]. Verifique se o arquivo \"vrCFG.ini\" foi configurado corretamente.";
}

// Closes and frees a database of a step in every case.
struct DatabaseDoPasso {
  TvrDatabase Database;
  ~DatabaseDoPasso() {
    try {
      Database.SetConnected(false);
    } catch (...) {
      // Closing gives nothing back that could fail; the object goes anyway.
    }
  }
};

}  // namespace

TvrUpdLoader::TvrUpdLoader() : TvrUpdClasseBasica(LogExecucao, &LogAuxiliarExecucao, -1, "TvrUpdLoader") {
  const std::string programa = platform::ExecutablePath();
  DefinirArquivoVersao(programa);
  if (oUpdIni) oUpdIni->Log = &Log;
  if (oUpdConfig) Log.AdicionarItem("Diretório de trabalho: " + oUpdConfig->DiretorioLog());
  Versao = VersaoArquivo(programa);
  Log.AdicionarItem("Versao do VrLoader: " + Versao);
  Log.Adicionar("FIM - Create");
}

TvrUpdLoader::~TvrUpdLoader() {
  Log.Adicionar("INICIO - Destroy...");
  Log.Adicionar("FIM - Destroy...");
  if (oUpdIni && oUpdIni->Log == &Log) oUpdIni->Log = nullptr;
  RegistrarDestruicao();
  if (!oUpdConfig) return;
  try {
    Log.Salvar(oUpdConfig->ArquivoLog(), true);
  } catch (const std::exception&) {
    // The run has ended and there is no one left to tell; a failed save
    // leaves the older log file as it was.
  }
}

std::string TvrUpdLoader::Esquema() {
  if (oUpdIni->UsaVr4()) return oUpdIni->EsquemaVr4(oUpdIni->AliasSessaoServidorVr4());
  return oUpdIni->EsquemaVr3();
}

std::string TvrUpdLoader::NomeTabelaComEsquema(const std::string& Tabela) {
  return QualifiqueTabela(Tabela, Esquema());
}

void TvrUpdLoader::ConfigurarConexaoComBanco(TvrDatabase* Database) {
  Log.Adicionar("INICIO - ConfigurarConexaoComBanco...");
  if (Database == nullptr) {
    Log.Adicionar("Não foi criado o objeto database...");
    return;
  }
  Log.AdicionarItem("Verificando tipo do vrCFG.ini (VR3 ou VR4)...");
  std::string alias, esquema, tipo, servidor, secao;
  TAccessTypeDB acesso = TAccessTypeDB::atBDE;
  if (!oUpdIni->UsaVr4()) {
    Log.AdicionarItem("vrCFG.ini do VR3. Pegando \"Alias\" e \"Esquema\" do banco de dados...");
    alias = oUpdIni->AliasVr3();
    esquema = oUpdIni->EsquemaVr3();
    secao = "DatabaseName";
    if (alias.empty()) throw TvrUpdException(TextoConfiguracao("Alias", secao), Log);
  } else {
    const std::string sessao = oUpdIni->AliasSessaoServidorVr4();
    const std::string aliasDatabase = oUpdIni->AliasVr4(sessao);
    esquema = oUpdIni->EsquemaVr4(sessao);
    const std::string tipoDatabase = oUpdIni->ProtocoloDatabase(sessao);
    const std::string servidorDatabase = oUpdIni->ServerDatabase(sessao);
    const std::string aliasVrUpdate = oUpdIni->AliasVrUpdate();
    const std::string tipoVrUpdate = oUpdIni->ProtocoloVrUpdate();
    const std::string servidorVrUpdate = oUpdIni->ServerVrUpdate();
    if (!aliasVrUpdate.empty()) {
      alias = aliasVrUpdate;
      tipo = tipoVrUpdate;
      servidor = servidorVrUpdate;
      acesso = tipo.empty() ? TAccessTypeDB::atBDE : TAccessTypeDB::atSQLD;
      secao = "VRUpdate";
    } else {
      alias = aliasDatabase;
      tipo = tipoDatabase;
      servidor = servidorDatabase;
      acesso = !alias.empty() && !tipo.empty() ? TAccessTypeDB::atSQLD : TAccessTypeDB::atBDE;
      secao = "Database";
    }
    if (alias.empty()) throw TvrUpdException(TextoConfiguracao("Alias", secao), Log);
    if (acesso == TAccessTypeDB::atSQLD) {
      if (tipo.empty()) throw TvrUpdException(TextoConfiguracao("TipoBanco ou Protocolo", secao), Log);
      if (tipo == "SQLSERVER" && servidor.empty())
        throw TvrUpdException(TextoConfiguracao("Server", secao), Log);
    }
    secao = "Database";
  }
  // The schema becomes part of every statement: only a plain name passes.
  if (!EsquemaValido(esquema)) {
    throw TvrUpdException("O Esquema \"" + esquema + "\" informado na seção [" + secao +
                              "] não é um nome válido para o banco de dados. Verifique se o arquivo "
                              "\"vrCFG.ini\" foi configurado corretamente.",
                          Log);
  }
  Log.AdicionarItem("Dados do vrCFG.ini pegos com sucesso");
  Log.AdicionarItem("Criando Database...");
  TvrQuery query;
  Log.AdicionarItem("Database criado com sucesso");

  Database->SetLoginPrompt(false);
  Database->SetDatabaseName(alias);
  Database->SetAccessTypeDB(acesso);
  Database->SetAliasName(alias);
  Database->SetConnected(false);
  Database->Params().Clear();
  Database->SetConnectionUser(Usuario);
  Database->SetConnectionPassword(Senha);
  if (tipo == "DB2") {
    Database->SetTipoBanco(TvrTipoBanco::tbDB2);
  } else if (tipo == "ORACLE") {
    Database->SetTipoBanco(TvrTipoBanco::tbOracle);
  } else if (tipo == "SQLSERVER") {
    Database->SetTipoBanco(TvrTipoBanco::tbSqlServer);
  }
  if (Database->TipoBanco() == TvrTipoBanco::tbSqlServer) Database->SetvrServer(servidor);

  Log.AdicionarItem("Abrindo uma conexão com o banco de dados...");
  try {
    Database->SetConnected(true);
    query.SetDatabase(Database);
    query.SetSQL({"select cdUsuario, deSenha from " + QualifiqueTabela("esegConexao", esquema)});
    query.Open();
    bool leuLogin = false;
    std::string usuario, senha;
    if (!query.IsEmpty()) {
      usuario = query.FieldByName("cdUsuario")->AsString();
      senha = uvrCriptografia::Descriptografar(query.FieldByName("deSenha")->AsString());
      leuLogin = true;
    }
    query.Close();
    if (leuLogin) {
      Database->SetConnected(false);
      Database->SetConnectionUser(usuario);
      Database->SetConnectionPassword(senha);
      Database->SetConnected(true);
    }
  } catch (const std::exception& e) {
    Log.AdicionarErro(e.what());
    throw TvrUpdException(Traduzir(66, e.what(), alias), Log);
  }
  Log.AdicionarItem("Conexão aberta com sucesso.");
  Log.Adicionar("FIM - ConfigurarConexaoComBanco");
}

void TvrUpdLoader::PegueDadosRequisitosBanco(std::string& Requisitos) {
  Requisitos.clear();
  Log.Adicionar("INICIO - PegueDadosRequisitosBanco...");
  DatabaseDoPasso passo;
  Log.AdicionarItem("Pegando os dados dos requisitos...");
  ConfigurarConexaoComBanco(&passo.Database);
  if (!passo.Database.Connected()) return;
  const int versao = VersaoNumerica();
  const std::int32_t formato = versao >= 4030 ? 4 : versao < 3300 ? 1 : 2;
  std::string erro, logRotina;
  const std::string esquema = Esquema();
  if (formato == 4) {
    GetDadosRequisitosBancoFormato4(passo.Database, esquema, CdSistema, CdSistemaGenerico, CdLocalUpdate,
                                    Requisitos, erro, logRotina);
  } else if (formato == 1) {
    GetDadosRequisitosBancoFormato1(passo.Database, esquema, CdSistema, CdSistemaGenerico, CdLocalUpdate,
                                    Requisitos, erro, logRotina);
  } else {
    GetDadosRequisitosBancoFormato2(passo.Database, esquema, CdSistema, CdSistemaGenerico, CdLocalUpdate,
                                    Requisitos, erro, logRotina);
  }
  Log.AdicionarTexto(logRotina);
  if (!erro.empty()) throw TvrUpdException(Traduzir(67, erro), Log);
  Log.AdicionarItem("Dados pegos com sucesso");
  passo.Database.SetConnected(false);
  Log.Adicionar("FIM - PegueDadosRequisitosBanco");
}

bool TvrUpdLoader::TestarSeAtualizacaoVersionadaBanco() {
  Log.Adicionar("INICIO - TestarSeAtualizacaoVersionadaBanco...");
  DatabaseDoPasso passo;
  ConfigurarConexaoComBanco(&passo.Database);
  if (!passo.Database.Connected()) return false;
  std::string logRotina, erro;
  const bool versionada = vr::TestarSeAtualizacaoVersionadaBanco(passo.Database, Esquema(), logRotina, erro);
  Log.AdicionarTexto(logRotina);
  if (!erro.empty()) throw TvrUpdException(Traduzir(67, erro), Log);
  passo.Database.SetConnected(false);
  Log.Adicionar("FIM - TestarSeAtualizacaoVersionadaBanco");
  return versionada;
}

void TvrUpdLoader::ConsulteParametrosRPCBanco(bool& ControlarReconexao, bool& ConsultarDispIDLocal) {
  ControlarReconexao = false;
  ConsultarDispIDLocal = false;
  TvrQuery query;
  DatabaseDoPasso passo;
  try {
    ConfigurarConexaoComBanco(&passo.Database);
    if (!passo.Database.Connected()) return;
    query.SetDatabase(&passo.Database);
    ControlarReconexao = LeiaParametroServidor(query, "RPC.CONTROLAR_RECONEXAO");
    ConsultarDispIDLocal = LeiaParametroServidor(query, "RPC.CONSULTAR_DISPID_LOCAL");
  } catch (const std::exception&) {
    // The settings stay as read so far; the connection's own exception has
    // left its entry in the run log.
  }
}

bool TvrUpdLoader::LeiaParametroServidor(TvrQuery& Query, const std::string& Chave) {
  // The key goes to the database as a value, never inside the statement.
  Query.SetSQL(
      {"SELECT deValor", "FROM " + NomeTabelaComEsquema("ruziConfigServidor"), "WHERE deChave = :deChave"});
  Query.ParamByName("deChave")->AsString(Chave);
  Query.Open();
  const bool valor = !Query.IsEmpty() && Maiusculas(Query.FieldByName("deValor")->AsString()) == "TRUE";
  Query.Close();
  return valor;
}

}  // namespace vr

#include "loader/uvrUpdRequisitos.h"

#include <cctype>
#include <exception>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/PeerText.h"
#include "core/text/TextLines.h"
#include "core/system/Exception.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdUtil.h"
#include "loader/database/uvrDatabase.h"
#include "loader/database/uvrQuery.h"

namespace vr {

namespace {

// The routine's own log: lines shaped as the run log's entries.
class LogDaRotina {
 public:
  void L(std::string_view Texto) { linhas_.push_back(DataHoraAtualTexto() + " : " + std::string(Texto)); }
  void D(std::string_view Texto) { L(" - " + std::string(Texto)); }
  // An error item that also becomes the routine's error text.
  void E(const std::string& Texto, std::string& Erro) {
    D("Erro: " + Texto);
    Erro = Texto;
  }
  std::string Texto() const { return JoinLinesCrLf(linhas_); }

 private:
  std::vector<std::string> linhas_;
};

bool CaractereDeNome(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
}

// The update location of one system, as read from its row.
struct LocalDoSistema {
  std::string Local, Usuario, Senha;
  bool Encontrado = false;
};

// A value copied into a requirement line: one holding the field separator
// or a line break would shift every later field of its line (the operation,
// the destination, ...) or split the line, so the line is refused.
void AcrescenteCampo(std::string& Linha, std::string_view Valor, std::string_view Campo, std::string_view Objeto,
                     std::string_view Sistema) {
  if (Valor.find_first_of(";\r\n") != std::string_view::npos) {
    // The object's name and system are values of the database: shown as
    // every peer's text is, they cannot start a line of their own.
    throw Exception(
        "O objeto \"" + PeerText(Objeto) + "\" do sistema \"" + PeerText(Sistema) + "\" foi recusado: o valor de \"" +
        std::string(Campo) +
        "\" contém \";\" ou uma quebra de linha, que separam os campos e as linhas dos requisitos");
  }
  Linha += Valor;
}

std::string Texto(TvrQuery& Query, std::string_view Campo) { return Query.FieldByName(Campo)->AsString(); }

}  // namespace

bool EsquemaValido(std::string_view Esquema) {
  const std::string esquema = Trim(Esquema);
  // One final "." is allowed: the qualification does not add a second one.
  std::string_view nome = esquema;
  if (!nome.empty() && nome.back() == '.') nome.remove_suffix(1);
  if (esquema.empty()) return true;
  bool inicioDeParte = true;
  for (const char c : nome) {
    if (c == '.') {
      if (inicioDeParte) return false;
      inicioDeParte = true;
    } else if (CaractereDeNome(c)) {
      if (inicioDeParte && std::isdigit(static_cast<unsigned char>(c))) return false;
      inicioDeParte = false;
    } else {
      return false;
    }
  }
  return !inicioDeParte;
}

std::string QualifiqueTabela(std::string_view Tabela, std::string_view Esquema) {
  const std::string tabela = Trim(Tabela);
  const std::string esquema = Trim(Esquema);
  if (!EsquemaValido(esquema)) {
    throw Exception("O esquema \"" + esquema + "\" do banco de dados não é um nome válido.");
  }
  if (esquema.empty()) return tabela;
  return esquema + (esquema.back() == '.' ? "" : ".") + tabela;
}

void GetDadosRequisitosBanco(TvrDatabase& Database, const std::string& Esquema, std::int32_t CdSistema,
                             std::int32_t CdSistemaGenerico, std::int32_t CdLocalUpdate, std::int32_t Formato,
                             std::string& Requisitos, std::string& Erro, std::string& Log) {
  Requisitos.clear();
  Erro.clear();
  LogDaRotina log;
  log.L("INICIO - GetDadosRequisitosBanco...");
  const std::string sistema = std::to_string(CdSistema);
  const std::string generico = std::to_string(CdSistemaGenerico);
  try {
    TvrQuery query;
    query.SetDatabase(&Database);

    log.D("INICIO - Selecionado LOCAL UPDATE...");
    LocalDoSistema doSistema, doGenerico;
    bool leuLocal = false;
    std::string local2, local3, flag1, flag2, flag3;
    std::vector<std::string> sql = {
        "select",         " LU.CDSISTEMA,", " LU.CDLOCALUPDATE,", " LU.DELOCALUPDATE,",
        " LU.DEUSUARIO,", " LU.DESENHA,",   " LU.FLDEFAULT,",     " LU.DTCONFIGURACAO"};
    if (Formato >= 2)
      sql.insert(sql.end(), {" ,LU.deLocalUpdate2", " ,LU.flDisponivel1", " ,LU.flDisponivel2"});
    if (Formato == 4) sql.insert(sql.end(), {" ,LU.deLocalUpdate3", " ,LU.flDisponivel3"});
    sql.insert(sql.end(), {"from", QualifiqueTabela("ruziLocalUpdate", Esquema) + " LU", "where",
                           " (LU.cdSistema = :cdSistema", "  or LU.cdSistema = :cdSistemaGenerico)"});
    sql.push_back(CdLocalUpdate < 0 ? " and LU.flDefault = :flDefault"
                                    : " and LU.cdLocalUpdate = :cdLocalUpdate");
    // The last row read gives the further locations and their flags: the
    // system's own row comes last (the generic system's code is lower).
    sql.push_back("order by LU.cdSistema");
    query.SetSQL(sql);
    query.ParamByName("cdSistema")->AsInteger(CdSistema);
    query.ParamByName("cdSistemaGenerico")->AsInteger(CdSistemaGenerico);
    if (CdLocalUpdate < 0) {
      query.ParamByName("flDefault")->AsFixedChar("S");
    } else {
      query.ParamByName("cdLocalUpdate")->AsInteger(CdLocalUpdate);
    }
    query.Open();
    query.FetchAll();
    log.D("Consulta OK");
    log.D(std::to_string(query.RecordCount()) + " registro(s) selecionado(s)");
    log.D("Processado dados...");
    for (query.First(); !query.Eof(); query.Next()) {
      const std::int32_t cdSistemaLinha = query.FieldByName("cdSistema")->AsInteger();
      LocalDoSistema* local = nullptr;
      if (cdSistemaLinha == CdSistema) {
        local = &doSistema;
        log.D("Local update do sistema \"" + sistema + "\" encontrado");
      } else if (cdSistemaLinha == CdSistemaGenerico) {
        local = &doGenerico;
        log.D("Local update do sistema genérico \"" + generico + "\" encontrado");
      }
      if (local != nullptr) {
        *local = {Texto(query, "deLocalUpdate"), Texto(query, "deUsuario"), Texto(query, "deSenha"), true};
      }
      leuLocal = true;
      if (Formato >= 2) {
        local2 = Texto(query, "deLocalUpdate2");
        flag1 = query.FieldByName("flDisponivel1")->IsNull() ? "S" : Texto(query, "flDisponivel1");
        flag2 = query.FieldByName("flDisponivel2")->IsNull() ? "N" : Texto(query, "flDisponivel2");
      }
      if (Formato == 4) {
        local3 = Texto(query, "deLocalUpdate3");
        flag3 = query.FieldByName("flDisponivel3")->IsNull() ? "N" : Texto(query, "flDisponivel3");
      }
    }
    log.D("Dados processados");
    query.Close();
    log.D("FIM - Selecionado LOCAL UPDATE...");

    log.D("INICIO - Selecionando OBJETO UPDATE...");
    query.SetSQL({"select", " OU.CDSISTEMA,", " OU.CDOBJETOUPDATE,", " OU.NMOBJETO,", " OU.NUSEQOBJETO,",
                  " OU.NMLOCALDESTINO,", " OU.NMLOCALORIGEM,", " OU.NUCONTROLE,", " OU.CDTIPOOPERACAO,",
                  " OU.DTCONFIGURACAO,", " OU.NUCRC", "from",
                  QualifiqueTabela("ruziObjetoUpdate", Esquema) + " OU", "where",
                  " (OU.cdSistema = :cdSistema", "  or OU.cdSistema = :cdSistemaGenerico)", "order by",
                  " OU.cdSistema, OU.nuSeqObjeto"});
    query.ParamByName("cdSistema")->AsInteger(CdSistema);
    query.ParamByName("cdSistemaGenerico")->AsInteger(CdSistemaGenerico);
    query.Open();
    query.FetchAll();
    log.D("Consulta OK");
    log.D(std::to_string(query.RecordCount()) + " registro(s) selecionado(s)");
    log.D("Carregando dados da consulta...");
    bool objetosDoSistema = false, objetosDoGenerico = false;
    // The lines go straight into the text handed back; the columns are
    // found at the first row, in the order a row reads them, and stay while
    // the result is open.
    std::string requisitos;
    std::size_t carregados = 0;
    static constexpr const char* kColunas[] = {"cdSistema",     "nuSeqObjeto", "nmObjeto",      "nmLocalDestino",
                                               "nmLocalOrigem", "nuControle",  "cdTipoOperacao"};
    DbField* colunas[std::size(kColunas)] = {};
    DbField *colunaObjeto = nullptr, *colunaSistema = nullptr, *colunaCRC = nullptr;
    for (query.First(); !query.Eof(); query.Next()) {
      if (colunaCRC == nullptr) {
        colunaObjeto = query.FieldByName("nmObjeto");
        colunaSistema = query.FieldByName("cdSistema");
        for (std::size_t i = 0; i < std::size(kColunas); ++i) colunas[i] = query.FieldByName(kColunas[i]);
        colunaCRC = query.FieldByName("nuCRC");
      }
      const std::string_view objeto = colunaObjeto->AsView();
      const std::string_view sistemaLinha = colunaSistema->AsView();
      std::string& linha = requisitos;
      const auto campo = [&](std::string_view valor, std::string_view nome) {
        AcrescenteCampo(linha, valor, nome, objeto, sistemaLinha);
      };
      for (std::size_t i = 0; i < std::size(kColunas); ++i) {
        campo(colunas[i]->AsView(), kColunas[i]);
        linha += ';';
      }
      const std::int32_t cdSistemaLinha = colunaSistema->AsInteger();
      const LocalDoSistema* local = nullptr;
      if (cdSistemaLinha == CdSistema) {
        local = &doSistema;
        objetosDoSistema = true;
      } else if (cdSistemaLinha == CdSistemaGenerico) {
        local = &doGenerico;
        objetosDoGenerico = true;
      }
      if (local != nullptr) {
        campo(local->Local, "deLocalUpdate");
        linha += ';';
        campo(local->Usuario, "deUsuario");
        linha += ';';
        campo(local->Senha, "deSenha");
        linha += ';';
      }
      campo(colunaCRC->AsView(), "nuCRC");
      if (Formato >= 2 && leuLocal) {
        const std::pair<const std::string*, const char*> demais[] = {
            {&local2, "deLocalUpdate2"}, {&local3, "deLocalUpdate3"}, {&flag1, "flDisponivel1"},
            {&flag2, "flDisponivel2"},   {&flag3, "flDisponivel3"}};
        for (const auto& [valor, nome] : demais) {
          if (Formato != 4 && (valor == &local3 || valor == &flag3)) continue;
          linha += ';';
          campo(*valor, nome);
        }
      }
      linha += "\r\n";
      ++carregados;
    }
    query.Close();
    if (objetosDoSistema) log.D("Objetos do sistema \"" + sistema + "\" encontrados");
    if (objetosDoGenerico) log.D("Objetos do sistema genérico \"" + generico + "\" encontrados");
    log.D("Dados carregados");
    log.D("FIM - Selecionando OBJETO UPDATE...");
    log.D("Verificando a consistência dos dados...");

    if (!objetosDoSistema && carregados > 0) {
      log.D("ATENÇÃO!!! O Sistema \"" + sistema +
            "\" não possui objetos update cadastrados. Foram encontrados " +
            "apenas objetos update do sistema genérico \"" + generico + "\".");
    }
    if (!objetosDoSistema && !objetosDoGenerico) {
      log.E("Os objetos não foram cadastrados para o sistema \"" + sistema + "\" e o" +
                " sistema genérico \"" + generico + "\"",
            Erro);
    } else if (objetosDoSistema && !doSistema.Encontrado) {
      log.E(CdLocalUpdate < 0
                ? "Nenhum local update cadastrado ou não existe um local update default para o sistema \"" +
                      sistema + "\""
                : "O local de update do sistema não foi encontrado. Sistema: " + sistema +
                      ". Local update: " + std::to_string(CdLocalUpdate) + ". Verifique se o local update " +
                      "foi cadastrado para este sistema",
            Erro);
    } else if (objetosDoGenerico && !doGenerico.Encontrado) {
      log.E(CdLocalUpdate < 0
                ? "Nenhum local update cadastrado ou não existe um local update default para o "
                  "sistema genérico \"" +
                      generico + "\""
                : "O local de update do sistema genérico não foi encontrado. Sistema genérico: " + generico +
                      ". Local update: " + std::to_string(CdLocalUpdate) + ". Verifique se o local update " +
                      "foi cadastrado para o sistema genérico",
            Erro);
    }
    if (Erro.empty()) {
      log.D("Dados OK");
      log.D("Contando registros...");
      log.D(std::to_string(carregados) + " registro(s) carregado(s)");
      log.D("Retornando os dados...");
      Requisitos = std::move(requisitos);
      log.D("Consulta ao banco de dados OK");
    }
  } catch (const std::exception& e) {
    Requisitos.clear();
    log.E(e.what(), Erro);
  }
  log.L("FIM - GetDadosRequisitosBanco");
  Log = log.Texto();
}

void GetDadosRequisitosBancoFormato1(TvrDatabase& Database, const std::string& Esquema,
                                     std::int32_t CdSistema, std::int32_t CdSistemaGenerico,
                                     std::int32_t CdLocalUpdate, std::string& Requisitos, std::string& Erro,
                                     std::string& Log) {
  GetDadosRequisitosBanco(Database, Esquema, CdSistema, CdSistemaGenerico, CdLocalUpdate, 1, Requisitos, Erro,
                          Log);
}

void GetDadosRequisitosBancoFormato2(TvrDatabase& Database, const std::string& Esquema,
                                     std::int32_t CdSistema, std::int32_t CdSistemaGenerico,
                                     std::int32_t CdLocalUpdate, std::string& Requisitos, std::string& Erro,
                                     std::string& Log) {
  GetDadosRequisitosBanco(Database, Esquema, CdSistema, CdSistemaGenerico, CdLocalUpdate, 2, Requisitos, Erro,
                          Log);
}

void GetDadosRequisitosBancoFormato4(TvrDatabase& Database, const std::string& Esquema,
                                     std::int32_t CdSistema, std::int32_t CdSistemaGenerico,
                                     std::int32_t CdLocalUpdate, std::string& Requisitos, std::string& Erro,
                                     std::string& Log) {
  GetDadosRequisitosBanco(Database, Esquema, CdSistema, CdSistemaGenerico, CdLocalUpdate, 4, Requisitos, Erro,
                          Log);
}

bool TestarSeAtualizacaoVersionadaBanco(TvrDatabase& Database, const std::string& Esquema, std::string& Log,
                                        std::string& Erro) {
  Log.clear();
  Erro.clear();
  bool resultado = false;
  LogDaRotina log;
  log.L("INICIO - TestarSeAtualizacaoVersionadaBanco...");
  try {
    TvrQuery query;
    query.SetDatabase(&Database);
    query.SetSQL({"select", " CF.DEIPSERVIDOR,", " CF.DENOMEAPLICATIVO,", " CF.DECHAVE,", " CF.DEVALOR,",
                  " CF.DEDESCRICAO", " from", QualifiqueTabela(" ruziConfigServidor", Esquema) + " CF",
                  " where", " CF.DECHAVE = :dechave"});
    query.ParamByName("deChave")->AsString("OBJETO_UPDATE_VERSIONADO");
    query.Open();
    query.First();
    // An empty result reads as the empty text.
    resultado = Maiusculas(Texto(query, "deValor")) == "TRUE";
    query.Close();
  } catch (const std::exception& e) {
    Erro = "Erro: " + std::string(e.what());
    log.L(Erro);
  }
  log.L("FIM - TestarSeAtualizacaoVersionadaBanco");
  Log = log.Texto();
  return resultado;
}

}  // namespace vr

#include "loader/uvrUpdRequisitos.h"

#include <cctype>
#include <exception>
#include <iterator>
#include <optional>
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
class RoutineLog {
 public:
  void L(std::string_view Texto) { routineLines_.push_back(NowDateTimeText() + " : " + std::string(Texto)); }
  void D(std::string_view Texto) { L(" - " + std::string(Texto)); }
  // An error item that also becomes the routine's error text.
  void E(const std::string& Texto, std::string& Erro) {
    D("Erro: " + Texto);
    Erro = Texto;
  }
  std::string AllText() const { return JoinLinesCrLf(routineLines_); }

 private:
  std::vector<std::string> routineLines_;
};

bool IsSchemaNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
}

// The update location of one system, as read from its row.
struct SystemLocation {
  std::string locationPath, locationUser, locationPassword;
  bool LocationFound = false;
};

// A value copied into a requirement line: one holding the field separator
// or a line break would shift every later field of its line (the operation,
// the destination, ...) or split the line, so the line is refused.
void AppendField(std::string& Linha, std::string_view Valor, std::string_view Campo, std::string_view Objeto,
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

std::string FieldText(TvrQuery& Query, std::string_view Campo) { return Query.FieldByName(Campo)->AsString(); }

// What one reading of the requirements is for: the schema, the codes of the
// system, of the generic system and of the update location, and the layout.
struct RequirementsRequest {
  const std::string& schema;
  std::int32_t system;
  std::int32_t genericSystem;
  std::int32_t localUpdate;
  std::int32_t format;
  // The two system codes as the log lines write them.
  std::string systemText;
  std::string genericText;
};

// What "ruziLocalUpdate" gave: the first location of each system, and the
// further locations and their flags of the last row read.
struct UpdateLocations {
  SystemLocation ofSystem;
  SystemLocation ofGeneric;
  bool anyRow = false;
  std::string second, third, flag1, flag2, flag3;
};

// What "ruziObjetoUpdate" gave: the requirement lines, each ended by CR LF,
// their number, and whether objects of each system came.
struct UpdateObjects {
  std::string lines;
  std::size_t count = 0;
  bool ofSystem = false;
  bool ofGeneric = false;
};

// The statement of the update locations: the columns of the layout, the
// default location or the configured one.
std::vector<std::string> UpdateLocationsStatement(const RequirementsRequest& request) {
  std::vector<std::string> sql = {
      "select",         " LU.CDSISTEMA,", " LU.CDLOCALUPDATE,", " LU.DELOCALUPDATE,",
      " LU.DEUSUARIO,", " LU.DESENHA,",   " LU.FLDEFAULT,",     " LU.DTCONFIGURACAO"};
  if (request.format >= 2)
    sql.insert(sql.end(), {" ,LU.deLocalUpdate2", " ,LU.flDisponivel1", " ,LU.flDisponivel2"});
  if (request.format == 4) sql.insert(sql.end(), {" ,LU.deLocalUpdate3", " ,LU.flDisponivel3"});
  sql.insert(sql.end(), {"from", QualifiqueTabela("ruziLocalUpdate", request.schema) + " LU", "where",
                         " (LU.cdSistema = :cdSistema", "  or LU.cdSistema = :cdSistemaGenerico)"});
  sql.push_back(request.localUpdate < 0 ? " and LU.flDefault = :flDefault"
                                        : " and LU.cdLocalUpdate = :cdLocalUpdate");
  // The last row read gives the further locations and their flags: the
  // system's own row comes last (the generic system's code is lower).
  sql.push_back("order by LU.cdSistema");
  return sql;
}

// The update locations of both systems: a later row overwrites what an
// earlier one set.
UpdateLocations SelectUpdateLocations(TvrQuery& query, const RequirementsRequest& request, RoutineLog& log) {
  log.D("INICIO - Selecionado LOCAL UPDATE...");
  UpdateLocations locations;
  query.SetSQL(UpdateLocationsStatement(request));
  query.ParamByName("cdSistema")->AsInteger(request.system);
  query.ParamByName("cdSistemaGenerico")->AsInteger(request.genericSystem);
  if (request.localUpdate < 0) {
    query.ParamByName("flDefault")->AsFixedChar("S");
  } else {
    query.ParamByName("cdLocalUpdate")->AsInteger(request.localUpdate);
  }
  query.Open();
  query.FetchAll();
  log.D("Consulta OK");
  log.D(std::to_string(query.RecordCount()) + " registro(s) selecionado(s)");
  log.D("Processado dados...");
  for (query.First(); !query.Eof(); query.Next()) {
    const std::int32_t cdSistemaLinha = query.FieldByName("cdSistema")->AsInteger();
    SystemLocation* local = nullptr;
    if (cdSistemaLinha == request.system) {
      local = &locations.ofSystem;
      log.D("Local update do sistema \"" + request.systemText + "\" encontrado");
    } else if (cdSistemaLinha == request.genericSystem) {
      local = &locations.ofGeneric;
      log.D("Local update do sistema genérico \"" + request.genericText + "\" encontrado");
    }
    if (local != nullptr) {
      *local = {FieldText(query, "deLocalUpdate"), FieldText(query, "deUsuario"), FieldText(query, "deSenha"), true};
    }
    locations.anyRow = true;
    if (request.format >= 2) {
      locations.second = FieldText(query, "deLocalUpdate2");
      locations.flag1 = query.FieldByName("flDisponivel1")->IsNull() ? "S" : FieldText(query, "flDisponivel1");
      locations.flag2 = query.FieldByName("flDisponivel2")->IsNull() ? "N" : FieldText(query, "flDisponivel2");
    }
    if (request.format == 4) {
      locations.third = FieldText(query, "deLocalUpdate3");
      locations.flag3 = query.FieldByName("flDisponivel3")->IsNull() ? "N" : FieldText(query, "flDisponivel3");
    }
  }
  log.D("Dados processados");
  query.Close();
  log.D("FIM - Selecionado LOCAL UPDATE...");
  return locations;
}

// The columns of an object's row that its line copies, in the order of the
// line, found at the first row; they stay while the result is open.
struct ObjectColumns {
  static constexpr const char* kNames[] = {"cdSistema",     "nuSeqObjeto", "nmObjeto",      "nmLocalDestino",
                                           "nmLocalOrigem", "nuControle",  "cdTipoOperacao"};

  explicit ObjectColumns(TvrQuery& query)
      : object(query.FieldByName("nmObjeto")), system(query.FieldByName("cdSistema")) {
    for (std::size_t i = 0; i < std::size(kNames); ++i) leading[i] = query.FieldByName(kNames[i]);
    crc = query.FieldByName("nuCRC");
  }

  DbField* object;
  DbField* system;
  DbField* leading[std::size(kNames)] = {};
  DbField* crc = nullptr;
};

// The requirement line of the current row, appended to the objects' lines:
// the row's own values, the first location of its system, its CRC, and in
// the later layouts the further locations and the flags.
void AppendObjectLine(const ObjectColumns& columns, const RequirementsRequest& request,
                      const UpdateLocations& locations, UpdateObjects& objects) {
  const std::string_view objeto = columns.object->AsView();
  const std::string_view sistemaLinha = columns.system->AsView();
  std::string& linha = objects.lines;
  const auto campo = [&](std::string_view valor, std::string_view nome) {
    AppendField(linha, valor, nome, objeto, sistemaLinha);
  };
  for (std::size_t i = 0; i < std::size(ObjectColumns::kNames); ++i) {
    campo(columns.leading[i]->AsView(), ObjectColumns::kNames[i]);
    linha += ';';
  }
  const std::int32_t cdSistemaLinha = columns.system->AsInteger();
  const SystemLocation* local = nullptr;
  if (cdSistemaLinha == request.system) {
    local = &locations.ofSystem;
    objects.ofSystem = true;
  } else if (cdSistemaLinha == request.genericSystem) {
    local = &locations.ofGeneric;
    objects.ofGeneric = true;
  }
  if (local != nullptr) {
    campo(local->locationPath, "deLocalUpdate");
    linha += ';';
    campo(local->locationUser, "deUsuario");
    linha += ';';
    campo(local->locationPassword, "deSenha");
    linha += ';';
  }
  campo(columns.crc->AsView(), "nuCRC");
  if (request.format >= 2 && locations.anyRow) {
    const std::pair<const std::string*, const char*> demais[] = {{&locations.second, "deLocalUpdate2"},
                                                                 {&locations.third, "deLocalUpdate3"},
                                                                 {&locations.flag1, "flDisponivel1"},
                                                                 {&locations.flag2, "flDisponivel2"},
                                                                 {&locations.flag3, "flDisponivel3"}};
    for (const auto& [valor, nome] : demais) {
      if (request.format != 4 && (valor == &locations.third || valor == &locations.flag3)) continue;
      linha += ';';
      campo(*valor, nome);
    }
  }
  linha += "\r\n";
  ++objects.count;
}

// The objects of both systems, ordered by system and sequence, as
// requirement lines.
UpdateObjects SelectUpdateObjects(TvrQuery& query, const RequirementsRequest& request,
                                  const UpdateLocations& locations, RoutineLog& log) {
  log.D("INICIO - Selecionando OBJETO UPDATE...");
  query.SetSQL({"select", " OU.CDSISTEMA,", " OU.CDOBJETOUPDATE,", " OU.NMOBJETO,", " OU.NUSEQOBJETO,",
                " OU.NMLOCALDESTINO,", " OU.NMLOCALORIGEM,", " OU.NUCONTROLE,", " OU.CDTIPOOPERACAO,",
                " OU.DTCONFIGURACAO,", " OU.NUCRC", "from",
                QualifiqueTabela("ruziObjetoUpdate", request.schema) + " OU", "where",
                " (OU.cdSistema = :cdSistema", "  or OU.cdSistema = :cdSistemaGenerico)", "order by",
                " OU.cdSistema, OU.nuSeqObjeto"});
  query.ParamByName("cdSistema")->AsInteger(request.system);
  query.ParamByName("cdSistemaGenerico")->AsInteger(request.genericSystem);
  query.Open();
  query.FetchAll();
  log.D("Consulta OK");
  log.D(std::to_string(query.RecordCount()) + " registro(s) selecionado(s)");
  log.D("Carregando dados da consulta...");
  // The lines go straight into the text handed back.
  UpdateObjects objects;
  std::optional<ObjectColumns> columns;
  for (query.First(); !query.Eof(); query.Next()) {
    if (!columns) columns.emplace(query);
    AppendObjectLine(*columns, request, locations, objects);
  }
  query.Close();
  if (objects.ofSystem) log.D("Objetos do sistema \"" + request.systemText + "\" encontrados");
  if (objects.ofGeneric) log.D("Objetos do sistema genérico \"" + request.genericText + "\" encontrados");
  log.D("Dados carregados");
  log.D("FIM - Selecionando OBJETO UPDATE...");
  return objects;
}

// Objects of a system need that system's location; no objects at all is an
// error too, and only generic ones a warning. An error becomes the routine's
// error text.
void CheckConsistency(const RequirementsRequest& request, const UpdateLocations& locations,
                      const UpdateObjects& objects, RoutineLog& log, std::string& Erro) {
  log.D("Verificando a consistência dos dados...");
  const std::string& sistema = request.systemText;
  const std::string& generico = request.genericText;
  if (!objects.ofSystem && objects.count > 0) {
    log.D("ATENÇÃO!!! O Sistema \"" + sistema + "\" não possui objetos update cadastrados. Foram encontrados " +
          "apenas objetos update do sistema genérico \"" + generico + "\".");
  }
  if (!objects.ofSystem && !objects.ofGeneric) {
    log.E("Os objetos não foram cadastrados para o sistema \"" + sistema + "\" e o" + " sistema genérico \"" +
              generico + "\"",
          Erro);
  } else if (objects.ofSystem && !locations.ofSystem.LocationFound) {
    log.E(request.localUpdate < 0
              ? "Nenhum local update cadastrado ou não existe um local update default para o sistema \"" + sistema +
                    "\""
              : "O local de update do sistema não foi encontrado. Sistema: " + sistema + ". Local update: " +
                    std::to_string(request.localUpdate) + ". Verifique se o local update " +
                    "foi cadastrado para este sistema",
          Erro);
  } else if (objects.ofGeneric && !locations.ofGeneric.LocationFound) {
    log.E(request.localUpdate < 0
              ? "Nenhum local update cadastrado ou não existe um local update default para o "
                "sistema genérico \"" +
                    generico + "\""
              : "O local de update do sistema genérico não foi encontrado. Sistema genérico: " + generico +
                    ". Local update: " + std::to_string(request.localUpdate) + ". Verifique se o local update " +
                    "foi cadastrado para o sistema genérico",
          Erro);
  }
}

// The lines become the requirement text.
void HandBack(UpdateObjects& objects, RoutineLog& log, std::string& Requisitos) {
  log.D("Dados OK");
  log.D("Contando registros...");
  log.D(std::to_string(objects.count) + " registro(s) carregado(s)");
  log.D("Retornando os dados...");
  Requisitos = std::move(objects.lines);
  log.D("Consulta ao banco de dados OK");
}

}  // namespace

bool IsValidSchema(std::string_view Esquema) {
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
    } else if (IsSchemaNameCharacter(c)) {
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
  if (!IsValidSchema(esquema)) {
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
  RoutineLog log;
  log.L("INICIO - GetDadosRequisitosBanco...");
  const RequirementsRequest request{Esquema,
                                    CdSistema,
                                    CdSistemaGenerico,
                                    CdLocalUpdate,
                                    Formato,
                                    std::to_string(CdSistema),
                                    std::to_string(CdSistemaGenerico)};
  try {
    TvrQuery query;
    query.SetDatabase(&Database);
    const UpdateLocations locations = SelectUpdateLocations(query, request, log);
    UpdateObjects objects = SelectUpdateObjects(query, request, locations, log);
    CheckConsistency(request, locations, objects, log, Erro);
    if (Erro.empty()) HandBack(objects, log, Requisitos);
  } catch (const std::exception& e) {
    Requisitos.clear();
    log.E(e.what(), Erro);
  }
  log.L("FIM - GetDadosRequisitosBanco");
  Log = log.AllText();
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
  RoutineLog log;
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
    resultado = Maiusculas(FieldText(query, "deValor")) == "TRUE";
    query.Close();
  } catch (const std::exception& e) {
    Erro = "Erro: " + std::string(e.what());
    log.L(Erro);
  }
  log.L("FIM - TestarSeAtualizacaoVersionadaBanco");
  Log = log.AllText();
  return resultado;
}

}  // namespace vr

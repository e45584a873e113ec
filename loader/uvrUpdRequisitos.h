#pragma once
// The readers of the client database that build the requirement text (one
// line per object, fields joined with ";", in the layout of the loader's
// generation) and read the versioned-update flag. They never raise: their
// failures come back in the error text, and their own log comes back as
// text whose lines carry their timestamps.
#include <cstdint>
#include <string>
#include <string_view>

namespace vr {

class TvrDatabase;

// The table qualified with the schema: both trimmed; an empty schema gives
// the table alone; otherwise the schema, "." unless it ends with one, and
// the table. A schema that is no name of the database (letters, digits,
// "_", "$" and "#", in parts joined by single dots) is refused with
// vr::Exception, since it becomes part of the statements.
std::string QualifiqueTabela(std::string_view Tabela, std::string_view Esquema);
// True for a schema that QualifiqueTabela takes (the empty one included).
bool IsValidSchema(std::string_view Esquema);

// The requirement text of the system CdSistema and the generic system, with
// the update location of each from "ruziLocalUpdate" (the default one when
// CdLocalUpdate is negative), in format 1 (11 fields), 2 (14) or 4 (16).
void GetDadosRequisitosBanco(TvrDatabase& Database, const std::string& Esquema, std::int32_t CdSistema,
                             std::int32_t CdSistemaGenerico, std::int32_t CdLocalUpdate, std::int32_t Formato,
                             std::string& Requisitos, std::string& Erro, std::string& Log);
void GetDadosRequisitosBancoFormato1(TvrDatabase& Database, const std::string& Esquema,
                                     std::int32_t CdSistema, std::int32_t CdSistemaGenerico,
                                     std::int32_t CdLocalUpdate, std::string& Requisitos, std::string& Erro,
                                     std::string& Log);
void GetDadosRequisitosBancoFormato2(TvrDatabase& Database, const std::string& Esquema,
                                     std::int32_t CdSistema, std::int32_t CdSistemaGenerico,
                                     std::int32_t CdLocalUpdate, std::string& Requisitos, std::string& Erro,
                                     std::string& Log);
void GetDadosRequisitosBancoFormato4(TvrDatabase& Database, const std::string& Esquema,
                                     std::int32_t CdSistema, std::int32_t CdSistemaGenerico,
                                     std::int32_t CdLocalUpdate, std::string& Requisitos, std::string& Erro,
                                     std::string& Log);

// The key "OBJETO_UPDATE_VERSIONADO" of "ruziConfigServidor" is "TRUE" in any
// letter case. An error gives the error text "Erro: " + its message.
bool TestarSeAtualizacaoVersionadaBanco(TvrDatabase& Database, const std::string& Esquema, std::string& Log,
                                        std::string& Erro);

}  // namespace vr

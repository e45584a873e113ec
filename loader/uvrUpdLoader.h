#pragma once
// The loader's main object. Here: its fields and the steps that read the
// client database in LOCAL mode (the requirement text, the versioned-update
// flag and the remote-call settings); each step opens its own connection,
// logs in with the loader's login, then with the login that the database
// keeps in "esegConexao", and closes it again in every case.
#include <cstdint>
#include <string>

#include "core/uvrUpdClasseBasica.h"
#include "core/uvrUpdLog.h"

namespace vr {

class TvrDatabase;
class TvrQuery;

// The loader's logs, made before its base class takes them.
struct LogsDoLoader {
  TvrUpdLog LogExecucao;
  TvrUpdLog LogAuxiliarExecucao;
};

class TvrUpdLoader : private LogsDoLoader, public TvrUpdClasseBasica {
 public:
  // The run log and the auxiliary log, the system code -1; the
  // configuration getters log into the run log from now on.
  TvrUpdLoader();
  ~TvrUpdLoader() override;

  // The first login of each database connection (the main block sets it).
  std::string Usuario;
  std::string Senha;
  std::int32_t CdSistemaGenerico = -1;
  // -1: the system's default update location.
  std::int32_t CdLocalUpdate = -1;

  // Reads the database settings of "vrCFG.ini" (VR3 or VR4 layout), sets
  // Database up and connects it: first with Usuario and Senha, then with the
  // login of "esegConexao" when that table has a row. Missing settings raise
  // TvrUpdException before any connection; a failed connection, login query,
  // decipher or second login raises message 66.
  void ConfigurarConexaoComBanco(TvrDatabase* Database);
  // The requirement text in the layout of the loader's generation; message
  // 67 when the readers report an error.
  void PegueDadosRequisitosBanco(std::string& Requisitos);
  bool TestarSeAtualizacaoVersionadaBanco();
  // Both False when anything fails (nothing is raised); a value read before
  // a failure stays.
  void ConsulteParametrosRPCBanco(bool& ControlarReconexao, bool& ConsultarDispIDLocal);
  // The key of "ruziConfigServidor" is "TRUE" in any letter case; a missing
  // key is False. Query is connected.
  bool LeiaParametroServidor(TvrQuery& Query, const std::string& Chave);
  // The table qualified with the configured schema.
  std::string NomeTabelaComEsquema(const std::string& Tabela);

 private:
  // The schema of the layout in force.
  std::string Esquema();
};

}  // namespace vr

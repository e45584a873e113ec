/*
 * Runs the update from the status window: the first command-line parameter names the client
 * program, the loader's version file is derived from it, and a TvrUpdExec performs the run. The
 * executor lives in its own scope, so its destructor writes the logs and summary line before the
 * exit code is stored.
 */
#include "exec/uvrUpdExecStatus.h"

#include <exception>

#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/tables/uvrUpdVersao.h"
#include "exec/uvrUpdExec.h"
#include "platform/host_forms.h"
#include "platform/host_processes.h"
#include "platform/host_system.h"

namespace vr {

int ExecutorExitCode = 0;

// Answers true when any parameter is present; with none, it shows the usage error and answers
// false.
bool VerifiqueParametros() {
  const auto& parametros = platform::CommandLineParameters();
  if (!parametros.empty()) return true;
  std::string usados;
  for (const std::string& p : parametros) usados += " " + p;
  const std::string quebra = "\n\r";
  platform::CurrentDialogs().Message(
      platform::MessageKind::Error, "vrExec",
      "Número de parâmetros inválido : (" + std::to_string(parametros.size()) + ") " + quebra +
          "Parâmetros utilizados : \"" + usados + "\"" + quebra + quebra +
          "O vrExec deve receber somente um parâmetro que é o caminho completo do aplicativo a ser executado após "
          "a atualização." +
          quebra + "Ex.: vrExec c:\\zeb\\zeb.exe");
  return false;
}

namespace {

// Parameter 1 with its first "APP.EXE" (any case) made ".EXE", upper-cased:
// the loader's own program file.
std::string LoaderFileOf(const std::string& cliente) {
  std::string texto = Maiusculas(cliente);
  const auto at = texto.find("APP.EXE");
  // Example: "c:\zeb\zebApp.exe" upper-cased is "C:\ZEB\ZEBAPP.EXE"; replacing the 7 characters of
  // "APP.EXE" gives "C:\ZEB\ZEB.EXE".
  if (at != std::string::npos) texto.replace(at, 7, ".EXE");
  return texto;
}

}  // namespace

void TfvrUpdExecStatus::Execute() {
  LabelTarefa = TaskCaption();
  // Pending messages are handled so the window can show the caption before the run takes over.
  platform::ProcessWaitingMessages();
  const auto& parametros = platform::CommandLineParameters();
  if (parametros.empty()) return;
  DefinirArquivoVersao(LoaderFileOf(parametros.front()));

  int codigo = 1;
  {
    TvrUpdExec executor(this);
    try {
      executor.InitializeRun();
      codigo = executor.ExecuteAtualizacao(parametros.front());
    } catch (const std::exception& erro) {
      // Only the construction can fail here (an invalid system code): the
      // run cannot go on, and it ends as a failed run.
      executor.ExitCode = 1;
      MostreTarefa(Traduzir(40));
      MostreErro(executor.Log.Texto());
      ShowApplicationError(erro.what());
      codigo = 1;
    }
  }
  ExecutorExitCode = codigo;
  // Only a successful run closes the form; after a failure it stays open with the error shown.
  if (codigo == 0) Form().Close();
}

}  // namespace vr

// The loader program vrLoader: installed under the client's launcher name
// (ZEB.exe for the client ZEBAPP.exe), it brings the installation up to date
// through the executor, or starts the client when nothing is to be done.
// Its first argument "/check" (any case) adds the CRC check of the installed
// files; every other argument is passed on to the program it starts.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "appserver/uvrUpdConexaoVr4.h"
#include "core/SharedUnits.h"
#include "core/system/uvrUpdUtil.h"
#include "loader/uvrUpdLoader.h"
#include "platform/host_forms.h"
#include "platform/host_settings.h"
#include "platform/host_system.h"

namespace {

// An attempt given up after its time-out may still be working on its own
// thread (in the middle of its TLS connection, say). The run is over and
// saved by now: the process then ends without destroying its static objects
// and without the libraries' exit handlers, which would free what that
// thread is using and crash or hang the end of the program.
int EndProgram(int codigo) {
  if (vr::ConnectionThreadsRunning() > 0) {
    std::fflush(nullptr);
    std::_Exit(codigo);
  }
  return codigo;
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetCommandLine(argc, argv);
  vr::StartSharedUnits(vr::RunningProgram::Loader);
  const auto& parametros = platform::CommandLineParameters();
  const bool verificarCRC = !parametros.empty() && vr::Maiusculas(parametros.front()) == "/CHECK";

  // What escapes the run's own error handling (a failed start of the
  // offline program, or anything that is no error of the run) ends the
  // program with exit code 1, once the loader is gone and its log saved.
  int codigo = 0;
  std::string erro;
  try {
    vr::TvrUpdLoader loader;
    loader.Usuario = platform::Setting(vr::kSettingDatabaseUser, vr::kDefaultDatabaseUser);
    loader.Senha = platform::Setting(vr::kSettingDatabasePassword, vr::kDefaultDatabasePassword);
    loader.Execute(verificarCRC);
  } catch (const std::exception& e) {
    codigo = 1;
    erro = e.what();
  } catch (...) {
    codigo = 1;
    erro = "Houve um erro durante o carregamento do sistema.";
  }
  if (codigo != 0) {
    platform::CurrentDialogs().Message(platform::MessageKind::Error, vr::NomeExecutavelSemExtensao(), erro);
  }
  return EndProgram(codigo);
}

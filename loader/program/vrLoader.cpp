// The loader program vrLoader: installed under the client's launcher name
// (ZEB.exe for the client ZEBAPP.exe), it brings the installation up to date
// through the executor, or starts the client when nothing is to be done.
// Its first argument "/check" (any case) adds the CRC check of the installed
// files; every other argument is passed on to the program it starts.
#include <exception>
#include <string>

#include "core/SharedUnits.h"
#include "core/uvrUpdUtil.h"
#include "loader/uvrUpdLoader.h"
#include "platform/host_forms.h"
#include "platform/host_settings.h"
#include "platform/host_system.h"

int main(int argc, char** argv) {
  platform::SetCommandLine(argc, argv);
  vr::IniciarUnidadesCompartilhadas(vr::RunningProgram::Loader);
  const auto& parametros = platform::CommandLineParameters();
  const bool verificarCRC = !parametros.empty() && vr::Maiusculas(parametros.front()) == "/CHECK";

  // What escapes the run's own error handling (a failed start of the
  // offline program, or anything that is no error of the run) ends the
  // program with exit code 1, once the loader is gone and its log saved.
  std::string erro;
  try {
    vr::TvrUpdLoader loader;
    loader.Usuario = platform::Setting(vr::kSettingUsuarioBanco, vr::kUsuarioBancoPadrao);
    loader.Senha = platform::Setting(vr::kSettingSenhaBanco, vr::kSenhaBancoPadrao);
    loader.Execute(verificarCRC);
    return 0;
  } catch (const std::exception& e) {
    erro = e.what();
  } catch (...) {
    erro = "Houve um erro durante o carregamento do sistema.";
  }
  platform::CurrentDialogs().Message(platform::MessageKind::Error, vr::NomeExecutavelSemExtensao(), erro);
  return 1;
}

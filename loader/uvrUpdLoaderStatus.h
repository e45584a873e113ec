#pragma once
// The loader's status window: a small borderless panel with the logo, the
// current task, the loader's version and a progress indication; after an
// error, the close and details buttons and the run log in a details panel
// that can be saved to a file. Two looks, chosen by the loader's own file
// name. Where no display can be opened, the console view of the host layer
// stands in: the task texts and the run log of an error go to standard
// output.
//
// The window holds the marker of its class "TfvrUpdLoaderStatus" while it
// lives, which is how a second loader sees that one already runs. Close
// requests of the window manager are ignored: only the loader, which owns
// the object, ends the window.
#include <memory>
#include <string>

#include "appserver/uvrUpdConexaoVr4.h"
#include "platform/host_forms.h"

namespace vr {

class TfvrUpdLoaderStatus : public TaskLabel {
 public:
  static constexpr const char* kWindowClass = "TfvrUpdLoaderStatus";
  // The height of the window at creation, without the details.
  static constexpr int InitialHeight = 265;

  // Creates the window (collapsed, buttons hidden, look applied), not shown.
  TfvrUpdLoaderStatus();
  ~TfvrUpdLoaderStatus() override;
  TfvrUpdLoaderStatus(const TfvrUpdLoaderStatus&) = delete;
  TfvrUpdLoaderStatus& operator=(const TfvrUpdLoaderStatus&) = delete;

  // Shows the window without modality / hides it.
  void Show();
  void Hide();
  // Shows the window modally until its close button is pressed (at once in
  // the console view).
  void ShowModal();
  platform::Form& Form() { return *form_; }

  // lbTarefa := Texto + "..."; one step more of the progress bar; the
  // window repaints. Also the handler of the wait's status.
  void AtualizeTarefa(const std::string& Texto);
  void AtualizeVersao(const std::string& Texto);
  // lbTarefa := Texto as it is, repainted at once: the application-server
  // connection writes the task label so while it connects.
  void ShowTask(const std::string& Texto) override;
  // The run log into the details; a text that is not blank shows the
  // buttons and stops the progress indication, a blank one hides them again.
  void ExibaDetalhesErro(const std::string& Texto);
  void MostreDetalhes();
  void OculteDetalhes();
  // "LOG_" + the loader's name without extension + "_" + today as YYYYMMDD.
  static std::string NomeArquivoDetalhes();
  // The loader's file name, upper-cased, is "ZEB.EXE", "DEVOZE.EXE",
  // "NUR.EXE" or "ZERUZA.EXE".
  static bool UsaNovoEstilo();
  void ConfigureAparencia();
  void ApliqueNovoEstilo();

  // Event handlers.
  void FormCreate();
  void pbDetalhesClick();
  void pbFecharClick();
  void TimerFreezeTimer();
  void pbSalvarDetClick();

  int AlturaRecolhida = 0;
  bool NovoEstilo = false;

  // Controls, owned by the window. The application-server connection writes
  // lbTarefa directly while it connects.
  platform::Control* Borda = nullptr;
  platform::Control* ShapeBarra = nullptr;
  platform::Control* imLogoProjeto = nullptr;
  platform::Control* lbTarefa = nullptr;
  platform::Control* imLogoOrvanta = nullptr;
  platform::Control* shPbDetalhes = nullptr;
  platform::Control* pbDetalhes = nullptr;
  platform::Control* shPbFechar = nullptr;
  platform::Control* pbFechar = nullptr;
  platform::Control* lbTitulo = nullptr;
  platform::Control* lbVersao = nullptr;
  platform::Control* shSalvarDet = nullptr;
  platform::Control* pbSalvarDet = nullptr;
  platform::Control* mmLog = nullptr;
  platform::Control* barra_loader = nullptr;
  platform::Control* pbProgresso = nullptr;
  platform::Timer* TimerFreeze = nullptr;
  // The details file dialog: every file or text files, ".txt" given to a
  // name without extension.
  const platform::SaveFileOptions SaveDialog{"Todos arquivos (*.*)|*.*|Arquivos texto (*.txt)|*.txt", ".txt"};

 private:
  void CreateControls();
  // Keeps the frame on the window's edge and the save button on its bottom.
  void SetFormHeight(int Altura);

  std::unique_ptr<platform::Form> form_;
};

}  // namespace vr

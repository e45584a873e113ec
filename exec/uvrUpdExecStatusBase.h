#pragma once
// The executor's status window: the task, the overall progress and the item
// counter while the update runs, Cancelar, and after a failure the run log in
// a details panel that can be saved. The run itself starts from a one-shot
// timer and is the virtual Execute of the derived window.
#include <memory>
#include <string>

#include "core/windows/uvrUpdFormControls.h"
#include "platform/host_forms.h"

namespace vr {

class TfvrUpdExecStatusBase {
 public:
  // The window class the loader looks for.
  static constexpr const char* kWindowClass = "TfvrUpdExecStatus";

  // Creates the window (collapsed, Cancelar disabled) and hands its controls
  // to the transfer routine and the update-file engine.
  TfvrUpdExecStatusBase();
  virtual ~TfvrUpdExecStatusBase();
  TfvrUpdExecStatusBase(const TfvrUpdExecStatusBase&) = delete;
  TfvrUpdExecStatusBase& operator=(const TfvrUpdExecStatusBase&) = delete;

  // The run; empty here.
  virtual void Execute() {}

  // Shows the window; its show handler starts the timer of the run.
  void Show();
  platform::Form& Form() { return *form_; }

  void DefinaTotalItens(int Total);
  void MostreProximoItem();
  void AtualizeProgressoTotal();
  void MostreTarefa(const std::string& Texto);
  void MostreErro(const std::string& Texto);
  void MostreLog(const std::string& Texto);
  void ExpandaDetalhes();
  void RecolhaDetalhes();

  // The looks: the new style for the client programs of the new line.
  static bool UsaNovoEstilo();
  void CarregueLogo();
  void ApliqueNovoEstilo();

  // Event handlers.
  void FormCreate();
  void FormShow();
  void tmRodarTimer();
  void pbDetalhesClick();
  void pbFecharClick();
  void pbCancelarClick();
  void pbErrosClick();
  void lbProgressoTotalClick();

  // Controls.
  platform::Control* Borda = nullptr;
  platform::Control* imLogoProjeto = nullptr;
  platform::Control* lbTitulo = nullptr;
  platform::Control* lbVersao = nullptr;
  platform::Control* anStatus = nullptr;
  platform::Control* lbTarefa = nullptr;
  platform::Control* lbProgressoTotal = nullptr;
  platform::Control* Shape2 = nullptr;
  platform::Control* pbProgressoTotal = nullptr;
  platform::Control* lbProgresso = nullptr;
  platform::Control* lbTaxaTransf = nullptr;
  platform::Control* shPbDetalhes = nullptr;
  platform::Control* pbDetalhes = nullptr;
  platform::Control* shpbSair = nullptr;
  platform::Control* pbSair = nullptr;
  platform::Control* shPbCancelar = nullptr;
  platform::Control* pbCancelar = nullptr;
  platform::Control* shEmail = nullptr;
  platform::Control* pbEmail = nullptr;
  platform::Control* shErros = nullptr;
  platform::Control* pbErros = nullptr;
  platform::Control* mmLog = nullptr;
  platform::Timer* tmRodar = nullptr;

 protected:
  // lbTarefa as the core's label, for the transfer routine.
  ILabel* TaskCaption() { return taskLabel_.get(); }

 private:
  void CreateControls();
  // A flat button and its frame, one pixel larger on every side.
  platform::Control* FramedButton(const char* nome, const char* moldura, platform::Bounds b, const char* texto,
                                     platform::Control*& frame);
  void PlaceButton(platform::Control* botao, platform::Control* moldura, int left, int top);

  std::unique_ptr<platform::Form> form_;
  int collapsedHeight_ = 0;
  std::unique_ptr<FormLabel> taskLabel_;
  std::unique_ptr<FormLabel> rateLabel_;
  std::unique_ptr<FormProgressBar> totalBar_;
};

// Shows an error that reached a window's handler, as the application's
// standard error display does.
void ShowApplicationError(const std::string& Mensagem);

}  // namespace vr

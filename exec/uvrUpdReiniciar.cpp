/*
 * Builds the restart window, which shows translated message 44 modally and restarts the machine
 * when OK is clicked. The text height is fitted before the window is shown.
 */
#include "exec/uvrUpdReiniciar.h"

#include <exception>

#include "core/system/uvrUpdConstante.h"
#include "core/system/Exception.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "exec/uvrUpdExecStatusBase.h"

namespace vr {

TfvrUpdReiniciar::TfvrUpdReiniciar() {
  platform::FormDesign layout;
  layout.windowClass = "TfvrUpdReiniciar";
  layout.caption = "Reiniciar o computador";
  layout.clientWidth = 303;
  layout.clientHeight = 121;
  layout.bordered = true;
  form_ = platform::CreateForm(layout);
  auto texto = platform::MakeControl("lbTexto", platform::ControlKind::Label, {6, 6, 291, 83});
  texto.align = platform::HorizontalAlign::Center;
  texto.wordWrap = true;
  texto.font.points = 10;
  texto.echo = platform::ConsoleEcho::Line;
  lbTexto = &form_->Add(texto);
  shRestartFrame = &form_->Add(platform::MakeControl("shReiniciar", platform::ControlKind::Shape, {108, 91, 78, 27}));
  pbReiniciar = &form_->Add(platform::MakeControl("pbReiniciar", platform::ControlKind::FlatButton, {109, 92, 76, 25}, "OK"));
  pbReiniciar->OnClick([this] {
    try {
      pbReiniciarClick();
    } catch (const std::exception& erro) {
      ShowApplicationError(erro.what());
    }
  });
}

// The name is kept so that message 43 can name it if the restart fails.
int TfvrUpdReiniciar::MostreReinicio(const std::string& NomeAplicacao) {
  applicationName_ = NomeAplicacao;
  lbTexto->SetCaption(Traduzir(44, NomeAplicacao));
  FitToText();
  return form_->ShowModal();
}

void TfvrUpdReiniciar::FitToText() {
  // For a text that needs 100 pixels, falta is 17: the label, the button, its frame and the window
  // each grow or move down by 17.
  const int falta = lbTexto->TextHeight() - lbTexto->GetBounds().height;
  if (falta <= 0) return;
  lbTexto->SetHeight(lbTexto->GetBounds().height + falta);
  shRestartFrame->SetTop(shRestartFrame->GetBounds().top + falta);
  pbReiniciar->SetTop(pbReiniciar->GetBounds().top + falta);
  form_->SetClientHeight(form_->ClientHeight() + falta);
}

void TfvrUpdReiniciar::pbReiniciarClick() {
  if (EncerrarWindows(EWX_REBOOT)) {
    form_->Close(platform::kModalOk);
    platform::EndEventLoop();
    return;
  }
  // The reason is kept before the window closes. The raised message reaches the click handler,
  // which shows it.
  RefusalReason = UltimoErro;
  form_->Close(platform::kModalCancel);
  throw Exception(Traduzir(43, applicationName_));
}

}  // namespace vr

#include "exec/uvrUpdReiniciar.h"

#include <exception>

#include "core/uvrUpdException.h"
#include "core/uvrUpdTranslator.h"
#include "core/uvrUpdUtil.h"
#include "exec/uvrUpdExecStatusBase.h"

namespace vr {

TfvrUpdReiniciar::TfvrUpdReiniciar() {
  platform::FormSpec spec;
  spec.windowClass = "TfvrUpdReiniciar";
  spec.caption = "Reiniciar o computador";
  spec.clientWidth = 303;
  spec.clientHeight = 121;
  spec.bordered = true;
  form_ = platform::CreateForm(spec);
  auto texto = platform::MakeControl("lbTexto", platform::ControlKind::Label, {6, 6, 291, 83});
  texto.align = platform::HorizontalAlign::Center;
  texto.wordWrap = true;
  texto.font.points = 10;
  texto.echo = platform::ConsoleEcho::Line;
  lbTexto = &form_->Add(texto);
  form_->Add(platform::MakeControl("shReiniciar", platform::ControlKind::Shape, {108, 91, 78, 27}));
  pbReiniciar = &form_->Add(platform::MakeControl("pbReiniciar", platform::ControlKind::FlatButton, {109, 92, 76, 25}, "OK"));
  pbReiniciar->OnClick([this] {
    try {
      pbReiniciarClick();
    } catch (const std::exception& erro) {
      MostreErroDaAplicacao(erro.what());
    }
  });
}

int TfvrUpdReiniciar::MostreReinicio(const std::string& NomeAplicacao) {
  nomeAplicacao_ = NomeAplicacao;
  lbTexto->SetCaption(Traduzir(44, NomeAplicacao));
  return form_->ShowModal();
}

void TfvrUpdReiniciar::pbReiniciarClick() {
  if (EncerrarWindows(EWX_REBOOT)) {
    form_->Close(platform::kModalOk);
    platform::EndEventLoop();
    return;
  }
  form_->Close(platform::kModalCancel);
  throw Exception(Traduzir(43, nomeAplicacao_));
}

}  // namespace vr

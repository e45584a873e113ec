/*
 * Builds the executor's status window from a fixed layout and drives it while the update runs. The
 * constructor creates the form and its controls and routes every click and the timer through
 * WithErrorShown. FormCreate lends the task label, the rate label and the total bar to the globals
 * the engine writes to, and the destructor takes them back. Showing the window starts a one-shot
 * timer whose handler calls the virtual Execute, so the run happens inside the event loop. Each
 * progress method pumps waiting messages so the window repaints during long work.
 */
#include "exec/uvrUpdExecStatusBase.h"

#include <algorithm>
#include <exception>

#include "core/text/TextLines.h"
#include "core/text/uvrFuncoes.h"
#include "core/system/uvrFuncoesAPI.h"
#include "core/system/uvrUpdConstante.h"
#include "core/system/Exception.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdUtil.h"
#include "core/windows/ResourcePictures.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_paths.h"
#include "platform/host_processes.h"
#include "platform/host_system.h"
#include "updatefile/Progress.h"

namespace vr {

namespace {

using platform::Bounds;
using platform::ConsoleEcho;
using platform::ControlKind;
using platform::HorizontalAlign;
using platform::MakeControl;
using platform::VerticalAlign;

constexpr platform::ColorRef kTeal = 8421440;      // red 64, green 128, blue 128
constexpr platform::ColorRef kDarkGrey = 4868682;  // red, green and blue 74
constexpr int kMemoHeight = 100;

// Handed to the engine as ProcessWindowMessages, so long copies and unpacking can keep the window
// painted.
void ProcessMessages() { platform::ProcessWaitingMessages(); }

// Runs a handler of the window; an error it raises is shown, not passed on
// into the window toolkit.
template <class F>
void WithErrorShown(F&& handler) {
  // Only errors derived from std::exception are caught here; any other error is passed on.
  try {
    handler();
  } catch (const std::exception& erro) {
    ShowApplicationError(erro.what());
  }
}

}  // namespace

// Every window handler's error ends up here, shown as an error box captioned "vrExec".
void ShowApplicationError(const std::string& Mensagem) {
  platform::CurrentDialogs().Message(platform::MessageKind::Error, "vrExec", Mensagem);
}

TfvrUpdExecStatusBase::TfvrUpdExecStatusBase() {
  platform::FormDesign layout;
  layout.windowClass = kWindowClass;
  layout.caption = "Realizando a atualização do sistema...";
  layout.clientWidth = 449;
  layout.clientHeight = 265;
  // The order matters: the controls must exist before FormCreate reads and configures them, and
  // the show handler is set before anything can show the form.
  form_ = platform::CreateForm(layout);
  CreateControls();
  form_->OnShow([this] { FormShow(); });
  FormCreate();
}

// Each global is cleared only while it still points at this window's object, so one the engine has
// repointed elsewhere is left alone; ProcessWindowMessages is always cleared.
TfvrUpdExecStatusBase::~TfvrUpdExecStatusBase() {
  // The controls lent to the core go with the window.
  if (BarraProgressoTotal == totalBar_.get()) BarraProgressoTotal = nullptr;
  if (LabelTaxaTransferencia == rateLabel_.get()) LabelTaxaTransferencia = nullptr;
  if (LabelTarefa == taskLabel_.get()) LabelTarefa = nullptr;
  if (ProgressLabel == taskLabel_.get()) ProgressLabel = nullptr;
  ProcessWindowMessages = nullptr;
}

platform::Control* TfvrUpdExecStatusBase::FramedButton(const char* nome, const char* moldura, Bounds b,
                                                           const char* texto, platform::Control*& frame) {
  // For b = {62, 227, 73, 22} the frame is {61, 226, 75, 24}.
  frame = &form_->Add(MakeControl(moldura, ControlKind::Shape, {b.left - 1, b.top - 1, b.width + 2, b.height + 2}));
  auto layout = MakeControl(nome, ControlKind::FlatButton, b, texto);
  return &form_->Add(layout);
}

void TfvrUpdExecStatusBase::CreateControls() {
  Borda = &form_->Add(MakeControl("Borda", ControlKind::Shape, {0, 0, 449, 265}));
  imLogoProjeto = &form_->Add(MakeControl("imLogoProjeto", ControlKind::Image, {1, 1, 447, 267}));

  auto titulo = MakeControl("lbTitulo", ControlKind::Label, {361, 30, 79, 13}, "Atualizador");
  titulo.font.color = kTeal;
  titulo.align = HorizontalAlign::Right;
  lbTitulo = &form_->Add(titulo);

  auto versao = MakeControl("lbVersao", ControlKind::Label, {200, 47, 240, 13});
  versao.align = HorizontalAlign::Right;
  lbVersao = &form_->Add(versao);

  auto animacao = MakeControl("anStatus", ControlKind::Animation, {61, 93, 309, 49});
  animacao.visible = false;
  anStatus = &form_->Add(animacao);

  auto tarefa = MakeControl("lbTarefa", ControlKind::Label, {59, 146, 332, 29}, "Tarefa ...");
  tarefa.font.bold = true;
  tarefa.wordWrap = true;
  tarefa.echo = ConsoleEcho::Line;
  lbTarefa = &form_->Add(tarefa);

  auto total = MakeControl("lbProgressoTotal", ControlKind::Label, {59, 179, 92, 13}, "Progresso total:");
  total.font.bold = true;
  lbProgressoTotal = &form_->Add(total);

  Shape2 = &form_->Add(MakeControl("Shape2", ControlKind::Shape, {152, 179, 218, 15}));
  pbProgressoTotal = &form_->Add(MakeControl("pbProgressoTotal", ControlKind::ProgressBar, {153, 181, 216, 12}));
  lbProgresso = &form_->Add(MakeControl("lbProgresso", ControlKind::Label, {378, 190, 69, 13}));

  auto taxa = MakeControl("lbTaxaTransf", ControlKind::Label, {59, 198, 320, 13}, "Taxa de transferência :");
  taxa.visible = false;
  lbTaxaTransf = &form_->Add(taxa);

  pbDetalhes = FramedButton("pbDetalhes", "shPbDetalhes", {62, 227, 73, 22}, "Detalhes >>", shPbDetalhes);
  pbSair = FramedButton("pbSair", "shpbSair", {140, 227, 74, 22}, "Fechar", shpbSair);
  pbCancelar = FramedButton("pbCancelar", "shPbCancelar", {219, 227, 74, 22}, "&Cancelar", shPbCancelar);
  pbEmail = FramedButton("pbEmail", "shEmail", {61, 226, 75, 22}, "Enviar email", shEmail);
  pbErros = FramedButton("pbErros", "shErros", {187, 226, 75, 22}, "Salvar...", shErros);
  // Every button stays disabled until the run starts: tmRodarTimer enables Cancelar, and MostreLog
  // enables Fechar and Detalhes.
  for (platform::Control* c : {pbDetalhes, pbSair, pbCancelar, shPbDetalhes, shpbSair, shPbCancelar}) {
    c->SetEnabled(false);
  }
  for (platform::Control* c : {pbEmail, shEmail, pbErros, shErros}) c->SetVisible(false);

  // The memo starts with height zero; only ExpandaDetalhes gives it a height.
  auto memo = MakeControl("mmLog", ControlKind::Memo, {0, 248, 447, 0});
  memo.echo = ConsoleEcho::Details;
  // A memo with only a vertical scroll bar wraps its lines: a long log line
  // (a path, an address) is read whole.
  memo.wordWrap = true;
  mmLog = &form_->Add(memo);

  // One-shot in practice: tmRodarTimer disables it before doing anything else.
  tmRodar = &form_->AddTimer(1000, [this] { WithErrorShown([this] { tmRodarTimer(); }); });

  pbDetalhes->OnClick([this] { WithErrorShown([this] { pbDetalhesClick(); }); });
  pbSair->OnClick([this] { WithErrorShown([this] { pbFecharClick(); }); });
  pbCancelar->OnClick([this] { WithErrorShown([this] { pbCancelarClick(); }); });
  pbErros->OnClick([this] { WithErrorShown([this] { pbErrosClick(); }); });
  lbProgressoTotal->OnClick([this] { WithErrorShown([this] { lbProgressoTotalClick(); }); });
}

void TfvrUpdExecStatusBase::FormCreate() {
  // Taken from the 265-pixel layout before any expansion, so it is the height RecolhaDetalhes
  // restores and the top at which ExpandaDetalhes places the memo.
  collapsedHeight_ = form_->ClientHeight();
  AtualizacaoCancelada = false;
  // The animation of the original window stays hidden in both looks; there
  // is nothing to load into it.
  lbVersao->SetCaption("Versão do loader: " + VersaoArquivo(platform::ExecutablePath()));
  taskLabel_ = std::make_unique<FormLabel>(*lbTarefa);
  rateLabel_ = std::make_unique<FormLabel>(*lbTaxaTransf);
  totalBar_ = std::make_unique<FormProgressBar>(*pbProgressoTotal);
  // The progress bar and the rate label get wrappers the engine can use, and the task label is
  // shared through ProgressLabel.
  BarraProgressoTotal = totalBar_.get();
  LabelTaxaTransferencia = rateLabel_.get();
  ProgressLabel = taskLabel_.get();
  ProcessWindowMessages = ProcessMessages;
  ItemAtual = 0;
  BaseProgresso = 0;
  // The style choice comes last because ApliqueNovoEstilo moves controls that were set up above.
  RecolhaDetalhes();
  CarregueLogo();
}

void TfvrUpdExecStatusBase::Show() { form_->Show(); }

void TfvrUpdExecStatusBase::FormShow() {
  tmRodar->SetEnabled(true);
  MostreTarefa("Iniciando a atualização do sistema. Aguarde...");
  ProcessMessages();
}

void TfvrUpdExecStatusBase::tmRodarTimer() {
  // The timer is disabled first so it cannot fire again while Execute is running. Execute runs
  // inside this handler, after the window has been shown and painted.
  tmRodar->SetEnabled(false);
  pbCancelar->SetEnabled(true);
  shPbCancelar->SetEnabled(true);
  Execute();
}

void TfvrUpdExecStatusBase::DefinaTotalItens(int Total) {
  TotalItens = Total;
  ItemAtual = 0;
  // Each item is given 1000 steps so the engine can move the bar within an item; Total = 5 gives a
  // range of 0 to 5000.
  pbProgressoTotal->SetRange(0, Total * 1000);
  pbProgressoTotal->SetPosition(0);
  ProcessMessages();
}

void TfvrUpdExecStatusBase::MostreProximoItem() {
  ++ItemAtual;
  lbProgresso->SetCaption("(" + std::to_string(ItemAtual) + " de " + std::to_string(TotalItens) + ")");
  ProcessMessages();
}

void TfvrUpdExecStatusBase::AtualizeProgressoTotal() {
  // The bar only ever moves forward. With ItemAtual = 2 the position becomes 2000 unless the
  // engine has already pushed it past that point.
  if (pbProgressoTotal->Position() < ItemAtual * 1000) pbProgressoTotal->SetPosition(ItemAtual * 1000);
  ProcessMessages();
}

void TfvrUpdExecStatusBase::MostreTarefa(const std::string& Texto) {
  lbTarefa->SetCaption(Texto);
  ProcessMessages();
}

void TfvrUpdExecStatusBase::MostreErro(const std::string& Texto) {
  platform::FontDesign fonte = lbTarefa->Font();
  fonte.color = platform::kBlack;
  lbTarefa->SetFont(fonte);
  MostreLog(Texto);
}

void TfvrUpdExecStatusBase::MostreLog(const std::string& Texto) {
  // The new text replaces the whole log. It is also the moment the run has ended: Cancelar is
  // disabled, and Fechar and Detalhes are shown and enabled.
  mmLog->SetCaption(Texto);
  pbCancelar->SetEnabled(false);
  shPbCancelar->SetEnabled(false);
  anStatus->SetPlaying(false);
  for (platform::Control* c : {pbSair, shpbSair, pbDetalhes, shPbDetalhes}) {
    c->SetVisible(true);
    c->SetEnabled(true);
  }
  ProcessMessages();
}

void TfvrUpdExecStatusBase::ExpandaDetalhes() {
  // With a collapsed height of 265, the memo goes to top 265 with height 100. The form becomes 100
  // + 265 + 22 + 8 = 395 pixels high, and the Salvar button sits at top 368 with its frame one
  // pixel above.
  mmLog->SetBounds({1, collapsedHeight_, mmLog->GetBounds().width, kMemoHeight});
  form_->SetClientHeight(kMemoHeight + collapsedHeight_ + pbEmail->GetBounds().height + 8);
  shErros->SetVisible(true);
  pbErros->SetVisible(true);
  shErros->SetTop(mmLog->GetBounds().top + kMemoHeight + 2);
  pbErros->SetTop(mmLog->GetBounds().top + kMemoHeight + 3);
  // The error that ended the run is at the end of the log.
  mmLog->ScrollToEnd();
}

void TfvrUpdExecStatusBase::RecolhaDetalhes() {
  mmLog->SetHeight(0);
  form_->SetClientHeight(collapsedHeight_);
  for (platform::Control* c : {pbEmail, shEmail, shErros, pbErros}) c->SetVisible(false);
}

void TfvrUpdExecStatusBase::pbDetalhesClick() {
  // The tag records the panel's state: 0 means collapsed and 1 means expanded.
  if (pbDetalhes->Tag() != 0) {
    pbDetalhes->SetCaption("Detalhes >>");
    pbDetalhes->SetTag(0);
    RecolhaDetalhes();
  } else {
    pbDetalhes->SetCaption("Detalhes <<");
    pbDetalhes->SetTag(1);
    ExpandaDetalhes();
  }
}

void TfvrUpdExecStatusBase::lbProgressoTotalClick() {
  // This toggle reads pbErros's visibility as the panel's state and leaves pbDetalhes's caption
  // and tag unchanged.
  if (pbErros->Visible()) {
    RecolhaDetalhes();
  } else {
    ExpandaDetalhes();
  }
}

void TfvrUpdExecStatusBase::pbFecharClick() { form_->Close(); }

void TfvrUpdExecStatusBase::pbCancelarClick() {
  if (!platform::CurrentDialogs().AskYesNo("Confirmação", "Deseja realmente cancelar a atualização do sistema?",
                                           false)) {
    return;
  }
  // Three signals go out: the flag for the run, Cancelado for the transfer that is in progress, if
  // there is one, and the end of the event loop.
  AtualizacaoCancelada = true;
  if (HandlerTransferenciaAtual != nullptr) HandlerTransferenciaAtual->Cancelado = true;
  platform::EndEventLoop();
}

void TfvrUpdExecStatusBase::pbErrosClick() {
  const auto escolhido =
      platform::CurrentDialogs().AskSaveFile("Salvar", Maiusculas(NomeCompletoComputador()) + ".txt", {});
  if (!escolhido) return;
  // The lines of the memo, each ended by CR LF, replacing the chosen file.
  const std::string texto = WithCrLfBreaks(mmLog->Caption());
  if (const int erro = platform::ReplaceFileContents(
          *escolhido, texto, platform::ReplaceOptions{.sync = true, .role = platform::FileRole::RewrittenFile}); erro != 0) {
    // The error is raised into WithErrorShown, which shows it in an error box.
    throw Exception("Não foi possível gravar \"" + *escolhido + "\": " + MensagemErroSistema(erro));
  }
}

bool TfvrUpdExecStatusBase::UsaNovoEstilo() {
  const auto& parametros = platform::CommandLineParameters();
  if (parametros.empty()) return false;
  // Only the file name part of the first parameter counts, and it must match one of the four names
  // exactly after conversion to upper case.
  const std::string nome = Maiusculas(std::string(platform::NamePart(parametros.front())));
  return nome == "DOZIDO.EXE" || nome == "DEVOZEAPP.EXE" || nome == "NURAPP.EXE" || nome == "ZERUZAAPP.EXE";
}

void TfvrUpdExecStatusBase::CarregueLogo() {
  platform::Picture logo;
  const auto& parametros = platform::CommandLineParameters();
  const std::string primeiro = parametros.empty() ? std::string() : Maiusculas(parametros.front());
  // The picture is set on the image even when loading it failed.
  const auto carregue = [&](const char* nome) {
    try {
      CarregarImagemJPEGRecurso(nome, logo);
    } catch (const PictureError&) {
      // A damaged picture leaves the window without its logo.
    }
    imLogoProjeto->SetPicture(logo);
  };
  // Unlike UsaNovoEstilo, this test searches the whole upper-cased parameter, path included, for
  // two of the four names to pick the second logo.
  if (UsaNovoEstilo() &&
      (primeiro.find("NURAPP.EXE") != std::string::npos || primeiro.find("ZERUZAAPP.EXE") != std::string::npos)) {
    carregue("LOGO_NOVOSTYLENUR");
    ApliqueNovoEstilo();
  } else if (UsaNovoEstilo()) {
    carregue("LOGO_NOVOSTYLEZEB");
    ApliqueNovoEstilo();
  } else {
    carregue("LOGO_PROJETO");
  }
}

void TfvrUpdExecStatusBase::PlaceButton(platform::Control* botao, platform::Control* moldura, int left, int top) {
  botao->SetLeft(left);
  botao->SetTop(top);
  // The frame stays one pixel up and one pixel left of the button, matching FramedButton's frame.
  moldura->SetLeft(left - 1);
  moldura->SetTop(top - 1);
}

void TfvrUpdExecStatusBase::ApliqueNovoEstilo() {
  const auto segoe = [](platform::Control* c) {
    platform::FontDesign f = c->Font();
    f.name = "Segoe UI";
    c->SetFont(f);
  };
  for (platform::Control* c : {pbDetalhes, pbCancelar, pbErros, mmLog}) segoe(c);

  platform::FontDesign titulo = lbTitulo->Font();
  titulo.name = "Segoe UI";
  titulo.color = kDarkGrey;
  lbTitulo->SetFont(titulo);
  lbTitulo->SetVisible(false);

  platform::FontDesign tarefa = lbTarefa->Font();
  tarefa.name = "Segoe UI";
  tarefa.points = 10;
  tarefa.bold = false;
  tarefa.color = kDarkGrey;
  lbTarefa->SetFont(tarefa);
  lbTarefa->SetTop(90);
  lbTarefa->SetAlign(HorizontalAlign::Center, VerticalAlign::Bottom);

  platform::FontDesign versao = lbVersao->Font();
  versao.name = "Segoe UI";
  versao.color = kDarkGrey;
  lbVersao->SetFont(versao);
  lbVersao->SetBounds({20, 240, lbVersao->GetBounds().width, lbVersao->GetBounds().height});
  lbVersao->SetAlign(HorizontalAlign::Left, VerticalAlign::Top);
  // Both labels size themselves to their text: a taller font, a taller label.
  for (platform::Control* c : {lbTitulo, lbVersao}) c->SetHeight(std::max(c->GetBounds().height, c->TextHeight()));

  for (platform::Control* c : {lbProgressoTotal, Shape2, lbProgresso}) c->SetVisible(false);

  const Bounds tarefaBounds = lbTarefa->GetBounds();
  // The bar is placed 10 pixels under the moved task label, so it must follow the SetTop above:
  // top 90 plus height 29 plus 10 gives 129.
  pbProgressoTotal->SetBounds({52, tarefaBounds.top + tarefaBounds.height + 10, 343, 9});

  // The three buttons move up to top 180. The form's height is unchanged, so collapsing still
  // restores the original 265.
  PlaceButton(pbDetalhes, shPbDetalhes, 104, 180);
  PlaceButton(pbSair, shpbSair, 183, 180);
  PlaceButton(pbCancelar, shPbCancelar, 263, 180);
}

}  // namespace vr

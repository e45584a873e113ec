/*
 * Builds and drives the loader's status window. The constructor creates the form from one fixed
 * design and adds each control, then FormCreate records the collapsed height, hides the error
 * buttons, sets translated captions and applies one of two looks. During a run, AtualizeTarefa,
 * ShowTask and AtualizeVersao rewrite labels and pump waiting messages so the window repaints
 * between the caller's blocking steps. ExibaDetalhesErro puts the window into its error state.
 * After that, the details button grows the form to show the log memo, and the save button writes
 * the memo to a file. AlturaRecolhida is shared state captured once before any resize, and
 * NovoEstilo keeps the error colour from overriding the new look.
 */
#include "loader/uvrUpdLoaderStatus.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/text/TextLines.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/windows/ResourcePictures.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_processes.h"
#include "platform/host_system.h"

namespace vr {

namespace {

using platform::Bounds;
using platform::ControlKind;
using platform::ControlDesign;
using platform::HorizontalAlign;
using platform::VerticalAlign;

constexpr platform::ColorRef kTitleColor = 8421440;
constexpr platform::ColorRef kNewStyleGrey = 4868682;  // 4A4A4A
// The memo height added below the collapsed window when the details open. With AlturaRecolhida 265
// and the details button 22 high, MostreDetalhes makes the window 100 + 265 + 22 + 8 = 395.
constexpr int kDetailsMemoHeight = 100;
// The save button and its frame keep their distance to the bottom edge.
constexpr Bounds kSaveDetailsBounds{341, 238, 100, 22};
// One pixel larger than the button on every side, so the frame rings it. SetFormHeight moves both
// tops by the same offset, which keeps them together.
constexpr Bounds kSaveDetailsFrameBounds{340, 237, 102, 24};

// The constructor and CreateControls both call this, so every control's font is the window's own
// font. The clientHeight given here is what FormCreate later records as AlturaRecolhida.
platform::FormDesign LoaderFormDesign() {
  platform::FormDesign janela;
  janela.windowClass = TfvrUpdLoaderStatus::kWindowClass;
  janela.caption = "Carregando o Sistema";
  janela.clientWidth = 448;
  janela.clientHeight = TfvrUpdLoaderStatus::InitialHeight;
  janela.bordered = false;
  janela.color = platform::kButtonFace;
  janela.font = platform::FontDesign{"MS Sans Serif", 8, false, platform::kBlack};
  return janela;
}

// The picture linked in as the JPEG resource Nome; a missing or damaged one
// leaves the picture empty: the window works without its logo.
platform::Picture Logo(const char* Nome) {
  platform::Picture logo;
  try {
    CarregarImagemJPEGRecurso(Nome, logo);
  } catch (const PictureError&) {
    // Replaces whatever the failed load left in logo with an empty picture.
    logo = platform::Picture();
  }
  return logo;
}

}  // namespace

// form_ is set in the initializer list because CreateControls dereferences it. FormCreate must run
// after CreateControls, since it uses every control pointer.
TfvrUpdLoaderStatus::TfvrUpdLoaderStatus() : form_(platform::CreateForm(LoaderFormDesign())) {
  CreateControls();
  FormCreate();
}

TfvrUpdLoaderStatus::~TfvrUpdLoaderStatus() = default;

void TfvrUpdLoaderStatus::CreateControls() {
  platform::Form& f = *form_;
  const platform::FontDesign fonte = LoaderFormDesign().font;
  // Returns the address of the control the form holds; these pointers stay valid only while form_
  // lives.
  const auto adicione = [&](const ControlDesign& controle) { return &f.Add(controle); };
  // Each control starts with the window's font.
  const auto comFonte = [&](ControlDesign controle) {
    controle.font = fonte;
    return controle;
  };

  // Borda spans the whole client area, and SetFormHeight resizes it along with the window.
  Borda = adicione(comFonte(platform::MakeControl("Borda", ControlKind::Shape, {0, 0, 448, InitialHeight})));
  ShapeBarra =
      adicione(comFonte(platform::MakeControl("ShapeBarra", ControlKind::Shape, {54, 178, 340, 11})));
  imLogoProjeto =
      adicione(comFonte(platform::MakeControl("imLogoProjeto", ControlKind::Image, {1, 1, 446, 264})));

  ControlDesign tarefa =
      comFonte(platform::MakeControl("lbTarefa", ControlKind::Label, {5, 147, 436, 31}, "Tarefa ..."));
  tarefa.font.bold = true;
  tarefa.align = HorizontalAlign::Center;
  tarefa.wordWrap = true;
  // In the console view, the Line echo sends this label's text to standard output. lbVersao does
  // the same, and mmLog uses the Details echo.
  tarefa.echo = platform::ConsoleEcho::Line;
  lbTarefa = adicione(tarefa);

  imLogoOrvanta =
      adicione(comFonte(platform::MakeControl("imLogoOrvanta", ControlKind::Image, {-3, 204, 4, 49})));
  shPbDetalhes =
      adicione(comFonte(platform::MakeControl("shPbDetalhes", ControlKind::Shape, {145, 208, 76, 24})));
  ControlDesign detalhes =
      comFonte(platform::MakeControl("pbDetalhes", ControlKind::FlatButton, {146, 209, 74, 22}));
  detalhes.hint = "Mostra os detalhes do erro ocorrido";
  pbDetalhes = adicione(detalhes);
  shPbFechar =
      adicione(comFonte(platform::MakeControl("shPbFechar", ControlKind::Shape, {225, 208, 78, 24})));
  pbFechar =
      adicione(comFonte(platform::MakeControl("pbFechar", ControlKind::FlatButton, {226, 209, 76, 22})));

  // The window data sizes the two labels on the right to their texts from
  // their right edge (440): here their boxes reach far enough to the left
  // for the fonts of this host.
  ControlDesign titulo =
      comFonte(platform::MakeControl("lbTitulo", ControlKind::Label, {300, 99, 140, 16}, "Verificador"));
  titulo.font = platform::FontDesign{"Arial", 10, true, kTitleColor};
  titulo.align = HorizontalAlign::Right;
  lbTitulo = adicione(titulo);
  ControlDesign versao = comFonte(platform::MakeControl("lbVersao", ControlKind::Label, {240, 117, 200, 13}));
  versao.align = HorizontalAlign::Right;
  versao.echo = platform::ConsoleEcho::Line;
  lbVersao = adicione(versao);

  ControlDesign molduraSalvar =
      comFonte(platform::MakeControl("shSalvarDet", ControlKind::Shape, kSaveDetailsFrameBounds));
  // The save frame and button start hidden; only MostreDetalhes shows them, and OculteDetalhes
  // hides them again.
  molduraSalvar.visible = false;
  shSalvarDet = adicione(molduraSalvar);
  ControlDesign salvar = comFonte(platform::MakeControl("pbSalvarDet", ControlKind::FlatButton, kSaveDetailsBounds));
  salvar.visible = false;
  pbSalvarDet = adicione(salvar);

  ControlDesign memo = comFonte(platform::MakeControl("mmLog", ControlKind::Memo, {4, 6, 440, 81}));
  memo.echo = platform::ConsoleEcho::Details;
  // A memo with only a vertical scroll bar wraps its lines: a long log line
  // (a path, an address) is read whole.
  memo.wordWrap = true;
  mmLog = adicione(memo);
  barra_loader =
      adicione(comFonte(platform::MakeControl("barra_loader", ControlKind::Animation, {58, 180, 330, 7})));
  ControlDesign progresso =
      comFonte(platform::MakeControl("pbProgresso", ControlKind::ProgressBar, {52, 150, 343, 9}));
  progresso.visible = false;
  pbProgresso = adicione(progresso);

  pbDetalhes->OnClick([this] { pbDetalhesClick(); });
  pbFechar->OnClick([this] { pbFecharClick(); });
  pbSalvarDet->OnClick([this] { pbSalvarDetClick(); });
  // Every 1000 ms TimerFreezeTimer pumps waiting messages, so the window keeps painting while the
  // loader does not return to its loop.
  TimerFreeze = &f.AddTimer(
      1000, [this] { TimerFreezeTimer(); }, platform::TimerUse::Pump);
  TimerFreeze->SetEnabled(true);
}

void TfvrUpdLoaderStatus::FormCreate() {
  // Read before OculteDetalhes resizes anything, so this is InitialHeight, 265. MostreDetalhes
  // puts the memo's top here.
  AlturaRecolhida = form_->ClientHeight();
  // These stay hidden until ExibaDetalhesErro gets a text that is not blank.
  for (platform::Control* c : {pbDetalhes, pbFechar, shPbDetalhes, shPbFechar}) c->SetVisible(false);
  pbFechar->SetCaption(Traduzir(89));
  pbFechar->SetHint(Traduzir(90));
  pbDetalhes->SetCaption(Traduzir(6));
  pbSalvarDet->SetCaption(Traduzir(91));
  pbSalvarDet->SetHint(Traduzir(92));
  // Collapses the memo to height 0 and the window to AlturaRecolhida, and hides the save controls.
  OculteDetalhes();
  ConfigureAparencia();
}

void TfvrUpdLoaderStatus::Show() {
  form_->Show();
  // Pumping here lets the window paint before the caller's next blocking step.
  platform::ProcessWaitingMessages();
}

void TfvrUpdLoaderStatus::Hide() { form_->Hide(); }

void TfvrUpdLoaderStatus::ShowModal() { form_->ShowModal(); }

bool TfvrUpdLoaderStatus::UsaNovoEstilo() {
  // The comparison is exact, case included, against what NomeExecutavel returns.
  static constexpr std::array<const char*, 4> kNomes = {"ZEB.EXE", "DEVOZE.EXE", "NUR.EXE", "ZERUZA.EXE"};
  const std::string nome = NomeExecutavel();
  for (const char* n : kNomes) {
    if (nome == n) return true;
  }
  return false;
}

void TfvrUpdLoaderStatus::ConfigureAparencia() {
  // NovoEstilo becomes true only inside ApliqueNovoEstilo.
  NovoEstilo = false;
  if (UsaNovoEstilo()) {
    imLogoProjeto->SetPicture(Logo("LOGO_NOVOSTYLEZEB"));
    ApliqueNovoEstilo();
  } else {
    imLogoProjeto->SetPicture(Logo("LOGO_PROJETO"));
    // The strip loops while the window is up.
    barra_loader->SetPlaying(true);
  }
  // Both labels size themselves to their text: the height of their font
  // here, which is taller than the one they were measured for.
  for (platform::Control* c : {lbTitulo, lbVersao}) c->SetHeight(std::max(c->GetBounds().height, c->TextHeight()));
}

void TfvrUpdLoaderStatus::ApliqueNovoEstilo() {
  NovoEstilo = true;
  // Only the face changes; each control keeps its size, weight and colour.
  for (platform::Control* c : {pbDetalhes, pbFechar, pbSalvarDet, lbTitulo, lbTarefa, lbVersao, mmLog}) {
    platform::FontDesign fonte = c->Font();
    fonte.name = "Segoe UI";
    c->SetFont(fonte);
  }
  platform::FontDesign titulo = lbTitulo->Font();
  titulo.color = kNewStyleGrey;
  lbTitulo->SetFont(titulo);
  // The new look shows no title.
  lbTitulo->SetVisible(false);

  platform::FontDesign tarefa = lbTarefa->Font();
  tarefa.points = 10;
  tarefa.bold = false;
  tarefa.color = kNewStyleGrey;
  lbTarefa->SetFont(tarefa);
  lbTarefa->SetTop(110);
  lbTarefa->SetAlign(HorizontalAlign::Center, VerticalAlign::Bottom);

  platform::FontDesign versao = lbVersao->Font();
  versao.color = kNewStyleGrey;
  lbVersao->SetFont(versao);
  lbVersao->SetBounds({20, 240, 200, 13});
  lbVersao->SetAlign(HorizontalAlign::Left, VerticalAlign::Top);

  pbProgresso->SetVisible(true);
  // A run that reaches the start of the executor or of the client shows
  // eight task texts.
  pbProgresso->SetRange(0, 8);
  // Each AtualizeTarefa adds one, so the eighth task text fills the 0..8 range.
  pbProgresso->SetPosition(0);
}

void TfvrUpdLoaderStatus::AtualizeTarefa(const std::string& Texto) {
  lbTarefa->SetCaption(Texto + "...");
  // The position advances in the old look too, where the bar stays hidden.
  pbProgresso->SetPosition(pbProgresso->Position() + 1);
  platform::ProcessWaitingMessages();
}

void TfvrUpdLoaderStatus::ShowTask(const std::string& Texto) {
  // Unlike AtualizeTarefa, this adds no "..." and leaves the progress bar where it is.
  lbTarefa->SetCaption(Texto);
  platform::ProcessWaitingMessages();
}

void TfvrUpdLoaderStatus::AtualizeVersao(const std::string& Texto) {
  lbVersao->SetCaption(Texto);
  platform::ProcessWaitingMessages();
}

void TfvrUpdLoaderStatus::ExibaDetalhesErro(const std::string& Texto) {
  mmLog->SetCaption(Texto);
  // A text of only blanks counts as no error. The buttons are hidden, the strip plays and the bar
  // shows again.
  const bool exibindo = !Trim(Texto).empty();
  for (platform::Control* c : {pbDetalhes, shPbDetalhes, pbFechar, shPbFechar}) c->SetVisible(exibindo);
  // The new look keeps its grey task text even for an error.
  if (!NovoEstilo) {
    platform::FontDesign tarefa = lbTarefa->Font();
    tarefa.color = exibindo ? platform::kRed : platform::kBlack;
    lbTarefa->SetFont(tarefa);
  }
  barra_loader->SetPlaying(!exibindo);
  pbProgresso->SetVisible(!exibindo);
  platform::ProcessWaitingMessages();
}

void TfvrUpdLoaderStatus::SetFormHeight(int Altura) {
  form_->SetClientHeight(Altura);
  Borda->SetHeight(Altura);
  // The save controls follow the bottom edge. For Altura 395, the offset is 130, so the button's
  // top becomes 238 + 130 = 368 and the frame's top 367, leaving the button 5 pixels above the
  // edge.
  const int deslocamento = Altura - InitialHeight;
  shSalvarDet->SetTop(kSaveDetailsFrameBounds.top + deslocamento);
  pbSalvarDet->SetTop(kSaveDetailsBounds.top + deslocamento);
}

void TfvrUpdLoaderStatus::MostreDetalhes() {
  // The memo sits directly under the collapsed area at top AlturaRecolhida, keeps its width, and
  // gets kDetailsMemoHeight.
  mmLog->SetBounds({5, AlturaRecolhida, mmLog->GetBounds().width, kDetailsMemoHeight});
  SetFormHeight(kDetailsMemoHeight + AlturaRecolhida + pbDetalhes->GetBounds().height + 8);
  // The error that ended the run is at the end of the log.
  mmLog->ScrollToEnd();
  pbSalvarDet->SetVisible(true);
  shSalvarDet->SetVisible(true);
}

void TfvrUpdLoaderStatus::OculteDetalhes() {
  mmLog->SetHeight(0);
  SetFormHeight(AlturaRecolhida);
  pbSalvarDet->SetVisible(false);
  shSalvarDet->SetVisible(false);
}

void TfvrUpdLoaderStatus::pbDetalhesClick() {
  // Fixed Portuguese captions in both languages.
  if (pbDetalhes->Tag() != 0) {
    pbDetalhes->SetCaption("Detalhes >>");
    pbDetalhes->SetTag(0);
    OculteDetalhes();
  } else {
    pbDetalhes->SetCaption("Detalhes <<");
    pbDetalhes->SetTag(1);
    MostreDetalhes();
  }
}

// Closing with kModalOk is what ends a running ShowModal.
void TfvrUpdLoaderStatus::pbFecharClick() { form_->Close(platform::kModalOk); }

void TfvrUpdLoaderStatus::TimerFreezeTimer() { platform::ProcessWaitingMessages(); }

std::string TfvrUpdLoaderStatus::NomeArquivoDetalhes() {
  const platform::CivilTime hoje = platform::LocalNow();
  char data[16];
  // Eight digits: the year zero-padded to four, the month and day to two each; 16 bytes leave room
  // for the terminator.
  std::snprintf(data, sizeof data, "%04d%02d%02d", hoje.year, hoje.month, hoje.day);
  return "LOG_" + NomeExecutavelSemExtensao() + "_" + data;
}

void TfvrUpdLoaderStatus::pbSalvarDetClick() {
  platform::Dialogs& dialogos = platform::CurrentDialogs();
  const std::optional<std::string> arquivo =
      dialogos.AskSaveFile(pbSalvarDet->Caption(), NomeArquivoDetalhes() + ".txt", SaveDialog);
  // A cancelled dialog writes nothing.
  if (!arquivo) return;
  // Each line followed by CR LF; an existing file is replaced whole.
  const std::string texto = WithCrLfBreaks(mmLog->Caption());
  // A non-zero return is an error code that MensagemErroSistema turns into text; sync asks for the
  // data to reach the disk before the call returns.
  if (const int erro = platform::ReplaceFileContents(
          *arquivo, texto, platform::ReplaceOptions{.sync = true, .role = platform::FileRole::RewrittenFile}); erro != 0) {
    // As the application's own error box would show it; the window stays.
    dialogos.Message(platform::MessageKind::Error, NomeExecutavelSemExtensao(),
                     "Não foi possível gravar o arquivo \"" + *arquivo + "\". " + MensagemErroSistema(erro));
  }
}

}  // namespace vr

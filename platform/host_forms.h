#pragma once
// The programs' windows: small forms laid out control by control, as the
// window data of the system describes them (positions in pixels, colours as
// 0x00BBGGRR numbers, fonts by name and point size).
//
// Two forms of one interface stand behind CreateForm:
//  - on a display, real windows of the window toolkit;
//  - where no display can be opened, a console view: the texts of the
//    controls marked for it go to standard output as lines, modal forms end at
//    once with their safe answer (Cancel), and the event loop ends as soon as
//    no timer is left to run, so a program always comes to its end.
// A form holds the marker of its window class (host_session.h) for as long as
// it lives, on a display or not.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_picture.h"

namespace platform {

// A colour as the window data stores it: 0x00BBGGRR.
using ColorRef = std::uint32_t;
inline constexpr ColorRef kBlack = 0x000000;
inline constexpr ColorRef kRed = 0x0000FF;
inline constexpr ColorRef kButtonFace = 0xF0F0F0;

enum class ControlKind {
  Shape,        // a rectangle frame
  Image,        // a picture, drawn from the top left corner
  Label,        // a text; transparent: what lies under it shows through
  ProgressBar,  // a bar from Minimum to Maximum
  FlatButton,   // a button without relief; Caption may mark its key with "&"
  Memo,         // read-only lines with a vertical scroll bar; wordWrap breaks a long line at the
                // memo's width, else a horizontal scroll bar reaches its end
  Animation,    // a strip that moves while Playing
};

enum class HorizontalAlign { Left, Center, Right };
enum class VerticalAlign { Top, Center, Bottom };

// What the console view does with a control's text.
enum class ConsoleEcho {
  Quiet,    // nothing
  Line,     // each new non-empty caption is printed as a line
  Details,  // a new non-empty memo text is printed whole
};

struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
};

struct FontDesign {
  std::string name = "MS Sans Serif";
  int points = 8;
  bool bold = false;
  ColorRef color = kBlack;
};

// The design state of a control.
struct ControlDesign {
  std::string name;
  ControlKind kind = ControlKind::Label;
  Bounds bounds;
  std::string caption;
  FontDesign font;
  HorizontalAlign align = HorizontalAlign::Left;
  VerticalAlign verticalAlign = VerticalAlign::Top;
  bool wordWrap = false;
  bool visible = true;
  bool enabled = true;
  ColorRef color = kBlack;  // frame of a shape, bar of a progress bar
  std::string hint;
  ConsoleEcho echo = ConsoleEcho::Quiet;
};

// A control of `kind` named `name` at `bounds`; the rest as designed above.
ControlDesign MakeControl(std::string name, ControlKind kind, Bounds bounds, std::string caption = {});

class Control {
 public:
  virtual ~Control() = default;
  virtual const std::string& Name() const = 0;
  virtual ControlKind Kind() const = 0;

  virtual Bounds GetBounds() const = 0;
  virtual void SetBounds(const Bounds& bounds) = 0;
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);

  virtual bool Visible() const = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;

  // Label and button caption, memo text (lines joined with "\n").
  virtual const std::string& Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetHint(const std::string& hint) = 0;
  virtual const FontDesign& Font() const = 0;
  virtual void SetFont(const FontDesign& font) = 0;
  virtual void SetAlign(HorizontalAlign align, VerticalAlign verticalAlign) = 0;
  virtual void SetColor(ColorRef color) = 0;
  virtual ColorRef Color() const = 0;
  // The room the caption needs to be drawn whole in this control, in pixels
  // of the display's fonts: its widest line, and the height of its lines
  // (broken at the control's width when it wraps). The layouts were measured
  // for other fonts; a window makes room where these are larger. 0 in the
  // console view, which draws nothing.
  virtual int TextWidth() const = 0;
  virtual int TextHeight() const = 0;

  // Memo: shows its last line.
  virtual void ScrollToEnd() = 0;

  // Image.
  virtual void SetPicture(const Picture& picture) = 0;
  // Progress bar.
  virtual void SetRange(int minimum, int maximum) = 0;
  virtual int Minimum() const = 0;
  virtual int Maximum() const = 0;
  virtual void SetPosition(int position) = 0;
  virtual int Position() const = 0;
  // Animation.
  virtual void SetPlaying(bool playing) = 0;
  virtual bool Playing() const = 0;

  // A free number, as window data keeps on controls.
  virtual int Tag() const = 0;
  virtual void SetTag(int tag) = 0;

  // Buttons, and labels that take clicks.
  virtual void OnClick(std::function<void()> handler) = 0;
  // Acts as a click of the user would (tests, and a form's own logic).
  virtual void Click() = 0;
};

// Results of a modal form, as the window library numbers them.
inline constexpr int kModalNone = 0;
inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;

struct FormDesign {
  std::string windowClass;  // marker and X class name, e.g. "TfvrUpdExecStatus"
  std::string caption;
  int clientWidth = 0;
  int clientHeight = 0;
  bool bordered = false;  // a small title bar (tool window) or none
  ColorRef color = kButtonFace;
  FontDesign font;  // the controls' default font
};

// Pixels of a form as shown, for tests.
struct Snapshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row after row, 3 bytes a pixel
  // The number of different colours (1 for a blank picture).
  int DistinctColors() const;
};
// Writes the snapshot as a PNG file; returns 0 or the error number.
[[nodiscard]] int WritePng(const Snapshot& snapshot, const std::string& path);

class Timer {
 public:
  virtual ~Timer() = default;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
};

// What a timer is for: Work runs everywhere; Pump only keeps windows painted
// and is never run by the console view.
enum class TimerUse { Work, Pump };

class Form {
 public:
  virtual ~Form() = default;
  // True for real windows, false for the console view.
  virtual bool OnDisplay() const = 0;

  // Controls are created in the order given: later ones are drawn over
  // earlier ones. The form owns them.
  virtual Control& Add(const ControlDesign& layout) = 0;
  // The control of that name; null when there is none.
  virtual Control* Get(std::string_view name) = 0;

  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  virtual void SetClientHeight(int height) = 0;

  // A repeating timer, disabled at first.
  virtual Timer& AddTimer(int intervalMs, std::function<void()> handler, TimerUse use = TimerUse::Work) = 0;
  // Called each time the form is shown.
  virtual void OnShow(std::function<void()> handler) = 0;

  virtual void Show() = 0;  // centred on the screen, without modality
  virtual void Hide() = 0;
  virtual bool Shown() const = 0;
  // Shows the form modally until Close; answers the modal result. The
  // console view answers kModalCancel at once.
  virtual int ShowModal() = 0;
  virtual void Close(int modalResult = kModalNone) = 0;

  // The form's pixels as shown now; false in the console view.
  virtual bool Capture(Snapshot& snapshot) = 0;
};

// Opens the display once; false when none can be opened (then every form is
// a console view). Never ends the program.
bool OpenDisplay();
// True once OpenDisplay succeeded.
bool DisplayOpen();
// Closes the display connection (before its server goes away); every form
// must be gone by then.
void CloseDisplay();

// A new form on the display when OpenDisplay succeeds, else a console view.
std::unique_ptr<Form> CreateForm(const FormDesign& layout);

// The event loop: runs until no form is shown or EndEventLoop was asked
// (which holds until the loop returns).
void RunEventLoop();
// Asks the event loop to end once the running event returns.
void EndEventLoop();
bool EventLoopEnding();

// ---- Message boxes and questions

enum class MessageKind { Error, Warning, Information, Confirmation };

// The X class of the message boxes on a display.
inline constexpr const char* kMessageBoxClass = "MessageBox";

// What a save dialog offers: the filter as the window data writes it
// ("Todos arquivos (*.*)|*.*|Arquivos texto (*.txt)|*.txt": description and
// pattern pairs) and the extension given to a chosen name that has none
// (".txt"; empty: none).
struct SaveFileOptions {
  std::string filter;
  std::string defaultExtension;
};

// `name` with `extension` appended when its last path component has no
// extension (and `extension` is not empty).
std::string WithDefaultExtension(const std::string& name, const std::string& extension);

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void Message(MessageKind kind, const std::string& title, const std::string& text) = 0;
  // A Yes/No question; the console view answers `safeAnswer`.
  virtual bool AskYesNo(const std::string& title, const std::string& text, bool safeAnswer) = 0;
  // The file a save dialog chose, or nothing when the user cancelled.
  virtual std::optional<std::string> AskSaveFile(const std::string& title, const std::string& proposedName,
                                                 const SaveFileOptions& options) = 0;
};

// The host's dialogs: on a display, a message box of our own (the icon of
// its kind, the text wrapped to at most 60% of the screen's width, one OK
// button, never larger than the screen) and the toolkit's question and file
// dialogs; otherwise texts on standard output (errors on standard error), questions answered
// with their safe answer and save dialogs cancelled.
Dialogs& HostDialogs();
// The dialogs in use: the host's unless a test handed in others.
Dialogs& CurrentDialogs();
void UseDialogs(Dialogs* dialogs);

// Dialogs that answer as told and keep what was asked, for tests.
class DialogRecorder : public Dialogs {
 public:
  struct Entry {
    MessageKind kind;
    std::string title;
    std::string text;
  };
  std::vector<Entry> messages;
  std::vector<std::string> questions;
  std::vector<std::string> saveRequests;  // proposed names
  std::vector<SaveFileOptions> saveOptions;  // what each save dialog offered
  bool answerYes = false;
  std::optional<std::string> saveAnswer;
  // Called while a message or question is "shown", as the user would act then.
  std::function<void()> whileShown;

  void Message(MessageKind kind, const std::string& title, const std::string& text) override;
  bool AskYesNo(const std::string& title, const std::string& text, bool safeAnswer) override;
  std::optional<std::string> AskSaveFile(const std::string& title, const std::string& proposedName,
                                         const SaveFileOptions& options) override;
};

}  // namespace platform

// The console view of the windows, where no display can be opened: controls
// keep their state, the texts marked for it go to standard output, modal
// forms answer Cancel at once and dialogs take their safe answers.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <list>

#include "platform/host_forms.h"
#include "platform/host_forms_internal.h"
#include "platform/host_session.h"

namespace platform::internal {

// Writes the bytes as they are, then a line break, and flushes at once. Each line therefore
// reaches standard output before anything written later, including error lines from the console
// dialogs, which flush standard output before they write.
void ConsoleLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

namespace {

// A text of the windows as console lines, without trailing line breaks.
std::string ConsoleText(const std::string& text) {
  // The shared line-break conversion runs first, then trailing breaks are stripped. A caption that
  // ends in a break adds no blank line, and a caption made only of breaks becomes empty and prints
  // nothing.
  std::string out = UnixLineBreaks(text);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Keeps the whole design, plus the values that ControlDesign has no field for: progress range and
// position, tag, playing state and click handler. Its only output is the echo in SetCaption; every
// other setter just stores its value.
class ConsoleControl : public Control {
 public:
  explicit ConsoleControl(const ControlDesign& layout) : design_(layout) {}
  const std::string& Name() const override { return design_.name; }
  ControlKind Kind() const override { return design_.kind; }
  Bounds GetBounds() const override { return design_.bounds; }
  void SetBounds(const Bounds& bounds) override { design_.bounds = bounds; }
  bool Visible() const override { return design_.visible; }
  void SetVisible(bool visible) override { design_.visible = visible; }
  bool Enabled() const override { return design_.enabled; }
  void SetEnabled(bool enabled) override { design_.enabled = enabled; }
  const std::string& Caption() const override { return design_.caption; }
  void SetCaption(const std::string& caption) override {
    // Taken before the assignment. Setting the same caption twice therefore prints it once, and
    // clearing a caption prints nothing.
    const bool changed = caption != design_.caption;
    design_.caption = caption;
    if (!changed || caption.empty()) return;
    // Line and Details are handled alike here: both print the whole converted text, one
    // ConsoleLine call for all its lines.
    if (design_.echo == ConsoleEcho::Line || design_.echo == ConsoleEcho::Details) {
      const std::string text = ConsoleText(caption);
      if (!text.empty()) ConsoleLine(text);
    }
  }
  void SetHint(const std::string& hint) override { design_.hint = hint; }
  const FontDesign& Font() const override { return design_.font; }
  void SetFont(const FontDesign& font) override { design_.font = font; }
  void SetAlign(HorizontalAlign align, VerticalAlign verticalAlign) override {
    design_.align = align;
    design_.verticalAlign = verticalAlign;
  }
  void SetColor(ColorRef color) override { design_.color = color; }
  ColorRef Color() const override { return design_.color; }
  int TextWidth() const override { return 0; }
  int TextHeight() const override { return 0; }
  void ScrollToEnd() override {}
  void SetPicture(const Picture& /*picture*/) override {}
  void SetRange(int minimum, int maximum) override {
    minimum_ = minimum;
    maximum_ = maximum;
  }
  int Minimum() const override { return minimum_; }
  int Maximum() const override { return maximum_; }
  // The upper bound is never below the minimum. With a range of 10..5, any position becomes 10.
  // SetRange stores the bounds without clamping the stored position again.
  void SetPosition(int position) override { position_ = std::clamp(position, minimum_, std::max(minimum_, maximum_)); }
  int Position() const override { return position_; }
  void SetPlaying(bool playing) override { playing_ = playing; }
  bool Playing() const override { return playing_; }
  int Tag() const override { return tag_; }
  void SetTag(int tag) override { tag_ = tag; }
  void OnClick(std::function<void()> handler) override { click_ = std::move(handler); }
  // Runs only when a handler is set and the control is enabled. Visibility is not checked here.
  void Click() override {
    if (click_ && design_.enabled) click_();
  }

 private:
  ControlDesign design_;
  // The same starting range, 0 to 100, as the display control's progress bar.
  int minimum_ = 0, maximum_ = 100, position_ = 0, tag_ = 0;
  bool playing_ = false;
  std::function<void()> click_;
};

class ConsoleForm;

// The interval is not kept, since the console loop runs timers back to back. `form` lets NextTimer
// skip timers whose form is hidden, and `use` lets it skip pump timers.
class ConsoleTimer : public Timer {
 public:
  ConsoleTimer(ConsoleForm* owner, std::function<void()> onTime, TimerUse kind)
      : form(owner), handler(std::move(onTime)), use(kind) {}
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool Enabled() const override { return enabled_; }
  ConsoleForm* form;
  std::function<void()> handler;
  TimerUse use;

 private:
  bool enabled_ = false;
};

// Every timer of a living console form, in creation order.
std::list<ConsoleTimer*>& LiveTimers() {
  // Holds raw pointers owned by each form's timers_. ~ConsoleForm removes them before they are
  // freed, so the list only holds timers that still exist.
  static std::list<ConsoleTimer*> timers;
  return timers;
}

class ConsoleForm : public Form {
 public:
  // The window class marker is held for as long as this form lives, as on a display.
  explicit ConsoleForm(const FormDesign& layout) : design_(layout), marker_(layout.windowClass) {}
  ~ConsoleForm() override {
    // Each of this form's timers leaves the shared list here, before timers_ destroys them. A
    // handler that destroys its own form therefore leaves no dangling entry for NextTimer.
    for (auto& timer : timers_) LiveTimers().remove(timer.get());
  }
  bool OnDisplay() const override { return false; }
  Control& Add(const ControlDesign& layout) override {
    controls_.push_back(std::make_unique<ConsoleControl>(layout));
    return *controls_.back();
  }
  Control* Get(std::string_view name) override {
    for (auto& control : controls_) {
      if (control->Name() == name) return control.get();
    }
    return nullptr;
  }
  int ClientWidth() const override { return design_.clientWidth; }
  int ClientHeight() const override { return design_.clientHeight; }
  void SetClientHeight(int height) override { design_.clientHeight = height; }
  Timer& AddTimer(int /*intervalMs*/, std::function<void()> handler, TimerUse use) override {
    timers_.push_back(std::make_unique<ConsoleTimer>(this, std::move(handler), use));
    LiveTimers().push_back(timers_.back().get());
    return *timers_.back();
  }
  void OnShow(std::function<void()> handler) override { onShow_ = std::move(handler); }
  void Show() override {
    // The show handler runs only when the form goes from hidden to shown; a second Show while
    // shown does nothing.
    if (shown_) return;
    shown_ = true;
    if (onShow_) onShow_();
  }
  void Hide() override { shown_ = false; }
  bool Shown() const override { return shown_; }
  // The show handler still runs once. The form is then hidden again and Cancel is answered without
  // waiting, so no work timer of this form runs during the "modal" phase.
  int ShowModal() override {
    Show();
    shown_ = false;
    return kModalCancel;
  }
  // The result is dropped, because ShowModal here never waits for one.
  void Close(int /*modalResult*/) override { shown_ = false; }
  bool Capture(Snapshot& /*snapshot*/) override { return false; }

 private:
  FormDesign design_;
  WindowClassMarker marker_;
  std::vector<std::unique_ptr<ConsoleControl>> controls_;
  std::vector<std::unique_ptr<ConsoleTimer>> timers_;
  std::function<void()> onShow_;
  bool shown_ = false;
};

// The first enabled work timer of a shown form; null when none is left.
ConsoleTimer* NextTimer() {
  // The scan starts from the front each time. The earliest-created enabled work timer of a shown
  // form wins, and a later one runs only once every earlier one is disabled or its form hidden.
  // Pump timers never run here.
  for (ConsoleTimer* timer : LiveTimers()) {
    if (timer->Enabled() && timer->use == TimerUse::Work && timer->form->Shown()) return timer;
  }
  return nullptr;
}

}  // namespace

// Builds the console form that CreateForm returns when no display is open.
std::unique_ptr<Form> CreateConsoleForm(const FormDesign& layout) { return std::make_unique<ConsoleForm>(layout); }

void RunConsoleLoop() {
  // No one can press a button here: the loop runs what the timers started
  // and ends when nothing is left to run.
  while (!EventLoopEnding()) {
    // The loop ends once no timer qualifies. A work timer that never disables itself, and whose
    // form stays shown, keeps it running.
    ConsoleTimer* timer = NextTimer();
    if (timer == nullptr) break;
    // Copied: the handler may destroy its form and with it the timer.
    const std::function<void()> handler = timer->handler;
    // Runs one tick, then the scan starts over, so a handler that enables another timer or hides
    // its form changes what runs next.
    handler();
  }
}

}  // namespace platform::internal

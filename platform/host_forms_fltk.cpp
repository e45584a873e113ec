// The windows on a display, built with the window toolkit.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/host_forms.h"
#include "platform/host_forms_internal.h"
#include "platform/host_session.h"
#include "platform/host_waits.h"

#if defined(__SANITIZE_ADDRESS__)
// The font and display libraries keep memory for the life of the process;
// the leak check of the test builds is told so.
extern "C" const char* __lsan_default_suppressions() {
  // One suppression rule per line; each names a library whose retained memory the leak check then
  // ignores.
  return "leak:libfontconfig.so\nleak:libX11.so\nleak:libXft.so\nleak:libfltk.so\n";
}
#endif

namespace platform {

namespace {

// Makes OpenDisplay try only once; later calls answer what the first attempt found.
bool displayTried = false;
bool displayOpen = false;

// Unpacks 0x00BBGGRR into red, green and blue bytes. For example, kRed 0x0000FF gives 255,0,0 and
// kButtonFace 0xF0F0F0 gives 240,240,240.
Fl_Color ToFl(ColorRef c) {
  return fl_rgb_color(static_cast<uchar>(c & 0xFF), static_cast<uchar>((c >> 8) & 0xFF),
                      static_cast<uchar>((c >> 16) & 0xFF));
}

// Every font name maps to Helvetica; only the bold flag chooses the face.
Fl_Font FontOf(const FontDesign& font) { return font.bold ? FL_HELVETICA_BOLD : FL_HELVETICA; }

// Points at 96 dots per inch, as the window data was laid out. The narrow
// bitmap face of the original layouts is stood in for by a smaller size, so
// its texts fit the labels they were measured for.
Fl_Fontsize PixelsOf(const FontDesign& font) {
  // Rounds to whole pixels: 8 points give 10.67, so 11 pixels, which becomes 10 for "MS Sans
  // Serif". The 9 points of a message box give exactly 12.
  const long pixels = std::lround(font.points * 96.0 / 72.0);
  return static_cast<Fl_Fontsize>(font.name == "MS Sans Serif" ? pixels - 1 : pixels);
}

Fl_Align AlignOf(HorizontalAlign h, VerticalAlign v, bool wrap) {
  // Center adds no flag, because the toolkit centres inside the box on any axis without a side
  // flag. Clipping keeps an overlong caption inside the label's bounds.
  Fl_Align a = FL_ALIGN_INSIDE | FL_ALIGN_CLIP;
  if (wrap) a |= FL_ALIGN_WRAP;
  if (h == HorizontalAlign::Left) a |= FL_ALIGN_LEFT;
  if (h == HorizontalAlign::Right) a |= FL_ALIGN_RIGHT;
  if (v == VerticalAlign::Top) a |= FL_ALIGN_TOP;
  if (v == VerticalAlign::Bottom) a |= FL_ALIGN_BOTTOM;
  return a;
}

// Captions and messages go to the toolkit with the shared line-break conversion applied.
std::string DisplayText(const std::string& text) { return internal::UnixLineBreaks(text); }

// A text drawn over what lies under it; takes clicks when asked to.
class LabelWidget : public Fl_Box {
 public:
  // FL_NO_BOX paints no background, which is what makes a label transparent.
  LabelWidget(int x, int y, int w, int h) : Fl_Box(FL_NO_BOX, x, y, w, h, nullptr) {}
  std::function<void()> click;
  // The text reaches the edges of the label, as the layouts were measured:
  // the toolkit's own margin of 3 pixels would cut the end of a label that
  // was sized to its text.
  void draw() override { draw_label(x(), y(), w(), h()); }
  // Without a handler it is a plain box that ignores the mouse. Taking FL_PUSH makes the release
  // come to this widget, and the click fires only when the release is inside it, so dragging off
  // cancels.
  int handle(int event) override {
    if (!click) return Fl_Box::handle(event);
    if (event == FL_PUSH) return 1;
    if (event == FL_RELEASE && Fl::event_inside(this)) {
      click();
      return 1;
    }
    return Fl_Box::handle(event);
  }
};

// A strip with a block running through it while playing.
class AnimationWidget : public Fl_Box {
 public:
  AnimationWidget(int x, int y, int w, int h) : Fl_Box(FL_NO_BOX, x, y, w, h, nullptr) {}
  ~AnimationWidget() override { Fl::remove_timeout(Step, this); }
  // Repeated calls with the same state change nothing. Playing schedules a step every 0.05
  // seconds; stopping removes it and redraws once, which clears the block.
  void Play(bool on) {
    if (on == playing) return;
    playing = on;
    if (on) {
      Fl::add_timeout(0.05, Step, this);
    } else {
      Fl::remove_timeout(Step, this);
    }
    Redraw();
  }
  bool playing = false;
  void draw() override {
    // Not playing draws nothing, so with no box of its own the strip shows only what lies beneath
    // it.
    if (!playing || w() <= 0 || h() <= 0) return;
    // With w=120, block is 20 and span is 140. The offset modulo 140 moves left from x-20 to
    // x+119, so the block slides in from the left edge and out past the right one, clipped to the
    // strip.
    const int block = std::max(4, w() / 6);
    const int span = w() + block;
    const int left = x() + (offset % span) - block;
    fl_push_clip(x(), y(), w(), h());
    fl_rectf(left, y(), block, h(), color());
    fl_pop_clip();
  }

 private:
  static void Step(void* self) {
    auto* a = static_cast<AnimationWidget*>(self);
    // Moves at least 2 pixels per step; a strip 600 pixels wide moves 10.
    a->offset += std::max(2, a->w() / 60);
    a->Redraw();
    Fl::repeat_timeout(0.05, Step, self);
  }
  void Redraw() {
    // The window region is damaged rather than the widget, because the strip has no background and
    // the window must repaint beneath it.
    if (window() != nullptr) window()->damage(FL_DAMAGE_ALL, x(), y(), w(), h());
  }
  int offset = 0;
};

class DisplayControl : public Control {
 public:
  // The widget joins whatever group is current; Add opens the form's window for it. Only the typed
  // pointer of this control's kind is set, and members test those pointers to decide what applies.
  DisplayControl(const ControlDesign& layout, const FontDesign& formFont) : design_(layout) {
    (void)formFont;
    const Bounds& b = layout.bounds;
    switch (layout.kind) {
      case ControlKind::Shape: {
        auto* box = new Fl_Box(FL_BORDER_FRAME, b.left, b.top, b.width, b.height, nullptr);
        widget_ = box;
        break;
      }
      case ControlKind::Image: {
        auto* box = new Fl_Box(FL_NO_BOX, b.left, b.top, b.width, b.height, nullptr);
        box->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_CLIP);
        widget_ = box;
        break;
      }
      case ControlKind::Label: {
        label_ = new LabelWidget(b.left, b.top, b.width, b.height);
        widget_ = label_;
        break;
      }
      case ControlKind::ProgressBar: {
        progress_ = new Fl_Progress(b.left, b.top, b.width, b.height);
        progress_->box(FL_THIN_DOWN_BOX);
        progress_->color(FL_WHITE);
        progress_->minimum(0);
        progress_->maximum(100);
        progress_->value(0);
        widget_ = progress_;
        break;
      }
      case ControlKind::FlatButton: {
        button_ = new Fl_Button(b.left, b.top, b.width, b.height, nullptr);
        button_->box(FL_FLAT_BOX);
        button_->down_box(FL_FLAT_BOX);
        button_->color(ToFl(kButtonFace));
        button_->clear_visible_focus();
        button_->callback(
            [](Fl_Widget*, void* self) { static_cast<DisplayControl*>(self)->Click(); }, this);
        widget_ = button_;
        break;
      }
      case ControlKind::Memo: {
        buffer_ = new Fl_Text_Buffer();
        // The toolkit widget is kept at least 1 pixel high; a memo designed with no height is
        // hidden instead by ApplyVisibility.
        memo_ = new Fl_Text_Display(b.left, b.top, b.width, std::max(b.height, 1));
        memo_->buffer(buffer_);
        memo_->box(FL_DOWN_BOX);
        // A line wider than the memo is never cut: it wraps at the memo's
        // width, or a horizontal scroll bar comes up for it.
        if (design_.wordWrap) {
          memo_->scrollbar_align(FL_ALIGN_RIGHT);
          memo_->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
        } else {
          memo_->scrollbar_align(FL_ALIGN_BOTTOM_RIGHT);
        }
        widget_ = memo_;
        break;
      }
      case ControlKind::Animation: {
        animation_ = new AnimationWidget(b.left, b.top, b.width, b.height);
        widget_ = animation_;
        break;
      }
    }
    Apply();
  }
  // The buffer is detached before it is deleted, so the memo widget, which lives on until its
  // window goes, no longer points at it.
  ~DisplayControl() override {
    // The widgets belong to the window, which deletes them; the buffer is ours.
    if (memo_ != nullptr) memo_->buffer(nullptr);
    delete buffer_;
  }

  const std::string& Name() const override { return design_.name; }
  ControlKind Kind() const override { return design_.kind; }
  Bounds GetBounds() const override { return design_.bounds; }
  // Damaging before and after the move repaints both the old and the new area, so no copy of a
  // transparent control is left behind.
  void SetBounds(const Bounds& b) override {
    Damage();
    design_.bounds = b;
    widget_->resize(b.left, b.top, b.width, memo_ != nullptr ? std::max(b.height, 1) : b.height);
    ApplyVisibility();
    Damage();
  }
  bool Visible() const override { return design_.visible; }
  void SetVisible(bool visible) override {
    if (visible == design_.visible) return;
    design_.visible = visible;
    ApplyVisibility();
    Damage();
  }
  bool Enabled() const override { return design_.enabled; }
  void SetEnabled(bool enabled) override {
    if (enabled == design_.enabled) return;
    design_.enabled = enabled;
    if (enabled) {
      widget_->activate();
    } else {
      widget_->deactivate();
    }
    Damage();
  }
  const std::string& Caption() const override { return design_.caption; }
  // An unchanged caption causes no buffer rewrite or redraw; this matters for memos that are set
  // often.
  void SetCaption(const std::string& caption) override {
    if (caption == design_.caption) return;
    design_.caption = caption;
    ApplyCaption();
    Damage();
  }
  void SetHint(const std::string& hint) override {
    design_.hint = hint;
    // copy_tooltip keeps its own copy; an empty hint removes the tooltip.
    widget_->copy_tooltip(hint.empty() ? nullptr : hint.c_str());
  }
  const FontDesign& Font() const override { return design_.font; }
  void SetFont(const FontDesign& font) override {
    design_.font = font;
    Apply();
    Damage();
  }
  void SetAlign(HorizontalAlign align, VerticalAlign verticalAlign) override {
    design_.align = align;
    design_.verticalAlign = verticalAlign;
    Apply();
    Damage();
  }
  void SetColor(ColorRef color) override {
    design_.color = color;
    Apply();
    Damage();
  }
  ColorRef Color() const override { return design_.color; }
  // Measured with w = 0, so nothing wraps: the result is the widest line.
  int TextWidth() const override {
    int w = 0, h = 0;
    Measure(w, h);
    return w;
  }
  int TextHeight() const override {
    // With wordWrap, the control's width (at least 1) is handed to fl_measure, which then breaks
    // lines at it. Without wordWrap, lines are counted only at their own breaks.
    int w = design_.wordWrap ? std::max(1, design_.bounds.width) : 0;
    int h = 0;
    Measure(w, h);
    return h;
  }
  void ScrollToEnd() override {
    if (memo_ == nullptr) return;
    // Moves the cursor to the end of the buffer, then scrolls until that position is in view.
    memo_->insert_position(buffer_->length());
    memo_->show_insert_position();
    Damage();
  }
  void SetPicture(const Picture& picture) override {
    picture_ = picture;
    // The widget is given the image of the copy kept in picture_, not that of the argument.
    widget_->image(picture_.Image());
    Damage();
  }
  void SetRange(int minimum, int maximum) override {
    minimum_ = minimum;
    maximum_ = maximum;
    // Re-applying the stored position clamps it into the new range and hands the new bounds to the
    // bar.
    SetPosition(position_);
  }
  int Minimum() const override { return minimum_; }
  int Maximum() const override { return maximum_; }
  void SetPosition(int position) override {
    position_ = std::clamp(position, minimum_, std::max(minimum_, maximum_));
    if (progress_ != nullptr) {
      progress_->minimum(static_cast<float>(minimum_));
      // The bar's maximum is at least minimum+1, so a range like 5..5 gives the toolkit 5..6. The
      // position itself is still clamped to the real range, here 5, and the bar shows empty.
      progress_->maximum(static_cast<float>(std::max(minimum_ + 1, maximum_)));
      progress_->value(static_cast<float>(position_));
    }
  }
  int Position() const override { return position_; }
  void SetPlaying(bool playing) override {
    if (animation_ != nullptr) animation_->Play(playing);
  }
  bool Playing() const override { return animation_ != nullptr && animation_->playing; }
  int Tag() const override { return tag_; }
  void SetTag(int tag) override { tag_ = tag; }
  void OnClick(std::function<void()> handler) override {
    click_ = std::move(handler);
    // The label calls Click rather than the handler, so the enabled and visible checks apply to
    // mouse clicks too. Buttons reach Click through the callback set in the constructor.
    if (label_ != nullptr) label_->click = [this] { Click(); };
  }
  void Click() override {
    // A hidden or disabled control ignores every click, including those made by the program's own
    // code.
    if (!click_ || !design_.enabled || !design_.visible) return;
    // Copied: the handler may change what this control does on a click.
    const std::function<void()> handler = click_;
    handler();
  }

 private:
  // Pushes every design property to the widget; the constructor and the font, alignment and colour
  // setters all come through here.
  void Apply() {
    widget_->labelfont(FontOf(design_.font));
    widget_->labelsize(PixelsOf(design_.font));
    widget_->labelcolor(ToFl(design_.font.color));
    if (label_ != nullptr) label_->align(AlignOf(design_.align, design_.verticalAlign, design_.wordWrap));
    if (button_ != nullptr) button_->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    // The design colour reaches the toolkit only for a shape's frame. The progress bar and the
    // animation always use the fixed blue set below.
    if (design_.kind == ControlKind::Shape) widget_->color(ToFl(design_.color));
    if (progress_ != nullptr) progress_->selection_color(fl_rgb_color(0, 120, 215));
    if (animation_ != nullptr) animation_->color(fl_rgb_color(0, 120, 215));
    if (memo_ != nullptr) {
      memo_->textfont(FontOf(design_.font));
      memo_->textsize(PixelsOf(design_.font));
      memo_->textcolor(ToFl(design_.font.color));
    }
    ApplyCaption();
    ApplyVisibility();
    // Only deactivates; SetEnabled is what activates again.
    if (!design_.enabled) widget_->deactivate();
    if (!design_.hint.empty()) widget_->copy_tooltip(design_.hint.c_str());
  }
  void ApplyCaption() {
    if (memo_ != nullptr) {
      // A memo's whole buffer is replaced, so the view does not follow new lines unless
      // ScrollToEnd is called.
      buffer_->text(DisplayText(design_.caption).c_str());
    } else if (design_.kind == ControlKind::Label || design_.kind == ControlKind::FlatButton) {
      widget_->copy_label(DisplayText(design_.caption).c_str());
    }
  }
  void ApplyVisibility() {
    // A memo collapsed to no height is not drawn at all.
    const bool show = design_.visible && !(memo_ != nullptr && design_.bounds.height <= 0);
    if (show) {
      widget_->show();
    } else {
      widget_->hide();
    }
  }
  // The caption measured in the control's font; `w` not 0 wraps at it.
  void Measure(int& w, int& h) const {
    // Selects the current drawing font, which fl_measure then uses.
    fl_font(FontOf(design_.font), PixelsOf(design_.font));
    // An empty text is one empty line.
    const std::string text = design_.caption.empty() ? std::string(" ") : DisplayText(design_.caption);
    // The final 0 turns off symbol parsing, so an "@" in a caption is measured as ordinary text.
    fl_measure(text.c_str(), w, h, 0);
  }
  // Transparent controls are drawn over their neighbours: what changes is
  // redrawn from the window's background up.
  void Damage() {
    // Without a window (not yet added or already gone), nothing is damaged.
    if (Fl_Window* w = widget_->window()) w->damage(FL_DAMAGE_ALL, widget_->x(), widget_->y(), widget_->w(), widget_->h());
  }

  ControlDesign design_;
  Fl_Widget* widget_ = nullptr;
  LabelWidget* label_ = nullptr;
  Fl_Progress* progress_ = nullptr;
  Fl_Button* button_ = nullptr;
  Fl_Text_Display* memo_ = nullptr;
  Fl_Text_Buffer* buffer_ = nullptr;
  AnimationWidget* animation_ = nullptr;
  Picture picture_;
  int minimum_ = 0, maximum_ = 100, position_ = 0, tag_ = 0;
  std::function<void()> click_;
};

class DisplayTimer : public Timer {
 public:
  // The interval is kept in seconds, with a floor of 1 millisecond: 250 gives 0.25, and 0 gives
  // 0.001.
  DisplayTimer(int intervalMs, std::function<void()> handler)
      : seconds_(std::max(1, intervalMs) / 1000.0), handler_(std::move(handler)) {}
  ~DisplayTimer() override { Fl::remove_timeout(Fire, this); }
  void SetEnabled(bool enabled) override {
    // The same state again changes nothing. Any pending timeout is removed first, so enabling
    // never schedules twice and the first tick comes a full interval later.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Fl::remove_timeout(Fire, this);
    if (enabled) Fl::add_timeout(seconds_, Fire, this);
  }
  bool Enabled() const override { return enabled_; }

 private:
  static void Fire(void* self) {
    auto* t = static_cast<DisplayTimer*>(self);
    // A tick can still arrive after the timer was disabled; it is dropped here.
    if (!t->enabled_) return;
    // Rescheduled before the handler runs. A handler that disables or destroys the timer then
    // removes this new timeout, through SetEnabled or the destructor.
    Fl::repeat_timeout(t->seconds_, Fire, self);
    // The copy keeps the handler alive even if running it destroys the timer.
    const std::function<void()> handler = t->handler_;
    handler();  // may disable or destroy the timer
  }
  double seconds_;
  std::function<void()> handler_;
  bool enabled_ = false;
};

// A double-buffered window, so repaints of overlapping transparent controls do not flicker.
class Window : public Fl_Double_Window {
 public:
  Window(int w, int h, const char* title) : Fl_Double_Window(w, h, title) {}
};

class DisplayForm : public Form {
 public:
  // The window class becomes the X class name. end() closes the window's group at once, so later
  // widgets join it only when Add reopens it.
  explicit DisplayForm(const FormDesign& layout) : design_(layout), marker_(layout.windowClass) {
    window_ = new Window(layout.clientWidth, layout.clientHeight, nullptr);
    window_->copy_label(layout.caption.c_str());
    window_->xclass(layout.windowClass.c_str());
    window_->color(ToFl(layout.color));
    if (!layout.bordered) window_->border(0);
    // Close requests of the window manager and the Escape key are ignored:
    // the programs close their windows themselves.
    window_->callback([](Fl_Widget*, void*) {});
    window_->end();
  }
  ~DisplayForm() override {
    // Order matters. Timers go first, so none fires during teardown. Controls go next, detaching
    // their memo buffers while the widgets still exist. Deleting the window then deletes the
    // widgets.
    timers_.clear();
    window_->hide();
    controls_.clear();
    delete window_;
  }
  bool OnDisplay() const override { return true; }
  Control& Add(const ControlDesign& layout) override {
    window_->begin();
    ControlDesign withFont = layout;
    controls_.push_back(std::make_unique<DisplayControl>(withFont, design_.font));
    window_->end();
    return *controls_.back();
  }
  Control* Get(std::string_view name) override {
    for (auto& control : controls_) {
      if (control->Name() == name) return control.get();
    }
    return nullptr;
  }
  int ClientWidth() const override { return window_->w(); }
  int ClientHeight() const override { return window_->h(); }
  void SetClientHeight(int height) override {
    // Kept at least 1 pixel high.
    window_->size(window_->w(), std::max(1, height));
    window_->redraw();
  }
  // The use is ignored here: pump timers run like work timers while windows exist.
  Timer& AddTimer(int intervalMs, std::function<void()> handler, TimerUse /*use*/) override {
    timers_.push_back(std::make_unique<DisplayTimer>(intervalMs, std::move(handler)));
    return *timers_.back();
  }
  void OnShow(std::function<void()> handler) override { onShow_ = std::move(handler); }
  // The show handler runs once each time the program shows the form; a
  // window that the user minimised and restored is not shown anew.
  void Show() override {
    if (window_->shown() && window_->visible()) return;
    // Centred on the whole screen: a 400-pixel-wide window on a 1920-pixel-wide screen starts at
    // 760. The max() keeps a window larger than the screen at 0.
    window_->position(std::max(0, (Fl::w() - window_->w()) / 2), std::max(0, (Fl::h() - window_->h()) / 2));
    window_->show();
    // Lets the window be mapped before the show handler runs.
    Fl::check();
    if (onShow_) {
      const std::function<void()> handler = onShow_;
      handler();
    }
  }
  void Hide() override { window_->hide(); }
  bool Shown() const override { return window_->shown() && window_->visible(); }
  // The result resets to None, so a window hidden any way other than Close answers kModalNone. The
  // loop waits until the window is hidden or the program is ending.
  int ShowModal() override {
    modalResult_ = kModalNone;
    window_->set_modal();
    Show();
    while (Shown() && !EventLoopEnding()) Fl::wait();
    window_->set_non_modal();
    window_->hide();
    return modalResult_;
  }
  void Close(int modalResult) override {
    modalResult_ = modalResult;
    window_->hide();
  }
  bool Capture(Snapshot& snapshot) override {
    // A hidden form is not read. Flush draws what is damaged, and XSync waits until the server has
    // it, so the image is current.
    if (!Shown()) return false;
    Fl::flush();
    XSync(fl_display, False);
    const int w = window_->w();
    const int h = window_->h();
    XImage* image = XGetImage(fl_display, fl_xid(window_), 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    snapshot.width = w;
    snapshot.height = h;
    // Sized to width × height × 3 bytes and zeroed before it is filled.
    snapshot.rgb.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
    // Shifts the mask's lowest set bit down to bit 0 and scales to 0..255. For a 5-bit mask
    // 0xF800, bits is 31: a raw 31 gives 255 and 16 gives 131.
    const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
      if (mask == 0) return 0;
      int shift = 0;
      while (((mask >> shift) & 1) == 0) ++shift;
      const unsigned long bits = mask >> shift;
      return static_cast<std::uint8_t>(((pixel >> shift) & bits) * 255 / bits);
    };
    size_t at = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        snapshot.rgb[at++] = channel(pixel, image->red_mask);
        snapshot.rgb[at++] = channel(pixel, image->green_mask);
        snapshot.rgb[at++] = channel(pixel, image->blue_mask);
      }
    }
    XDestroyImage(image);
    return true;
  }

 private:
  FormDesign design_;
  WindowClassMarker marker_;
  Window* window_ = nullptr;
  std::vector<std::unique_ptr<DisplayControl>> controls_;
  std::vector<std::unique_ptr<DisplayTimer>> timers_;
  std::function<void()> onShow_;
  int modalResult_ = kModalNone;
};

// While a started program runs, input goes nowhere; painting goes on.
int DropInput(int event, Fl_Window* window) {
  // Returning 1 marks each mouse, keyboard, drag-and-drop and paste event as handled without
  // delivering it. Every other event, painting included, goes to the toolkit's default dispatch.
  switch (event) {
    case FL_PUSH:
    case FL_RELEASE:
    case FL_DRAG:
    case FL_MOVE:
    case FL_MOUSEWHEEL:
    case FL_KEYDOWN:
    case FL_KEYUP:
    case FL_SHORTCUT:
    case FL_ENTER:
    case FL_LEAVE:
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_LEAVE:
    case FL_DND_RELEASE:
    case FL_PASTE:
      return 1;
    default:
      return Fl::handle_(event, window);
  }
}

// ---- The message box: an icon of its kind, the text wrapped to at most
// about 60% of the screen's width, one OK button under it; centred on the
// screen and never larger than it (a text too long for it scrolls).

constexpr int kBoxMargin = 12;
constexpr int kBoxIcon = 32;
constexpr int kBoxButtonWidth = 75;
constexpr int kBoxButtonHeight = 25;
constexpr Fl_Fontsize kBoxFontSize = 12;  // 9 points at 96 dots per inch
// Room left for a window manager's title bar and frame.
constexpr int kBoxFrame = 40;

class MessageIcon : public Fl_Widget {
 public:
  // Always drawn at the fixed size of 32 × 32.
  MessageIcon(int x, int y, MessageKind kind) : Fl_Widget(x, y, kBoxIcon, kBoxIcon), kind_(kind) {}
  void draw() override {
    const int cx = x() + w() / 2, cy = y() + h() / 2;
    // Warning is a yellow triangle with a black bar and dot. Every other kind is a filled circle:
    // red with a white cross for errors, blue with a letter otherwise.
    if (kind_ == MessageKind::Warning) {
      fl_color(fl_rgb_color(240, 190, 0));
      fl_polygon(cx, y() + 1, x() + w() - 1, y() + h() - 2, x() + 1, y() + h() - 2);
      fl_color(FL_BLACK);
      fl_rectf(cx - 2, y() + 10, 4, 12);
      fl_rectf(cx - 2, y() + 24, 4, 4);
      return;
    }
    const bool error = kind_ == MessageKind::Error;
    fl_color(error ? fl_rgb_color(210, 30, 30) : fl_rgb_color(20, 90, 200));
    fl_pie(x(), y(), w(), h(), 0, 360);
    fl_color(FL_WHITE);
    if (error) {
      fl_line_style(FL_SOLID | FL_CAP_ROUND, 4);
      fl_line(cx - 7, cy - 7, cx + 7, cy + 7);
      fl_line(cx - 7, cy + 7, cx + 7, cy - 7);
      // The line style is reset so later drawing is not made 4 pixels wide.
      fl_line_style(0);
    } else {
      fl_font(FL_HELVETICA_BOLD, 22);
      const char* mark = kind_ == MessageKind::Confirmation ? "?" : "i";
      fl_draw(mark, x(), y(), w(), h(), FL_ALIGN_CENTER, nullptr, 0);
    }
  }

 private:
  MessageKind kind_;
};

// Lines drawn as given: no symbols, no shortcut marks.
class MessageLines : public Fl_Widget {
 public:
  MessageLines(int x, int y, int w, int h, std::vector<std::string> lines)
      : Fl_Widget(x, y, w, h), lines_(std::move(lines)) {}
  void draw() override {
    fl_font(FL_HELVETICA, kBoxFontSize);
    fl_color(FL_BLACK);
    // Lines are one font height apart. The first baseline sits a descent above the bottom of the
    // first line.
    const int step = fl_height();
    int baseline = y() + step - fl_descent();
    for (const std::string& line : lines_) {
      fl_draw(line.c_str(), x(), baseline);
      baseline += step;
    }
  }

 private:
  std::vector<std::string> lines_;
};

class MessageWindow : public Fl_Double_Window {
 public:
  MessageWindow(int w, int h) : Fl_Double_Window(w, h) {}
  bool closed = false;
  int handle(int event) override {
    // Enter, the space bar and Escape answer the box as its button does.
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
      const int key = Fl::event_key();
      if (key == FL_Enter || key == FL_KP_Enter || key == FL_Escape || key == ' ') {
        closed = true;
        hide();
        return 1;
      }
    }
    return Fl_Double_Window::handle(event);
  }
};

void ShowMessageBox(MessageKind kind, const std::string& title, const std::string& text) {
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_work_area(sx, sy, sw, sh);
  const int textLeft = kBoxMargin + kBoxIcon + kBoxMargin;
  // Sixty percent of the work area, but never less than the button and its margins. On a 1920-wide
  // area this gives 1152; with textLeft of 12 + 32 + 12 = 56, text may be 1152 - 56 - 12 = 1084
  // wide.
  const int maxWidth = std::max(kBoxButtonWidth + 2 * kBoxMargin, sw * 60 / 100);
  const int maxTextWidth = std::max(40, maxWidth - textLeft - kBoxMargin);
  // The font must be set here: the measure given to WrapText and the widths below use the current
  // font.
  fl_font(FL_HELVETICA, kBoxFontSize);
  const std::vector<std::string> lines = internal::WrapText(
      DisplayText(text), maxTextWidth, [](std::string_view piece) {
        return static_cast<int>(std::ceil(fl_width(piece.data(), static_cast<int>(piece.size()))));
      });
  int textWidth = 0;
  for (const std::string& line : lines) {
    textWidth = std::max(textWidth, static_cast<int>(std::ceil(fl_width(line.c_str()))));
  }
  const int lineHeight = fl_height();
  int textHeight = lineHeight * static_cast<int>(lines.size());
  // The chrome is 12 + 12 + 25 + 12 = 61. With a work area 1040 high, maxHeight is 1000, so the
  // text scrolls once its lines need more than 939 pixels.
  const int maxHeight = std::max(kBoxIcon + kBoxButtonHeight + 3 * kBoxMargin, sh - kBoxFrame);
  const int chrome = kBoxMargin + kBoxMargin + kBoxButtonHeight + kBoxMargin;
  const bool scrolls = chrome + textHeight > maxHeight;
  if (scrolls) {
    textHeight = maxHeight - chrome;
    // Widened for the scroll bar plus the text area's own margins.
    textWidth += Fl::scrollbar_size() + 12;
  }
  const int contentHeight = std::max(kBoxIcon, textHeight);
  // The width lies between the larger of 240 and the button's needs, and maxWidth.
  const int width = std::min(std::max({textLeft + textWidth + kBoxMargin, kBoxButtonWidth + 2 * kBoxMargin, 240}),
                             std::max(maxWidth, kBoxButtonWidth + 2 * kBoxMargin));
  const int height = kBoxMargin + contentHeight + kBoxMargin + kBoxButtonHeight + kBoxMargin;

  // A stack window, built in the function's scope. The widgets created below join it until end()
  // is called, and are deleted with it when the function returns.
  MessageWindow window(width, height);
  window.copy_label(title.c_str());
  window.xclass(kMessageBoxClass);
  window.color(ToFl(kButtonFace));
  new MessageIcon(kBoxMargin, kBoxMargin, kind);
  // A single line stands beside the middle of the icon.
  const int textTop = kBoxMargin + std::max(0, (contentHeight - textHeight) / 2);
  Fl_Text_Buffer* buffer = nullptr;
  if (scrolls) {
    buffer = new Fl_Text_Buffer();
    std::string joined;
    // The wrapped lines are joined again with breaks, so the scrolling area shows the same line
    // breaks as the measured text.
    for (const std::string& line : lines) joined += line + "\n";
    buffer->text(joined.c_str());
    auto* area = new Fl_Text_Display(textLeft, textTop, width - textLeft - kBoxMargin, textHeight);
    area->buffer(buffer);
    area->box(FL_DOWN_BOX);
    area->textfont(FL_HELVETICA);
    area->textsize(kBoxFontSize);
    area->scrollbar_align(FL_ALIGN_RIGHT);
    area->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  } else {
    new MessageLines(textLeft, textTop, textWidth, textHeight, lines);
  }
  auto* ok = new Fl_Button((width - kBoxButtonWidth) / 2, height - kBoxMargin - kBoxButtonHeight, kBoxButtonWidth,
                           kBoxButtonHeight, "OK");
  ok->labelsize(kBoxFontSize);
  // Closing is marked on the button's window, which is this box.
  ok->callback(
      [](Fl_Widget* button, void*) {
        auto* box = static_cast<MessageWindow*>(button->window());
        box->closed = true;
        box->hide();
      },
      nullptr);
  window.end();
  // A close request of the window manager answers as the button does.
  window.callback([](Fl_Widget* box, void*) {
    static_cast<MessageWindow*>(box)->closed = true;
    box->hide();
  });
  window.position(sx + std::max(0, (sw - width) / 2), sy + std::max(0, (sh - height) / 2));
  window.set_modal();
  window.show();
  // Focus starts on the OK button.
  ok->take_focus();
  // A pending end of the program closes the box at once.
  while (window.shown() && !EventLoopEnding()) Fl::wait();
  // The window is hidden here as well, for the case where the loop ended because the program is
  // ending.
  window.hide();
  // The text area goes with the window; its buffer is ours.
  if (buffer != nullptr) {
    // Each text area is detached before the buffer is deleted; the areas themselves go with the
    // window.
    for (int i = 0; i < window.children(); ++i) {
      if (auto* area = dynamic_cast<Fl_Text_Display*>(window.child(i))) area->buffer(nullptr);
    }
    delete buffer;
  }
}

class DisplayDialogs : public Dialogs {
 public:
  void Message(MessageKind kind, const std::string& title, const std::string& text) override {
    ShowMessageBox(kind, title, text);
  }
  // The safe answer is not used on a display. fl_choice returns the index of the pressed button,
  // and only the second one answers true.
  bool AskYesNo(const std::string& title, const std::string& text, bool /*safeAnswer*/) override {
    fl_message_title(title.c_str());
    return fl_choice("%s", "Não", "Sim", nullptr, DisplayText(text).c_str()) == 1;
  }
  std::optional<std::string> AskSaveFile(const std::string& title, const std::string& proposedName,
                                         const SaveFileOptions& options) override {
    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    chooser.title(title.c_str());
    // An empty converted filter leaves the chooser without one.
    const std::string filter = internal::ToolkitFilter(options.filter);
    if (!filter.empty()) chooser.filter(filter.c_str());
    chooser.preset_file(proposedName.c_str());
    chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM);
    // show() answers 0 only when a file was chosen; cancelling and errors both give nothing.
    if (chooser.show() != 0 || chooser.filename() == nullptr) return std::nullopt;
    return WithDefaultExtension(chooser.filename(), options.defaultExtension);
  }
};

class ConsoleDialogs : public Dialogs {
 public:
  void Message(MessageKind kind, const std::string& title, const std::string& text) override {
    std::string line = DisplayText(text);
    // A title becomes a prefix, as in "Title: text".
    if (!title.empty()) line = title + ": " + line;
    if (kind == MessageKind::Error || kind == MessageKind::Warning) {
      // Flushing standard output first keeps earlier lines ahead of this one when both streams go
      // to one terminal.
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    } else {
      internal::ConsoleLine(line);
    }
  }
  bool AskYesNo(const std::string& /*title*/, const std::string& text, bool safeAnswer) override {
    // The question is printed with the answer taken, in brackets.
    internal::ConsoleLine(DisplayText(text) + (safeAnswer ? " [Sim]" : " [Não]"));
    return safeAnswer;
  }
  std::optional<std::string> AskSaveFile(const std::string&, const std::string&, const SaveFileOptions&) override {
    return std::nullopt;
  }
};

// Handles what is waiting without blocking, input included.
void HandleWaitingEvents() { Fl::check(); }

// Handles waiting events through DropInput, so windows repaint while input is dropped. The
// previous dispatch function is then restored.
void PaintOnly() {
  const Fl_Event_Dispatch previous = Fl::event_dispatch();
  Fl::event_dispatch(DropInput);
  Fl::check();
  Fl::event_dispatch(previous);
}

}  // namespace

bool OpenDisplay() {
  if (displayTried) return displayOpen;
  displayTried = true;
  // The toolkit ends the program when it cannot open a display: try first.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // Hands the connection already opened to the toolkit, so it does not open its own.
  fl_open_display(display);
  displayOpen = true;
  // Gives UseDisplayPump the two pump functions above; CloseDisplay hands back an empty
  // DisplayPump.
  UseDisplayPump(DisplayPump{&HandleWaitingEvents, &PaintOnly});
  return true;
}

bool DisplayOpen() { return displayOpen; }

// Does nothing when no display is open; otherwise clears the pump before closing the connection.
void CloseDisplay() {
  if (!displayOpen) return;
  UseDisplayPump(DisplayPump{});
  fl_close_display();
  displayOpen = false;
}

// The first call may open the display. Both dialog objects exist; which one is answered depends on
// whether a display is open.
Dialogs& HostDialogs() {
  static DisplayDialogs onDisplay;
  static ConsoleDialogs onConsole;
  if (OpenDisplay()) return onDisplay;
  return onConsole;
}

namespace internal {

std::unique_ptr<Form> CreateDisplayForm(const FormDesign& layout) { return std::make_unique<DisplayForm>(layout); }

// Fl::first_window is null once no window is shown, so the loop ends when every form is hidden, or
// when an end was asked.
void RunDisplayLoop() {
  while (!EventLoopEnding() && Fl::first_window() != nullptr) Fl::wait();
}

}  // namespace internal

}  // namespace platform

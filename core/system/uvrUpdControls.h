#pragma once
// The controls a host window lends to the transfer display. The windows
// implement these small interfaces; the core never owns or frees them.
#include <string>

namespace vr {

class IControl {
 public:
  virtual ~IControl() = default;
  virtual void SetControlVisible(bool Visivel) = 0;
};

class IProgressBar : public IControl {
 public:
  virtual int BarMaximum() const = 0;
  virtual void SetBarMaximum(int Maximo) = 0;
  virtual int BarPosition() const = 0;
  virtual void SetBarPosition(int Posicao) = 0;
  // Moves the position forward by Passos (the bar's step).
  virtual void StepForward(int Passos) = 0;
  // A free number the transfer display keeps on the bar.
  virtual int Tag() const = 0;
  virtual void SetBarTag(int Tag) = 0;
};

class ILabel : public IControl {
 public:
  virtual std::string LabelCaption() const = 0;
  virtual void SetLabelCaption(const std::string& Legenda) = 0;
};

}  // namespace vr

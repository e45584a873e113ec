#pragma once
// The controls of a form lent to the core: a label as ILabel, a progress
// bar as IProgressBar. The form keeps owning the control.
#include "core/system/uvrUpdControls.h"
#include "platform/host_forms.h"

namespace vr {

class FormLabel : public ILabel {
 public:
  explicit FormLabel(platform::Control& Controle) : control_(Controle) {}
  void SetControlVisible(bool Visivel) override { control_.SetVisible(Visivel); }
  std::string LabelCaption() const override { return control_.Caption(); }
  void SetLabelCaption(const std::string& Legenda) override { control_.SetCaption(Legenda); }

 private:
  platform::Control& control_;
};

class FormProgressBar : public IProgressBar {
 public:
  explicit FormProgressBar(platform::Control& Controle) : control_(Controle) {}
  void SetControlVisible(bool Visivel) override { control_.SetVisible(Visivel); }
  int BarMaximum() const override { return control_.Maximum(); }
  void SetBarMaximum(int Maximo) override { control_.SetRange(control_.Minimum(), Maximo); }
  int BarPosition() const override { return control_.Position(); }
  void SetBarPosition(int Posicao) override { control_.SetPosition(Posicao); }
  void StepForward(int Passos) override { control_.SetPosition(control_.Position() + Passos); }
  int Tag() const override { return control_.Tag(); }
  void SetBarTag(int Tag) override { control_.SetTag(Tag); }

 private:
  platform::Control& control_;
};

}  // namespace vr

#pragma once
// The controls of a form lent to the core: a label as ILabel, a progress
// bar as IProgressBar. The form keeps owning the control.
#include "core/system/uvrUpdControles.h"
#include "platform/host_forms.h"

namespace vr {

class FormLabel : public ILabel {
 public:
  explicit FormLabel(platform::Control& Controle) : controle_(Controle) {}
  void SetControlVisible(bool Visivel) override { controle_.SetVisible(Visivel); }
  std::string Legenda() const override { return controle_.Caption(); }
  void SetLabelCaption(const std::string& Legenda) override { controle_.SetCaption(Legenda); }

 private:
  platform::Control& controle_;
};

class FormProgressBar : public IProgressBar {
 public:
  explicit FormProgressBar(platform::Control& Controle) : controle_(Controle) {}
  void SetControlVisible(bool Visivel) override { controle_.SetVisible(Visivel); }
  int Maximo() const override { return controle_.Maximum(); }
  void SetBarMaximum(int Maximo) override { controle_.SetRange(controle_.Minimum(), Maximo); }
  int Posicao() const override { return controle_.Position(); }
  void SetBarPosition(int Posicao) override { controle_.SetPosition(Posicao); }
  void StepForward(int Passos) override { controle_.SetPosition(controle_.Position() + Passos); }
  int Tag() const override { return controle_.Tag(); }
  void SetBarTag(int Tag) override { controle_.SetTag(Tag); }

 private:
  platform::Control& controle_;
};

}  // namespace vr

#pragma once
// The controls of a form lent to the core: a label as IRotulo, a progress
// bar as IBarraProgresso. The form keeps owning the control.
#include "core/system/uvrUpdControles.h"
#include "platform/host_forms.h"

namespace vr {

class RotuloDeForm : public IRotulo {
 public:
  explicit RotuloDeForm(platform::Control& Controle) : controle_(Controle) {}
  void DefinirVisivel(bool Visivel) override { controle_.SetVisible(Visivel); }
  std::string Legenda() const override { return controle_.Caption(); }
  void DefinirLegenda(const std::string& Legenda) override { controle_.SetCaption(Legenda); }

 private:
  platform::Control& controle_;
};

class BarraDeForm : public IBarraProgresso {
 public:
  explicit BarraDeForm(platform::Control& Controle) : controle_(Controle) {}
  void DefinirVisivel(bool Visivel) override { controle_.SetVisible(Visivel); }
  int Maximo() const override { return controle_.Maximum(); }
  void DefinirMaximo(int Maximo) override { controle_.SetRange(controle_.Minimum(), Maximo); }
  int Posicao() const override { return controle_.Position(); }
  void DefinirPosicao(int Posicao) override { controle_.SetPosition(Posicao); }
  void Avancar(int Passos) override { controle_.SetPosition(controle_.Position() + Passos); }
  int Tag() const override { return controle_.Tag(); }
  void DefinirTag(int Tag) override { controle_.SetTag(Tag); }

 private:
  platform::Control& controle_;
};

}  // namespace vr

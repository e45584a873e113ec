#pragma once
// The controls a host window lends to the transfer display. The windows
// implement these small interfaces; the core never owns or frees them.
#include <string>

namespace vr {

class IControle {
 public:
  virtual ~IControle() = default;
  virtual void DefinirVisivel(bool Visivel) = 0;
};

class IBarraProgresso : public IControle {
 public:
  virtual int Maximo() const = 0;
  virtual void DefinirMaximo(int Maximo) = 0;
  virtual int Posicao() const = 0;
  virtual void DefinirPosicao(int Posicao) = 0;
  // Moves the position forward by Passos (the bar's step).
  virtual void Avancar(int Passos) = 0;
  // A free number the transfer display keeps on the bar.
  virtual int Tag() const = 0;
  virtual void DefinirTag(int Tag) = 0;
};

class IRotulo : public IControle {
 public:
  virtual std::string Legenda() const = 0;
  virtual void DefinirLegenda(const std::string& Legenda) = 0;
};

}  // namespace vr

#pragma once
// An installation of the client application in a temporary folder, for the
// tests of the update decision: the "program" (the loader ZEB.EXE) in a
// folder of its own, the loader generation chosen by a version fixture, the
// shared units started on that folder, and one decision run whose files and
// log the test then reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SharedUnits.h"
#include "core/system/uvrFuncoesAPI.h"
#include "core/config/uvrUpdConfig.h"
#include "core/log/uvrUpdException.h"
#include "core/config/uvrUpdIni.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdUtil.h"
#include "core/decision/uvrUpdVerificacao.h"
#include "core/tables/uvrUpdVersao.h"
#include "platform/host_file_status.h"
#include "platform/host_system.h"
#include "support/TempDir.h"

namespace vrtest {

// Loader generations by their version: below 3300, 3300 to 4029, from 4030.
inline std::string LoaderFixture(int generation) {
  const char* name = generation == 1   ? "versao-3.2.9.9.exe"
                     : generation == 2 ? "versao-4.0.2.9.exe"
                                       : "versao-4.0.3.0.exe";
  return std::string(VRUPDATE_TEST_SOURCE_DIR) + "/platform/fixtures/" + name;
}

// The lines of a text (CR LF, CR or LF end a line).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

inline std::string JoinCRLF(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The workstation's name as the history records it.
inline const std::string kPC = vr::Maiusculas(vr::NomeCompletoComputador());

// A history record: cdSistema;nmComputador;nmObjeto;nuControle;cdTipoOperacao;lcArquivo;tmArquivo;dtHrArquivo
inline std::string Hst(const std::string& obj, const std::string& ctl, const std::string& op,
                       const std::string& pc = kPC, const std::string& tm = "", const std::string& dt = "",
                       const std::string& cd = "1") {
  return cd + ";" + pc + ";" + obj + ";" + ctl + ";" + op + ";x;" + tm + ";" + dt + "\r\n";
}

// One requirement, written in the field layout of a loader generation.
struct Req {
  std::string cd = "1", seq = "7", obj, dest, orig, ctl = "5", op = "1";
  std::string lu = "L1\\", user = "u", pass = "s", crc;
  std::string lu2 = "L2\\", lu3 = "L3\\", fl1 = "S", fl2, fl3;

  // 11 fields for the first generation, 14 for the second, 16 for the third.
  std::string Line(int generation) const {
    std::string line = cd + ";" + seq + ";" + obj + ";" + dest + ";" + orig + ";" + ctl + ";" + op + ";" + lu + ";" +
                       user + ";" + pass + ";" + crc;
    if (generation == 2) line += ";" + lu2 + ";" + fl1 + ";" + fl2;
    if (generation == 3) line += ";" + lu2 + ";" + lu3 + ";" + fl1 + ";" + fl2 + ";" + fl3;
    return line + "\r\n";
  }
};

// One alteration as the executor reads it: 9, 12 or 14 fields.
struct Alt {
  std::string cd = "1", seq = "7", obj, dest, orig, orig2, orig3, fl1 = "S", fl2 = "N", fl3 = "N";
  std::string ctl = "5", op = "1", user = "u", pass = "s";

  std::string Line(int generation) const {
    if (generation == 1) {
      return cd + ";" + seq + ";" + obj + ";" + dest + ";" + orig + ";" + ctl + ";" + op + ";" + user + ";" + pass;
    }
    if (generation == 2) {
      return cd + ";" + seq + ";" + obj + ";" + dest + ";" + orig + ";" + orig2 + ";" + fl1 + ";" + fl2 + ";" + ctl +
             ";" + op + ";" + user + ";" + pass;
    }
    return cd + ";" + seq + ";" + obj + ";" + dest + ";" + orig + ";" + orig2 + ";" + orig3 + ";" + fl1 + ";" + fl2 +
           ";" + fl3 + ";" + ctl + ";" + op + ";" + user + ";" + pass;
  }
};

// What one decision run left behind.
struct Outcome {
  bool result = false;
  std::string error;          // what() of the exception that ended it
  bool unavailable = false;   // the exception was EvrLocalUpdateIndisponivel
  bool updException = false;  // it was a TvrUpdException (or a subclass)
  bool lcmWritten = false, reqWritten = false;
  std::vector<std::string> lcm;  // lines of "vrVerify.lcm"
  std::string req;               // content of "vrExec.req"
  std::string hst;               // content of "vrExec.hst" ("" when absent)
  std::vector<std::string> log;  // texts of the run log, after the time
};

class DecisionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    vr::oUpdIni.reset();
    vr::oUpdConfig.reset();
    platform::OverrideExecutablePath("");
    vr::DefinirArquivoVersao("");
  }

  // Makes the folder `name` of the temporary folder the program's folder of
  // a loader of `generation`, with `config` as "vrCFG.ini" (none when
  // empty), and starts the shared units on it.
  void Install(const std::string& name, int generation, const std::string& config = "") {
    root = dir.File(name);
    ASSERT_EQ(platform::CreateFolders(root + "/log"), 0);
    if (!config.empty()) WriteFile(root + "/vrCFG.ini", config);
    platform::OverrideExecutablePath(root + "/ZEB.EXE");
    vr::DefinirArquivoVersao(LoaderFixture(generation));
    vr::StartSharedUnits(vr::RunningProgram::Loader);
  }

  // The program's folder as the system writes it (host folder + "\").
  std::string Folder() const { return root + "\\"; }
  std::string Host(const std::string& relative) const { return root + "/" + relative; }
  void Put(const std::string& relative, const std::string& content) { WriteFile(Host(relative), content); }
  void History(const std::string& text) { WriteFile(Host("log/vrExec.hst"), text); }

  // One decision over `requirements` (Ini: the loader's configuration, or
  // none as in the executor).
  Outcome Decide(const std::string& requirements, bool verificarCRC = false, bool versionada = false,
                 bool withIni = true) {
    Outcome o;
    vr::TvrUpdLog log;
    {
      vr::TvrUpdVerificacao decision(log, nullptr, 1, withIni ? vr::oUpdIni.get() : nullptr);
      try {
        o.result = decision.VerifiqueNecessidadeAtualizacao(requirements, verificarCRC, versionada);
      } catch (const vr::EvrLocalUpdateIndisponivel& e) {
        o.unavailable = o.updException = true;
        o.error = e.what();
      } catch (const vr::TvrUpdException& e) {
        o.updException = true;
        o.error = e.what();
      } catch (const vr::Exception& e) {
        o.error = e.what();
      }
    }
    o.lcmWritten = FileExists(Host("log/vrVerify.lcm"));
    if (o.lcmWritten) o.lcm = Lines(ReadFile(Host("log/vrVerify.lcm")));
    o.reqWritten = FileExists(Host("log/vrExec.req"));
    if (o.reqWritten) o.req = ReadFile(Host("log/vrExec.req"));
    if (FileExists(Host("log/vrExec.hst"))) o.hst = ReadFile(Host("log/vrExec.hst"));
    for (const std::string& line : log.Linhas) o.log.push_back(line.size() >= 22 ? line.substr(22) : line);
    return o;
  }

  TempDir dir;
  std::string root;
};

// " - " + text: an item line of the log as Outcome::log holds it.
inline std::string Item(const std::string& text) { return " - " + text; }

// Every expected text occurs in `log`, in this order.
inline ::testing::AssertionResult InOrder(const std::vector<std::string>& log,
                                          const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& want : expected) {
    while (at < log.size() && log[at] != want) ++at;
    if (at == log.size()) {
      std::string all;
      for (const std::string& l : log) all += "\n  " + l;
      return ::testing::AssertionFailure() << "missing (in order): \"" << want << "\" in:" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

inline bool Contains(const std::vector<std::string>& log, const std::string& text) {
  for (const std::string& l : log) {
    if (l == text) return true;
  }
  return false;
}

}  // namespace vrtest

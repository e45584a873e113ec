#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ProgramFolder.h"
#include "core/TextLines.h"
#include "core/uvrFuncoesAPI.h"
#include "core/uvrUpdConfig.h"
#include "core/uvrUpdDadosAlteracoes.h"
#include "core/uvrUpdDadosHistorico.h"
#include "core/uvrUpdDadosRequisitos.h"
#include "core/uvrUpdException.h"
#include "core/uvrUpdFileUtil.h"
#include "core/uvrUpdLog.h"
#include "core/uvrUpdUtil.h"
#include "core/uvrUpdVersao.h"
#include "platform/host_files.h"
#include "support/TempDir.h"

using namespace vr;
using vrtest::TempDir;
using vrtest::WriteFile;

namespace {

std::string PeFixture(const std::string& name) {
  return std::string(VRUPDATE_TEST_SOURCE_DIR) + "/platform/fixtures/" + name;
}

// A text of one line with n fields "v1" ... "vn".
std::string Linha(int n) {
  std::string linha;
  for (int i = 1; i <= n; ++i) linha += (i > 1 ? ";v" : "v") + std::to_string(i);
  return linha + "\r\n";
}

class RecordsTest : public ::testing::Test {
 protected:
  void TearDown() override { DefinirArquivoVersao(""); }
};

TEST_F(RecordsTest, LayoutByLoaderVersion) {
  struct Case {
    const char* loader;  // empty: no file remembered
    size_t requisitos, alteracoes;
  };
  const Case cases[] = {
      {"versao-3.2.9.9.exe", 11, 9},  {"versao-3.3.0.0.exe", 14, 12}, {"versao-4.0.2.9.exe", 14, 12},
      {"versao-4.0.3.0.exe", 16, 14}, {"versao-4.0.10.0.exe", 16, 14}, {"sem-versao.exe", 11, 9},
      {"", 11, 9},
  };
  for (const Case& c : cases) {
    DefinirArquivoVersao(*c.loader ? PeFixture(c.loader) : "");
    TvrUpdDadosRequisitos requisitos;
    TvrUpdDadosAlteracoes alteracoes;
    TvrUpdDadosHistorico historico;
    EXPECT_EQ(requisitos.Campos().size(), c.requisitos) << c.loader;
    EXPECT_EQ(alteracoes.Campos().size(), c.alteracoes) << c.loader;
    EXPECT_EQ(historico.Campos().size(), 8u) << c.loader;
  }
  DefinirArquivoVersao(VRUPDATE_VERSION_PROBE);  // our own programs: 4087
  EXPECT_EQ(TvrUpdDadosRequisitos().Campos().size(), 16u);
  EXPECT_EQ(TvrUpdDadosAlteracoes().Campos().size(), 14u);
}

TEST_F(RecordsTest, FieldOrderOfEveryLayout) {
  const auto nomes = [](std::vector<std::string> v) {
    for (auto& s : v) s = Maiusculas(s);
    return v;
  };
  TvrUpdDadosRequisitos r;
  r.SetTexto(Linha(11));
  EXPECT_EQ(r.Campos(), nomes({"cdSistema", "nuSeqObjeto", "nmObjeto", "nmLocalDestino", "nmLocalOrigem",
                               "nuControle", "cdTipoOperacao", "deLocalUpdate", "deUsuario", "deSenha", "nuCRC"}));
  r.SetTexto(Linha(14));
  EXPECT_EQ(r.Campos(), nomes({"cdSistema", "nuSeqObjeto", "nmObjeto", "nmLocalDestino", "nmLocalOrigem",
                               "nuControle", "cdTipoOperacao", "deLocalUpdate", "deUsuario", "deSenha", "nuCRC",
                               "deLocalUpdate2", "flDisponivel1", "flDisponivel2"}));
  r.SetTexto(Linha(16));
  EXPECT_EQ(r.Campos(), nomes({"cdSistema", "nuSeqObjeto", "nmObjeto", "nmLocalDestino", "nmLocalOrigem",
                               "nuControle", "cdTipoOperacao", "deLocalUpdate", "deUsuario", "deSenha", "nuCRC",
                               "deLocalUpdate2", "deLocalUpdate3", "flDisponivel1", "flDisponivel2",
                               "flDisponivel3"}));
  TvrUpdDadosAlteracoes a;
  a.SetTexto(Linha(9));
  EXPECT_EQ(a.Campos(), nomes({"cdSistema", "nuSeqObjeto", "nmObjeto", "nmLocalDestino", "nmLocalOrigem",
                               "nuControle", "cdTipoOperacao", "deUsuario", "deSenha"}));
  a.SetTexto(Linha(12));
  EXPECT_EQ(a.Campos(), nomes({"cdSistema", "nuSeqObjeto", "nmObjeto", "nmLocalDestino", "nmLocalOrigem",
                               "nmLocalOrigem2", "flDisponivel1", "flDisponivel2", "nuControle", "cdTipoOperacao",
                               "deUsuario", "deSenha"}));
  a.SetTexto(Linha(14));
  EXPECT_EQ(a.Campos(), nomes({"cdSistema", "nuSeqObjeto", "nmObjeto", "nmLocalDestino", "nmLocalOrigem",
                               "nmLocalOrigem2", "nmLocalOrigem3", "flDisponivel1", "flDisponivel2",
                               "flDisponivel3", "nuControle", "cdTipoOperacao", "deUsuario", "deSenha"}));
  TvrUpdDadosHistorico h;
  EXPECT_EQ(h.Campos(), nomes({"cdSistema", "nmComputador", "nmObjeto", "nuControle", "cdTipoOperacao",
                               "lcArquivo", "tmArquivo", "dtHrArquivo"}));
}

// The field count of a loaded text decides, whatever the loader's version.
TEST_F(RecordsTest, LayoutByFieldCountOfALoadedText) {
  DefinirArquivoVersao(PeFixture("versao-4.0.3.0.exe"));
  struct Case {
    int campos;  // of the text's first line; 0: empty text
    size_t requisitos, alteracoes;
  };
  const Case cases[] = {
      {0, 11, 9},   {9, 11, 9},   {11, 11, 9},  {12, 11, 12}, {13, 11, 14},
      {14, 14, 14}, {15, 16, 14}, {16, 16, 14}, {20, 16, 14},
  };
  for (const Case& c : cases) {
    const std::string texto = c.campos ? Linha(c.campos) + Linha(2) : "";
    TvrUpdDadosRequisitos r;
    r.SetTexto(texto);
    EXPECT_EQ(r.Campos().size(), c.requisitos) << c.campos;
    TvrUpdDadosAlteracoes a;
    a.SetTexto(texto);
    EXPECT_EQ(a.Campos().size(), c.alteracoes) << c.campos;
    TvrUpdDadosHistorico h;
    h.SetTexto(texto);
    EXPECT_EQ(h.Campos().size(), 8u) << c.campos;
  }

  // 13 fields: the 11-field layout, fields 12 and 13 ignored.
  TvrUpdDadosRequisitos r13;
  r13.SetTexto(Linha(13));
  r13.Primeiro();
  EXPECT_EQ(r13.ValorCampo("nuCRC"), "v11");
  EXPECT_FALSE(r13.CampoExiste("deLocalUpdate2"));
  // 15 fields: the 16-field layout with an empty third flag.
  TvrUpdDadosRequisitos r15;
  r15.SetTexto(Linha(15));
  r15.Primeiro();
  EXPECT_EQ(r15.ValorCampo("flDisponivel2"), "v15");
  EXPECT_EQ(r15.ValorCampo("flDisponivel3"), "");
  // 12 fields of alterations: no third location.
  TempDir dir;
  WriteFile(dir.File("vrVerify.lcm"), Linha(12));
  TvrUpdDadosAlteracoes a12;
  ASSERT_TRUE(a12.CarregarArquivo(dir.File("vrVerify.lcm")));
  EXPECT_FALSE(a12.CampoExiste("nmLocalOrigem3"));
  EXPECT_EQ(a12.ValorCampo("nuControle"), "v9");
}

TEST_F(RecordsTest, PossuiCRC) {
  struct Case {
    const char* crc;
    bool possui;
  };
  const Case cases[] = {{"", false}, {"0", true}, {"-873187034", true}, {"1", true}};
  for (const Case& c : cases) {
    TvrUpdDadosRequisitos r;
    r.SetTexto("1;1;A.EXE;;;1;1;FTP:h;u;s;" + std::string(c.crc) + "\r\n");
    r.Primeiro();
    EXPECT_EQ(r.PossuiCRC(), c.possui) << c.crc;
  }
  TvrUpdDadosRequisitos r;
  r.SetTexto("1;1;A.EXE;;;1;1;FTP:h;u;s; \t \r\n");
  r.Primeiro();
  EXPECT_FALSE(r.PossuiCRC());
}

class HistoricoTest : public ::testing::Test {
 protected:
  static platform::FileIdentity Identity(const std::string& path) {
    std::string data;
    platform::ReadFileInfo info;
    EXPECT_EQ(platform::ReadFileNoFollow(path, data, &info), 0);
    return info.identity;
  }

  // The records as read through the cursor, fields joined by ";".
  static std::vector<std::string> Registros(TvrUpdDadosHistorico& h) {
    std::vector<std::string> linhas;
    for (h.Primeiro(); !h.Eof(); h.Proximo()) {
      std::string linha;
      for (size_t i = 0; i < h.Valores().size(); ++i) linha += (i ? ";" : "") + h.Valores()[i];
      linhas.push_back(linha);
    }
    return linhas;
  }

  TempDir dir;
  TvrUpdLog log;
  TvrUpdLog logAcentos;
  const std::string computador = Maiusculas(NomeCompletoComputador());
};

TEST_F(HistoricoTest, RegistrarAtualizacaoReplacesTheRecordOfTheSameKey) {
  const std::string arquivo = dir.File("Sistema/Cliente.exe");
  WriteFile(arquivo, "12345");
  std::string tamanho, dataHora;
  ObterInfoArquivo(arquivo, tamanho, dataHora);
  ASSERT_EQ(tamanho, "5");

  TvrUpdDadosHistorico h;
  h.SetTexto(
      "1;OUTRO;CLIENTE.EXE;3;1;x;1;01/01/2020 00:00:00\r\n"   // same key: replaced
      "2;OUTRO;CLIENTE.EXE;3;1;x;1;01/01/2020 00:00:00\r\n"   // other system code: stays
      "1;OUTRO;CLIENTE.EXE;3;2;x;;\r\n"                       // other operation: stays
      "1;OUTRO;OUTRO.DLL;3;1;x;;\r\n");
  h.RegistrarAtualizacao("1", "Cliente.exe", "4", 1, arquivo, log);
  EXPECT_EQ(Registros(h), (std::vector<std::string>{
                              "2;OUTRO;CLIENTE.EXE;3;1;x;1;01/01/2020 00:00:00",
                              "1;OUTRO;CLIENTE.EXE;3;2;x;;",
                              "1;OUTRO;OUTRO.DLL;3;1;x;;",
                              "1;" + computador + ";CLIENTE.EXE;4;1;" + arquivo + ";5;" + dataHora,
                          }));
  ASSERT_EQ(log.Linhas.size(), 1u);
  EXPECT_TRUE(log.Linhas[0].ends_with(" :  - Arquivo: " + arquivo + " - Tamanho: 5 - Data e hora: " + dataHora))
      << log.Linhas[0];

  // Operation 5 keeps size and time too (and is not operation 1); operation 2
  // leaves them empty and replaces its own record.
  h.RegistrarAtualizacao("2", "CLIENTE.EXE", "5", 5, arquivo, log);
  h.RegistrarAtualizacao("1", "cliente.exe", "6", 2, arquivo, log);
  const auto registros = Registros(h);
  EXPECT_EQ(registros, (std::vector<std::string>{
                           "2;OUTRO;CLIENTE.EXE;3;1;x;1;01/01/2020 00:00:00",
                           "1;OUTRO;OUTRO.DLL;3;1;x;;",
                           "1;" + computador + ";CLIENTE.EXE;4;1;" + arquivo + ";5;" + dataHora,
                           "2;" + computador + ";CLIENTE.EXE;5;5;" + arquivo + ";5;" + dataHora,
                           "1;" + computador + ";CLIENTE.EXE;6;2;" + arquivo + ";;",
                       }));

  // The key is found on lines with blanks around the values and with an
  // object name in other letter case, accented letters included.
  TvrUpdDadosHistorico acentos;
  acentos.SetTexto(" 1 ;PC; ação.exe ;3; 1 ;x;;\r\n1;PC;AÇÃO.EXE;3;2;x;;\r\n");
  acentos.RegistrarAtualizacao("1", "AÇÃO.exe", "4", 1, arquivo, logAcentos);
  EXPECT_EQ(Registros(acentos), (std::vector<std::string>{
                                    "1;PC;AÇÃO.EXE;3;2;x;;",
                                    "1;" + computador + ";AÇÃO.EXE;4;1;" + arquivo + ";5;" + dataHora,
                                }));

  // Saved and read back through the file.
  const std::string hst = dir.File("log/vrExec.hst");
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  h.SalvarArquivo(hst);
  TvrUpdDadosHistorico lido;
  ASSERT_TRUE(lido.CarregarArquivo(hst));
  EXPECT_EQ(Registros(lido), registros);
}

// Both history routines convert the operation code of every record they
// visit: a damaged one raises the conversion error whatever its other keys,
// and the table is left as it was.
TEST_F(HistoricoTest, ABrokenOperationCodeOnTheWayIsAnError) {
  struct Case {
    const char* name;
    std::string history;
    bool refresh;  // AtualizarDadosArquivos, else RegistrarAtualizacao
    bool raises;
  };
  const Case cases[] = {
      {"register: damaged record of another system before the match", "9;PC;A.EXE;1;x;;;\r\n1;PC;A.EXE;1;1;;;\r\n",
       false, true},
      {"register: damaged record of another object, no match", "1;PC;B.EXE;1;x;;;\r\n", false, true},
      {"register: damaged record of the same key", "1;PC;A.EXE;1;abc;;;\r\n", false, true},
      {"register: damaged record after the match is not visited", "1;PC;A.EXE;1;1;;;\r\n9;PC;A.EXE;1;x;;;\r\n", false,
       false},
      {"refresh: damaged record of another object after a matching one",
       "1;PC;A.EXE;1;1;C:\\a.exe;1;01/01/2020 00:00:00\r\n1;PC;B.EXE;1;x;;;\r\n", true, true},
      {"refresh: damaged record of the same object", "1;PC;A.EXE;1;;;;\r\n", true, true},
  };
  const std::string arquivo = dir.File("A.EXE");
  WriteFile(arquivo, "12345");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvrUpdDadosHistorico h;
    h.SetTexto(c.history);
    const auto run = [&] {
      if (c.refresh) {
        h.AtualizarDadosArquivos({arquivo}, log);
      } else {
        h.RegistrarAtualizacao("1", "A.EXE", "2", 1, arquivo, log);
      }
    };
    if (!c.raises) {
      EXPECT_NO_THROW(run());
      continue;
    }
    try {
      run();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_TRUE(std::string(e.what()).ends_with("' não é um valor inteiro válido")) << e.what();
    }
    EXPECT_EQ(h.GetTexto(), c.history);  // nothing changed
  }
  // Without paths no record is visited.
  TvrUpdDadosHistorico h;
  h.SetTexto("1;PC;B.EXE;1;x;;;\r\n");
  EXPECT_NO_THROW(h.AtualizarDadosArquivos({}, log));
}

// A run stopped while it was adding a record to the end of the history can
// leave that record's line cut short; the next load leaves it out, and the
// next save writes the file without it.
TEST_F(HistoricoTest, ATornLastLineIsDroppedOnLoad) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> records;  // as read
    std::string dropped;
    std::string kept;  // the lines the next save writes before the new record
  };
  const std::string a = "1;PC;A.EXE;1;1;C:\\a.exe;5;01/01/2020 00:00:00";
  const std::string b = "1;PC;B.EXE;1;1";
  const Case cases[] = {
      {"cut inside a field", a + "\r\n1;PC;B.E", {a}, "1;PC;B.E", a + "\r\n"},
      {"cut after a separator", a + "\r\n1;PC;B.EXE;2;", {a}, "1;PC;B.EXE;2;", a + "\r\n"},
      {"the only line", "1;PC;A", {}, "1;PC;A", ""},
      {"whole last line without a line break", a + "\r\n" + a, {a, a}, "", a + "\r\n" + a + "\r\n"},
      {"short line followed by a line break stays", a + "\r\n" + b + "\r\n", {a, b + ";;;"}, "",
       a + "\r\n" + b + "\r\n"},
      {"complete file", a + "\r\n", {a}, "", a + "\r\n"},
  };
  const std::string hst = dir.File("log/vrExec.hst");
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  const std::string arquivo = dir.File("C.EXE");
  WriteFile(arquivo, "12345");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(hst, c.file);
    TvrUpdDadosHistorico h;
    ASSERT_TRUE(h.CarregarArquivo(hst));
    EXPECT_EQ(Registros(h), c.records);
    EXPECT_EQ(h.LinhaIncompletaDescartada(), c.dropped);
    h.RegistrarAtualizacao("1", "C.EXE", "3", 2, arquivo, log);
    h.SalvarArquivo(hst);
    EXPECT_EQ(vrtest::ReadFile(hst), c.kept + "1;" + computador + ";C.EXE;3;2;" + arquivo + ";;\r\n");
  }
}

// A save that only adds records at the end of the file it loaded or saved
// appends them (the file stays the same file); any other change, and a file
// changed by someone else meanwhile, writes the whole file. The content is
// always the whole table.
TEST_F(HistoricoTest, RecordsAddedAtTheEndAreAppended) {
  const std::string a = "1;PC;A.EXE;1;1;x;;";
  const std::string b = "1;PC;B.EXE;1;1;x;;";
  struct Case {
    const char* name;
    std::string file;
    std::function<void(TvrUpdDadosHistorico&, const std::string&)> change;  // between the two saves
    std::optional<bool> appended;  // the second save (none: either way, as long as the file reads back whole)
    bool firstAppended;            // the first save after the load
  };
  const Case cases[] = {
      {"records added", a + "\r\n", [](TvrUpdDadosHistorico&, const std::string&) {}, true, true},
      {"a record rewritten",
       a + "\r\n",
       [](TvrUpdDadosHistorico& h, const std::string&) {
         h.IrPara(0);
         h.DefinirValorCampo("nuControle", "7");
         h.Gravar();
       },
       false, true},
      // The last record the file holds is the one the first save appended.
      {"the last saved record rewritten", a + "\r\n" + b + "\r\n",
       [](TvrUpdDadosHistorico& h, const std::string&) {
         h.Ultimo();
         h.DefinirValorCampo("nuControle", "7");
         h.Gravar();
       },
       std::nullopt, true},
      {"a record deleted", a + "\r\n" + b + "\r\n",
       [](TvrUpdDadosHistorico& h, const std::string&) {
         h.IrPara(0);
         h.Excluir();
       },
       false, true},
      {"the file grew meanwhile", a + "\r\n",
       [b](TvrUpdDadosHistorico&, const std::string& hst) { WriteFile(hst, vrtest::ReadFile(hst) + b + "\r\n"); },
       false, true},
      {"the file was replaced meanwhile", a + "\r\n",
       [b](TvrUpdDadosHistorico&, const std::string& hst) {
         ASSERT_EQ(platform::ReplaceFileContents(hst, b + "\r\n", false), 0);
       },
       false, true},
      {"a last line without a line break", a, [](TvrUpdDadosHistorico&, const std::string&) {}, true, false},
      {"line feeds alone", a + "\n", [](TvrUpdDadosHistorico&, const std::string&) {}, true, false},
  };
  const std::string hst = dir.File("log/vrExec.hst");
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  const std::string arquivo = dir.File("C.EXE");
  WriteFile(arquivo, "12345");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(hst, c.file);
    TvrUpdDadosHistorico h;
    ASSERT_TRUE(h.CarregarArquivo(hst));
    const platform::FileIdentity lido = Identity(hst);
    h.RegistrarAtualizacao("1", "C.EXE", "3", 2, arquivo, log);
    h.SalvarArquivo(hst);  // the first save after the load
    EXPECT_EQ(vrtest::ReadFile(hst), h.GetTexto());
    EXPECT_EQ(Identity(hst).inode == lido.inode, c.firstAppended);
    c.change(h, hst);
    const platform::FileIdentity antes = Identity(hst);
    h.RegistrarAtualizacao("1", "D.EXE", "3", 2, arquivo, log);
    h.SalvarArquivo(hst);
    EXPECT_EQ(vrtest::ReadFile(hst), h.GetTexto());
    if (c.appended) {
      EXPECT_EQ(Identity(hst).inode == antes.inode, *c.appended);
    }
    // The file reads back as the table that saved it.
    TvrUpdDadosHistorico releitura;
    ASSERT_TRUE(releitura.CarregarArquivo(hst));
    EXPECT_EQ(Registros(releitura), Registros(h));
  }
  // Saved to another name: written whole there, and the first file is no
  // longer the one appended to.
  TvrUpdDadosHistorico h;
  WriteFile(hst, a + "\r\n");
  ASSERT_TRUE(h.CarregarArquivo(hst));
  h.SalvarArquivo(dir.File("log/copia.hst"));
  h.RegistrarAtualizacao("1", "C.EXE", "3", 2, arquivo, log);
  h.SalvarArquivo(dir.File("log/copia.hst"));
  EXPECT_EQ(vrtest::ReadFile(dir.File("log/copia.hst")), h.GetTexto());
  EXPECT_EQ(vrtest::ReadFile(hst), a + "\r\n");
}

// Records are found through an index kept current as the table changes: the
// answers equal those of a walk from the first record, over histories with
// repeated keys, other letter case, other system codes and damaged codes.
TEST_F(HistoricoTest, LookupsEqualAWalkFromTheFirstRecord) {
  const std::string arquivo = dir.File("A.EXE");
  WriteFile(arquivo, "12345");
  // The walk: the first record of the object (any letter case) whose code
  // reads as the operation's text.
  const auto walk = [](const std::vector<std::string>& linhas, const std::string& objeto, int operacao) {
    for (size_t i = 0; i < linhas.size(); ++i) {
      std::vector<std::string> campos;
      std::string campo;
      for (const char ch : linhas[i] + ";") {
        if (ch == ';') {
          campos.push_back(Aparar(campo));
          campo.clear();
        } else {
          campo += ch;
        }
      }
      if (campos.size() > 4 && Maiusculas(campos[2]) == Maiusculas(objeto) && campos[4] == std::to_string(operacao)) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  std::mt19937 gen(5);
  const char* const objetos[] = {"a.exe", "A.EXE", "b.dll", "ação.exe", "AÇÃO.EXE"};
  const char* const codigos[] = {"1", "2", "5", "01", " 1 "};
  for (int rodada = 0; rodada < 40; ++rodada) {
    SCOPED_TRACE(rodada);
    TvrUpdDadosHistorico h;
    std::string texto;
    for (int i = 0; i < 12; ++i) {
      texto += std::to_string(1 + gen() % 2) + ";PC;" + objetos[gen() % 5] + ";1;" + codigos[gen() % 5] + ";x;;\r\n";
    }
    h.SetTexto(texto);
    for (int passo = 0; passo < 20; ++passo) {
      const std::string objeto = objetos[gen() % 5];
      const int operacao = 1 + static_cast<int>(gen() % 2);
      switch (gen() % 4) {
        case 0:
          h.RegistrarAtualizacao(std::to_string(1 + gen() % 2), objeto, "9", operacao, arquivo, log);
          break;
        case 1:
          if (h.QtdeRegistros() > 0) {
            h.IrPara(static_cast<int>(gen() % static_cast<unsigned>(h.QtdeRegistros())));
            h.Excluir();
          }
          break;
        case 2:
          if (h.QtdeRegistros() > 0) {
            h.IrPara(static_cast<int>(gen() % static_cast<unsigned>(h.QtdeRegistros())));
            h.DefinirValorCampo("nmObjeto", objetos[gen() % 5]);
            h.DefinirValorCampo("cdTipoOperacao", codigos[gen() % 5]);
            h.Gravar();
          }
          break;
        default: {
          const std::string antes = h.GetTexto();
          h.SetTexto(antes);
        }
      }
      const std::string agora = h.GetTexto();
      std::vector<std::string> linhas;
      for (size_t inicio = 0; inicio < agora.size();) {
        const size_t fim = agora.find("\r\n", inicio);
        linhas.push_back(agora.substr(inicio, fim - inicio));
        inicio = fim + 2;
      }
      const int esperado = walk(linhas, objeto, operacao);
      EXPECT_EQ(h.LocalizarObjeto(objeto, operacao), esperado >= 0);
      EXPECT_EQ(h.Posicao(), esperado >= 0 ? esperado : static_cast<int>(linhas.size()));
    }
  }
}

TEST_F(HistoricoTest, AtualizarDadosArquivosRefreshesEveryMatchingRecord) {
  const std::string dll = dir.File("bin/Lib.dll");
  WriteFile(dll, "0123456789");
  std::string tamanho, dataHora;
  ObterInfoArquivo(dll, tamanho, dataHora);

  TvrUpdDadosHistorico h;
  h.SetTexto(
      "1;PC1;LIB.DLL;3;1;C:\\velho\\lib.dll;1;01/01/2020 00:00:00\r\n"
      "7;PC2;LIB.DLL;4;5;C:\\velho\\lib.dll;1;01/01/2020 00:00:00\r\n"
      "1;PC1;LIB.DLL;3;2;C:\\velho\\lib.dll;;\r\n"
      "1;PC1;OUTRA.DLL;3;1;C:\\velho\\outra.dll;1;01/01/2020 00:00:00\r\n");
  h.AtualizarDadosArquivos({dll, dir.File("bin/nenhum.dll")}, log);
  EXPECT_EQ(Registros(h), (std::vector<std::string>{
                              "1;PC1;LIB.DLL;3;1;" + dll + ";10;" + dataHora,
                              "7;PC2;LIB.DLL;4;5;" + dll + ";10;" + dataHora,
                              "1;PC1;LIB.DLL;3;2;C:\\velho\\lib.dll;;",
                              "1;PC1;OUTRA.DLL;3;1;C:\\velho\\outra.dll;1;01/01/2020 00:00:00",
                          }));
  ASSERT_EQ(log.Linhas.size(), 2u);
  EXPECT_TRUE(log.Linhas[1].ends_with(" :  -  - Arquivo: " + dll + " - Tamanho: 10 - Data e hora: " + dataHora))
      << log.Linhas[1];
}

// The three files in the program's log folder: written by a second-generation
// loader and read back by a program whose loader is of the third, each table
// takes the layout of the file it loads.
class LogFolderTablesTest : public vrtest::ProgramFolderTest {
 protected:
  void TearDown() override {
    DefinirArquivoVersao("");
    ProgramFolderTest::TearDown();
  }

  TvrUpdLog log;
};

TEST_F(LogFolderTablesTest, EachTableInItsFile) {
  TvrUpdConfig config;
  ASSERT_EQ(config.ArquivoRequisitos(), Folder() + "log\\vrExec.req");
  DefinirArquivoVersao(PeFixture("versao-3.3.0.0.exe"));
  {
    TvrUpdDadosRequisitos requisitos;
    requisitos.Adicionar();
    requisitos.DefinirValorCampo("nmObjeto", "CLIENTE.EXE");
    requisitos.DefinirValorCampo("flDisponivel2", "S");
    requisitos.Gravar();
    requisitos.SalvarArquivo(config.ArquivoRequisitos());
    TvrUpdDadosAlteracoes alteracoes;
    alteracoes.Adicionar();
    alteracoes.DefinirValorCampo("nmLocalOrigem2", "FTP:h2\\CLIENTE.EXE");
    alteracoes.DefinirValorCampo("cdTipoOperacao", "1");
    alteracoes.Gravar();
    alteracoes.SalvarArquivo(config.ArquivoAlteracoes());
    TvrUpdDadosHistorico historico;
    historico.RegistrarAtualizacao("1", "cliente.exe", "3", 2, "", log);
    historico.SalvarArquivo(config.ArquivoHistorico());
  }
  EXPECT_EQ(vrtest::ReadFile(dir.File("log/vrExec.req")), ";;CLIENTE.EXE;;;;;;;;;;;S\r\n");
  EXPECT_EQ(vrtest::ReadFile(dir.File("log/vrVerify.lcm")), ";;;;;FTP:h2\\CLIENTE.EXE;;;;1;;\r\n");
  EXPECT_EQ(vrtest::ReadFile(dir.File("log/vrExec.hst")), "1;" + Maiusculas(NomeCompletoComputador()) + ";CLIENTE.EXE;3;2;;;\r\n");

  DefinirArquivoVersao(PeFixture("versao-4.0.3.0.exe"));
  TvrUpdDadosRequisitos requisitos;
  TvrUpdDadosAlteracoes alteracoes;
  TvrUpdDadosHistorico historico;
  ASSERT_EQ(requisitos.Campos().size(), 16u);
  ASSERT_TRUE(requisitos.CarregarArquivo(config.ArquivoRequisitos()));
  ASSERT_TRUE(alteracoes.CarregarArquivo(config.ArquivoAlteracoes()));
  ASSERT_TRUE(historico.CarregarArquivo(config.ArquivoHistorico()));
  EXPECT_EQ(requisitos.Campos().size(), 14u);
  EXPECT_EQ(requisitos.ValorCampo("flDisponivel2"), "S");
  EXPECT_EQ(alteracoes.Campos().size(), 12u);
  EXPECT_EQ(alteracoes.ValorCampo("nmLocalOrigem2"), "FTP:h2\\CLIENTE.EXE");
  EXPECT_TRUE(historico.Localizar("nmObjeto", "cdTipoOperacao", "Cliente.exe", "2"));
  EXPECT_EQ(historico.ValorCampo("nuControle"), "3");
}


// The log folder is shared by every user of the workstation. The lists one
// program hands to the other are saved for the running user alone and taken
// only from a file of that user that no one else may write; the history is
// the workstation's, read and written without following a link.
TEST_F(LogFolderTablesTest, ListsOfAnotherHandAreRefusedAndLinksNeverFollowed) {
  struct Case {
    const char* what;
    const char* file;  // in the log folder
    bool otherOwner;
    mode_t mode;
    bool link;
    bool privateList;
  };
  const Case cases[] = {
      {"list of another user", "vrVerify.lcm", true, 0644, false, true},
      {"list others may write", "vrVerify.lcm", false, 0666, false, true},
      {"list the group may write", "vrExec.req", false, 0664, false, true},
      {"list behind a link", "vrExec.req", false, 0600, true, true},
      {"history behind a link", "vrExec.hst", false, 0600, true, false},
  };
  TvrUpdConfig config;
  const std::string outside = dir.File("outside.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherOwner && ::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const std::string host = dir.File(std::string("log/") + c.file);
    const std::string arquivo = Folder() + "log\\" + c.file;
    const std::string planted = "1;1;evil.exe;C:\\zeb\\;C:\\other\\evil.exe;;;S;N;N;1;2;;\r\n";
    std::remove(host.c_str());
    WriteFile(outside, planted);
    ::chmod(outside.c_str(), 0600);
    if (c.link) {
      ASSERT_EQ(::symlink(outside.c_str(), host.c_str()), 0);
    } else {
      WriteFile(host, planted);
      ASSERT_EQ(::chmod(host.c_str(), c.mode), 0);
      if (c.otherOwner) {
        ASSERT_EQ(::chown(host.c_str(), ::geteuid() + 4321, static_cast<gid_t>(-1)), 0);
      }
    }

    std::unique_ptr<TvrUpdDBFlatFile> tabela;
    if (std::string(c.file) == "vrVerify.lcm") tabela = std::make_unique<TvrUpdDadosAlteracoes>();
    if (std::string(c.file) == "vrExec.req") tabela = std::make_unique<TvrUpdDadosRequisitos>();
    if (std::string(c.file) == "vrExec.hst") tabela = std::make_unique<TvrUpdDadosHistorico>();
    if (c.privateList) {
      try {
        tabela->CarregarArquivo(arquivo);
        ADD_FAILURE() << "the list was taken";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("O arquivo \"" + arquivo + "\" não foi lido: ", 0), 0u) << e.what();
      }
    } else {
      EXPECT_FALSE(tabela->CarregarArquivo(arquivo)) << "a link reads as no file";
    }
    EXPECT_EQ(tabela->QtdeRegistros(), 0);

    // Saving puts a file of the running user in its place; a list is for
    // that user alone, the history keeps the bits of a file of its own.
    tabela->Adicionar();
    tabela->Gravar();
    tabela->SalvarArquivo(arquivo);
    EXPECT_EQ(tabela->LinkSubstituido(), c.link);
    struct stat st {};
    ASSERT_EQ(::lstat(host.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    if (c.privateList) {
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(vrtest::ReadFile(outside), planted);
    ASSERT_EQ(::lstat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // What the running user wrote is read back.
    EXPECT_TRUE(tabela->CarregarArquivo(arquivo));
    EXPECT_EQ(tabela->QtdeRegistros(), 1);
  }
}

}  // namespace

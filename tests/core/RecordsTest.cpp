#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramFolder.h"
#include "core/text/TextLines.h"
#include "core/text/aCRC32.h"
#include "core/system/uvrFuncoesAPI.h"
#include "core/config/uvrUpdConfig.h"
#include "core/tables/uvrUpdDadosAlteracoes.h"
#include "core/tables/uvrUpdDadosHistorico.h"
#include "core/tables/uvrUpdDadosRequisitos.h"
#include "core/system/Exception.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdUtil.h"
#include "core/tables/uvrUpdVersao.h"
#include "platform/file_system_calls.h"
#include "platform/host_file_identity.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"
#include "support/HandedOverLists.h"
#include "support/ProcessMemory.h"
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
  vrtest::WriteHandedOverList(dir.File("vrVerify.lcm"), Linha(12));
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

// The history is only ever written whole, through a rename: whatever its
// last line holds, with its line break or without (a history written by
// hand, by an editor or a script that ends no line), it is a record, and the
// next save writes it back with its line break.
TEST_F(HistoricoTest, TheLastLineOfAHistoryIsARecordWithOrWithoutItsLineBreak) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> records;  // as read
    std::string kept;  // the lines the next save writes before the new record
  };
  const std::string a = "1;PC;A.EXE;1;1;C:\\a.exe;5;01/01/2020 00:00:00";
  const std::string b = "1;PC;B.EXE;1;1";
  const std::string c = "1;PC;C.EXE;1;1;C:\\c.exe;5";  // 7 of the 8 fields
  const Case cases[] = {
      {"a short last line without a line break", a + "\r\n" + b, {a, b + ";;;"}, a + "\r\n" + b + "\r\n"},
      {"seven fields without a line break", a + "\r\n" + c, {a, c + ";"}, a + "\r\n" + c + "\r\n"},
      {"the only line, without a line break", b, {b + ";;;"}, b + "\r\n"},
      {"a whole last line without a line break", a + "\r\n" + a, {a, a}, a + "\r\n" + a + "\r\n"},
      {"a lone LF and a lone CR", a + "\n" + b + "\r", {a, b + ";;;"}, a + "\r\n" + b + "\r\n"},
      {"short line followed by a line break", a + "\r\n" + b + "\r\n", {a, b + ";;;"},
       a + "\r\n" + b + "\r\n"},
      {"complete file", a + "\r\n", {a}, a + "\r\n"},
  };
  const std::string hst = dir.File("log/vrExec.hst");
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  const std::string arquivo = dir.File("D.EXE");
  WriteFile(arquivo, "12345");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WriteFile(hst, k.file);
    TvrUpdDadosHistorico h;
    ASSERT_TRUE(h.CarregarArquivo(hst));
    EXPECT_EQ(Registros(h), k.records);
    EXPECT_EQ(h.DiscardedIncompleteLine(), "");
    h.RegistrarAtualizacao("1", "D.EXE", "3", 2, arquivo, log);
    h.SalvarArquivo(hst);
    EXPECT_EQ(vrtest::ReadFile(hst), k.kept + "1;" + computador + ";D.EXE;3;2;" + arquivo + ";;\r\n");
  }
}

// A save after a record (without Consolidar) puts what registrations added
// into the file of new records beside the history, leaving the history as it
// was; any other change, a history changed by someone else meanwhile, and a
// save with Consolidar write the history whole and remove that file. What a
// new table reads from the two files is always the table that was saved.
TEST_F(HistoricoTest, RegistrationsGoBesideTheHistoryUntilItIsWrittenWhole) {
  const std::string a = "1;PC;A.EXE;1;1;x;;";
  const std::string b = "1;PC;B.EXE;1;1;x;;";
  const std::string hst = dir.File("log/vrExec.hst");
  const std::string novos = TvrUpdDadosHistorico::NewRecordsFile(hst);
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  const std::string arquivo = dir.File("C.EXE");
  WriteFile(arquivo, "12345");
  using Change = std::function<void(TvrUpdDadosHistorico&)>;
  const auto registrar = [&](const char* objeto, const char* controle) {
    return [&, objeto, controle](TvrUpdDadosHistorico& h) { h.RegistrarAtualizacao("1", objeto, controle, 1, arquivo, log); };
  };
  struct Case {
    const char* name;
    std::string file;
    Change change;                              // after the load
    std::function<void()> meanwhile = nullptr;  // someone else, before the save
    bool consolidar = false;
    bool historyKept;  // the history's bytes and file stay, the records are beside it
  };
  const Case cases[] = {
      {"a new object", a + "\r\n", registrar("C.EXE", "1"), nullptr, false, true},
      {"an object replaced", a + "\r\n" + b + "\r\n", registrar("A.EXE", "2"), nullptr, false, true},
      {"the same object twice", a + "\r\n" + b + "\r\n",
       [&](TvrUpdDadosHistorico& h) {
         registrar("A.EXE", "2")(h);
         registrar("A.EXE", "3")(h);
       },
       nullptr, false, true},
      {"no history yet", "", registrar("C.EXE", "1"), nullptr, false, true},
      {"a record rewritten in place", a + "\r\n",
       [](TvrUpdDadosHistorico& h) {
         h.IrPara(0);
         h.DefinirValorCampo("nuControle", "7");
         h.Gravar();
       },
       nullptr, false, false},
      // The last record the history holds, changed in place.
      {"the last saved record rewritten", a + "\r\n" + b + "\r\n",
       [](TvrUpdDadosHistorico& h) {
         h.Ultimo();
         h.DefinirValorCampo("nuControle", "7");
         h.Gravar();
       },
       nullptr, false, false},
      {"a record deleted", a + "\r\n" + b + "\r\n",
       [](TvrUpdDadosHistorico& h) {
         h.IrPara(0);
         h.Excluir();
       },
       nullptr, false, false},
      {"the history grew meanwhile", a + "\r\n", registrar("C.EXE", "1"),
       [&] { WriteFile(hst, vrtest::ReadFile(hst) + b + "\r\n"); }, false, false},
      {"the history was replaced meanwhile", a + "\r\n", registrar("C.EXE", "1"),
       [&] { ASSERT_EQ(platform::ReplaceFileContents(hst, b + "\r\n", {}), 0); }, false, false},
      {"the end of a pass", a + "\r\n", registrar("A.EXE", "2"), nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(hst.c_str());
    std::remove(novos.c_str());
    if (!c.file.empty()) WriteFile(hst, c.file);
    TvrUpdDadosHistorico h;
    h.CarregarArquivo(hst);
    c.change(h);
    if (c.meanwhile) c.meanwhile();
    const std::string antes = c.file.empty() ? "" : vrtest::ReadFile(hst);
    h.SalvarArquivo(hst, false, c.consolidar);
    EXPECT_EQ(std::filesystem::exists(novos), c.historyKept);
    if (c.historyKept && c.file.empty()) {
      EXPECT_FALSE(std::filesystem::exists(hst));
    } else if (c.historyKept) {
      EXPECT_EQ(vrtest::ReadFile(hst), antes);
    } else {
      EXPECT_EQ(vrtest::ReadFile(hst), h.GetTexto());
    }
    TvrUpdDadosHistorico lido;
    EXPECT_TRUE(lido.CarregarArquivo(hst));
    EXPECT_EQ(lido.GetTexto(), h.GetTexto());
    // A second registration goes beside the history whatever the first
    // save did, then the end of the pass.
    const auto conteudo = [&] { return std::filesystem::exists(hst) ? vrtest::ReadFile(hst) : std::string(); };
    const std::string escrito = conteudo();
    h.RegistrarAtualizacao("1", "D.EXE", "1", 1, arquivo, log);
    h.SalvarArquivo(hst, false, false);
    EXPECT_TRUE(std::filesystem::exists(novos));
    EXPECT_EQ(conteudo(), escrito);
    TvrUpdDadosHistorico segundo;
    segundo.CarregarArquivo(hst);
    EXPECT_EQ(segundo.GetTexto(), h.GetTexto());
    h.SalvarArquivo(hst, false, true);
    EXPECT_FALSE(std::filesystem::exists(novos));
    EXPECT_EQ(vrtest::ReadFile(hst), h.GetTexto());
  }
}

// The file of new records is read only after the version of the history it
// names: a run stopped after writing the history whole but before removing
// that file leaves records already in the history, which are not applied
// again. Its last line cut short is left out; a history whose keys repeat
// (written by hand) keeps its first record counting, and a registration
// replaces that first one.
TEST_F(HistoricoTest, TheRecordsBesideFollowOneVersionOfTheHistory) {
  const std::string hst = dir.File("log/vrExec.hst");
  const std::string novos = TvrUpdDadosHistorico::NewRecordsFile(hst);
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  const std::string a1 = "1;PC;A.EXE;1;1;x;;";
  const std::string a2 = "1;PC;A.EXE;2;1;x;;";
  const std::string a3 = "1;PC;A.EXE;3;1;y;;";
  const std::string c = "1;PC;C.EXE;1;1;z;;";
  const auto cabecalho = [](const std::string& historia) {
    return std::to_string(historia.size()) + ";" + std::to_string(CRC32Buffer(historia.data(), historia.size())) +
           "\r\n";
  };
  struct Case {
    const char* name;
    std::string history;  // "" for none
    std::string beside;   // "" for none
    std::vector<std::string> read;
    std::string dropped;
  };
  const std::string h = a1 + "\r\n";
  const std::string dup = a1 + "\r\n" + a2 + "\r\n";
  const Case cases[] = {
      {"records beside the version they follow", h, cabecalho(h) + c + "\r\n" + a3 + "\r\n", {c, a3}, ""},
      {"written by another version", h, cabecalho(h + "x") + c + "\r\n", {a1}, ""},
      {"a header of another size", h, "1;0\r\n" + c + "\r\n", {a1}, ""},
      {"no header at all", h, c + "\r\n", {a1}, ""},
      {"the last line cut short", h, cabecalho(h) + c + "\r\n1;PC;A.EXE;3;1;y", {a1, c}, "1;PC;A.EXE;3;1;y"},
      // Cut before its line break, whatever it holds.
      {"the last line cut short with 7 of its 8 fields", h, cabecalho(h) + c + "\r\n1;PC;A.EXE;3;1;y;", {a1, c},
       "1;PC;A.EXE;3;1;y;"},
      {"the last line cut short with all its fields", h, cabecalho(h) + c + "\r\n" + a3, {a1, c}, a3},
      {"the last line cut short after its CR", h, cabecalho(h) + c + "\r\n" + a3 + "\r", {c, a3}, ""},
      // The history written whole since, of the same size (a control
      // number 1 became 2): the records beside are of the version before.
      {"a header of the same size and another CRC", h, cabecalho(a2 + "\r\n") + c + "\r\n", {a1}, ""},
      {"no history yet", "", cabecalho("") + c + "\r\n", {c}, ""},
      {"keys repeated by hand: the first counts and goes", dup, cabecalho(dup) + a3 + "\r\n", {a2, a3}, ""},
      {"keys repeated by hand, nothing beside", dup, "", {a1, a2}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::remove(hst.c_str());
    std::remove(novos.c_str());
    if (!k.history.empty()) WriteFile(hst, k.history);
    if (!k.beside.empty()) WriteFile(novos, k.beside);
    TvrUpdDadosHistorico lido;
    lido.CarregarArquivo(hst);
    std::vector<std::string> registros;
    for (lido.Primeiro(); !lido.Eof(); lido.Proximo()) {
      std::string linha;
      for (size_t i = 0; i < lido.Valores().size(); ++i) linha += (i ? ";" : "") + lido.Valores()[i];
      registros.push_back(linha);
    }
    EXPECT_EQ(registros, k.read);
    EXPECT_EQ(lido.DiscardedIncompleteLine(), k.dropped);
  }
}

// After a last line cut short, nothing is appended to the file of new
// records: the next record would be glued onto the piece, and the two read
// back as one record of the first one's object. The history is written whole
// instead, and the next load reads exactly the table that was saved.
TEST_F(HistoricoTest, NothingIsAppendedAfterALastLineCutShort) {
  const std::string hst = dir.File("log/vrExec.hst");
  const std::string novos = TvrUpdDadosHistorico::NewRecordsFile(hst);
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  const std::string a = "1;PC;A.EXE;1;2;x;;";
  const std::string historia = a + "\r\n";
  const std::string cabecalho =
      std::to_string(historia.size()) + ";" + std::to_string(CRC32Buffer(historia.data(), historia.size())) + "\r\n";
  WriteFile(hst, historia);
  WriteFile(novos, cabecalho + "1;PC;B.EXE;1;2;x;;\r\n1;PC;C.EXE;1;2");
  TvrUpdDadosHistorico h;
  ASSERT_TRUE(h.CarregarArquivo(hst));
  ASSERT_EQ(h.DiscardedIncompleteLine(), "1;PC;C.EXE;1;2");
  h.RegistrarAtualizacao("1", "D.EXE", "1", 2, dir.File("D.EXE"), log);
  h.SalvarArquivo(hst, false, false);
  EXPECT_EQ(vrtest::ReadFile(hst), h.GetTexto());
  EXPECT_FALSE(std::filesystem::exists(novos));
  TvrUpdDadosHistorico lido;
  ASSERT_TRUE(lido.CarregarArquivo(hst));
  EXPECT_EQ(lido.GetTexto(), h.GetTexto());
  EXPECT_EQ(Registros(lido), (std::vector<std::string>{a, "1;PC;B.EXE;1;2;x;;",
                                                       "1;" + computador + ";D.EXE;1;2;" + dir.File("D.EXE") + ";;"}));
}

// An append that fails half-way (here the file size limit, as a full disk)
// leaves the file of new records as it was before it, not with half a record
// at its end; the save then tries the whole history, and what is on the disk
// still reads as the table before the save.
TEST_F(HistoricoTest, AFailedAppendIsCutBackToTheSizeBeforeIt) {
  const std::string hst = dir.File("log/vrExec.hst");
  const std::string novos = TvrUpdDadosHistorico::NewRecordsFile(hst);
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  WriteFile(hst, "1;PC;A.EXE;1;2;x;;\r\n");
  TvrUpdDadosHistorico h;
  h.CarregarArquivo(hst);
  for (int i = 0; i < 20; ++i) {
    h.RegistrarAtualizacao("1", "OBJ" + std::to_string(i) + ".EXE", "1", 2, "C:\\zeb\\obj.exe", log);
    h.SalvarArquivo(hst, false, false);
  }
  const std::string antes = vrtest::ReadFile(novos);
  const std::string historiaAntes = vrtest::ReadFile(hst);
  const std::string tabelaAntes = h.GetTexto();
  // The next record is longer than what the limit leaves: part of it is
  // written, then the write fails.
  h.RegistrarAtualizacao("1", "OBJ-LONGO.EXE", "1", 2, "C:\\zeb\\" + std::string(200, 'p') + ".exe", log);
  rlimit salvo{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &salvo), 0);
  rlimit limite = salvo;
  limite.rlim_cur = antes.size() + 50;
  const auto sinal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
  bool falhou = false;
  try {
    h.SalvarArquivo(hst, false, false);
  } catch (const Exception&) {
    falhou = true;  // the whole history does not fit under the limit either
  }
  ::setrlimit(RLIMIT_FSIZE, &salvo);
  std::signal(SIGXFSZ, sinal);
  EXPECT_TRUE(falhou);
  EXPECT_EQ(vrtest::ReadFile(novos), antes);
  EXPECT_EQ(vrtest::ReadFile(hst), historiaAntes);
  TvrUpdDadosHistorico lido;
  lido.CarregarArquivo(hst);
  EXPECT_EQ(lido.GetTexto(), tabelaAntes);
  EXPECT_EQ(lido.DiscardedIncompleteLine(), "");
}

// The file of new records is bounded (1,024 records, or as many as the
// history holds when it holds more): the registration that would pass the
// bound writes the history whole instead, and the file starts again.
TEST_F(HistoricoTest, TheFileOfNewRecordsIsBounded) {
  const std::string hst = dir.File("log/vrExec.hst");
  const std::string novos = TvrUpdDadosHistorico::NewRecordsFile(hst);
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  WriteFile(hst, "1;PC;A.EXE;1;2;x;;\r\n");
  TvrUpdDadosHistorico h;
  h.CarregarArquivo(hst);
  std::string historia = vrtest::ReadFile(hst);
  std::vector<int> inteiras;  // the registrations after which the history was written whole
  for (int i = 1; i <= 1100; ++i) {
    // Three objects in turn: the history keeps 4 records.
    h.RegistrarAtualizacao("1", "OBJ" + std::to_string(i % 3) + ".EXE", std::to_string(i), 2, "C:\\x", log);
    h.SalvarArquivo(hst, false, false);
    const std::string agora = vrtest::ReadFile(hst);
    if (agora != historia) inteiras.push_back(i);
    historia = agora;
  }
  EXPECT_EQ(inteiras, (std::vector<int>{1025}));
  // The file holds the header and the 75 records registered since.
  EXPECT_EQ(SplitLines(vrtest::ReadFile(novos)).size(), 1u + 75u);
  TvrUpdDadosHistorico lido;
  lido.CarregarArquivo(hst);
  EXPECT_EQ(lido.GetTexto(), h.GetTexto());
}

// A file of new records counts only when it belongs to the history's owner
// or to the running user: another user who may write the log folder, but not
// replace the history (a sticky folder), cannot make both programs read a
// version that was never installed. A file left out goes at the next whole
// write, and the history then holds none of its records.
TEST_F(HistoricoTest, TheRecordsBesideCountOnlyFromTheHistorysOwnerOrTheRunningUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string hst = dir.File("log/vrExec.hst");
  const std::string novos = TvrUpdDadosHistorico::NewRecordsFile(hst);
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  const uid_t eu = ::geteuid();
  const uid_t dono = eu + 4321;
  const uid_t outro = eu + 4322;
  const std::string a1 = "1;PC;A.EXE;1;1;x;;";
  const std::string a9 = "1;PC;A.EXE;9;1;x;;";  // a version never installed
  const struct {
    const char* what;
    std::optional<uid_t> history;  // its owner; none: no history
    uid_t beside;
    bool counts;
  } rows[] = {
      {"the running user's, the history another's", dono, eu, true},
      {"the history owner's, another user running", dono, dono, true},
      {"a third user's", dono, outro, false},
      {"the running user's, no history", std::nullopt, eu, true},
      {"another user's, no history", std::nullopt, outro, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::remove(hst.c_str());
    std::remove(novos.c_str());
    std::string historia;
    if (row.history) {
      historia = a1 + "\r\n";
      WriteFile(hst, historia);
      ASSERT_EQ(::chown(hst.c_str(), *row.history, static_cast<gid_t>(-1)), 0);
    }
    WriteFile(novos, std::to_string(historia.size()) + ";" +
                         std::to_string(CRC32Buffer(historia.data(), historia.size())) + "\r\n" + a9 + "\r\n");
    ASSERT_EQ(::chown(novos.c_str(), row.beside, static_cast<gid_t>(-1)), 0);
    const std::vector<std::string> semNovos =
        row.history ? std::vector<std::string>{a1} : std::vector<std::string>{};
    TvrUpdDadosHistorico lido;
    lido.CarregarArquivo(hst);
    EXPECT_EQ(Registros(lido), row.counts ? std::vector<std::string>{a9} : semNovos);
    if (!row.counts) {
      // The end of a pass that registered a record: the file left out goes,
      // its record with it.
      lido.RegistrarAtualizacao("1", "B.EXE", "1", 2, "C:\\b", log);
      lido.SalvarArquivo(hst, false, true);
      EXPECT_FALSE(std::filesystem::exists(novos));
      EXPECT_EQ(vrtest::ReadFile(hst), historia + "1;" + computador + ";B.EXE;1;2;C:\\b;;\r\n");
    }
  }
}

// A history, or a file of its new records, larger than any real one (a
// sparse file planted in the shared log folder costs its planter no disk) is
// refused unread with a clear message, and both files stay as they are: the
// table that could not read them is never saved over them, whatever the run
// does next.
TEST_F(HistoricoTest, AHistoryOrItsNewRecordsPastTheLimitAreRefusedAndLeftAsTheyAre) {
  const std::string hst = dir.File("log/vrExec.hst");
  const std::string novos = TvrUpdDadosHistorico::NewRecordsFile(hst);
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  const std::string h = "1;PC;A.EXE;1;1;x;;\r\n";
  const std::string cabecalho = std::to_string(h.size()) + ";" + std::to_string(CRC32Buffer(h.data(), h.size()));
  const std::uint64_t past = kMaxArquivoTabela + 1;
  const struct {
    const char* name;
    std::string refused;  // the file past the limit
  } cases[] = {{"the history", hst}, {"its new records, following it", novos}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(hst.c_str());
    std::remove(novos.c_str());
    WriteFile(hst, h);
    if (c.refused == novos) WriteFile(novos, cabecalho + "\r\n1;PC;B.EXE;1;1;y;;\r\n");
    std::filesystem::resize_file(c.refused, past);
    const auto identity = [](const std::string& path) {
      platform::FileIdentity id;
      return platform::IdentifyFile(path, id) == 0 ? id : platform::FileIdentity();
    };
    const platform::FileIdentity history = identity(hst), beside = identity(novos);

    TvrUpdDadosHistorico t;
    try {
      t.CarregarArquivo(hst);
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "O arquivo \"" + c.refused +
                                           "\" não foi lido: tem 67108865 bytes, mais que o limite de 67108864 bytes.");
    }
    // The run goes on as if it could: a registration, its save beside the
    // history, the history written whole.
    t.RegistrarAtualizacao("1", "c.exe", "1", 2, "", log);
    EXPECT_THROW(t.SalvarArquivo(hst, false, false), Exception);
    EXPECT_THROW(t.SalvarArquivo(hst), Exception);
    EXPECT_EQ(identity(hst), history);
    EXPECT_EQ(identity(novos), beside);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("log")), std::filesystem::directory_iterator()),
              c.refused == novos ? 2 : 1);
  }
}

// fstat answering another owner for the files whose names end with
// `ending`: a file of another user, planted by a test that runs as any user.
class OtherOwner {
 public:
  OtherOwner(std::string ending, uid_t owner) : ending_(std::move(ending)), owner_(owner) {
    active_ = this;
    platform::FileSystemCalls& calls = override_.Calls();
    host_ = calls;
    calls.fstat = &Fstat;
  }
  ~OtherOwner() { active_ = nullptr; }
  OtherOwner(const OtherOwner&) = delete;
  OtherOwner& operator=(const OtherOwner&) = delete;

 private:
  static int Fstat(int fd, struct stat* status) {
    const int answer = active_->host_.fstat(fd, status);
    char name[4096];
    const ssize_t size = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name);
    if (answer == 0 && size > 0 && std::string_view(name, static_cast<size_t>(size)).ends_with(active_->ending_)) {
      status->st_uid = active_->owner_;
    }
    return answer;
  }

  static inline OtherOwner* active_ = nullptr;
  platform::SystemCallOverride override_;
  platform::FileSystemCalls host_{};
  std::string ending_;
  uid_t owner_;
};

// A file of new records of a third user (neither the history's owner nor
// the running user) is left out whatever its size: one past the bound is
// not read either, and is no error of the history. The running user's past
// the bound is refused.
TEST_F(HistoricoTest, AnotherUsersNewRecordsPastTheBoundAreLeftOutUnread) {
  const std::string hst = dir.File("log/vrExec.hst");
  const std::string novos = TvrUpdDadosHistorico::NewRecordsFile(hst);
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  const std::string a1 = "1;PC;A.EXE;1;1;x;;";
  const std::string historia = a1 + "\r\n";
  const std::string cabecalho =
      std::to_string(historia.size()) + ";" + std::to_string(CRC32Buffer(historia.data(), historia.size())) + "\r\n";
  const struct {
    const char* what;
    bool anotherUser;
    bool pastTheBound;
  } rows[] = {
      {"another user's", true, false},
      {"another user's, past the bound", true, true},
      {"the running user's, past the bound", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    WriteFile(hst, historia);
    WriteFile(novos, cabecalho + "1;PC;A.EXE;9;1;x;;\r\n");  // a version never installed
    if (row.pastTheBound) std::filesystem::resize_file(novos, kMaxArquivoTabela + 1);
    std::optional<OtherOwner> outro;
    if (row.anotherUser) outro.emplace("/vrExec.hst.novos", ::geteuid() + 4322);
    TvrUpdDadosHistorico lido;
    if (row.anotherUser) {
      EXPECT_NO_THROW(lido.CarregarArquivo(hst));
      EXPECT_EQ(Registros(lido), std::vector<std::string>{a1});
    } else {
      EXPECT_THROW(lido.CarregarArquivo(hst), Exception);
    }
  }
}

// The first line of the file of new records is read alone first: a file
// that names another version of the history costs no read of its records,
// however large (a planted sparse file costs its planter no disk). Told by
// the memory the reading takes.
TEST_F(HistoricoTest, NewRecordsOfAnotherVersionCostNoReadOfTheirRecords) {
  const std::string hst = dir.File("log/vrExec.hst");
  const std::string novos = TvrUpdDadosHistorico::NewRecordsFile(hst);
  ASSERT_EQ(platform::CreateFolders(dir.File("log")), 0);
  WriteFile(hst, "1;PC;A.EXE;1;1;x;;\r\n");
  WriteFile(novos, "1;0\r\n1;PC;B.EXE;1;1;y;;\r\n");
  std::filesystem::resize_file(novos, std::uint64_t{256} << 20);
  {
    // The peak resident memory starts again from what is resident now.
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    reset.close();
    ASSERT_FALSE(reset.fail());
  }
  const long before = vrtest::StatusKilobytes("VmRSS");
  TvrUpdDadosHistorico t;
  EXPECT_TRUE(t.CarregarArquivo(hst));
  const long peak = vrtest::StatusKilobytes("VmHWM");
  EXPECT_EQ(Registros(t), std::vector<std::string>{"1;PC;A.EXE;1;1;x;;"});
  EXPECT_LT(peak - before, 32 * 1024) << "kB";
}

// Deleting more than half the records of a large history renumbers the
// slots of its lines: the index of the keys, which names records by slot,
// is built again, and every look-up and registration afterwards finds the
// record it must.
TEST_F(HistoricoTest, TheIndexIsBuiltAgainAfterTheSlotsAreRenumbered) {
  const auto objeto = [](int i) { return "OBJ" + std::to_string(i) + ".EXE"; };
  std::string texto;
  for (int i = 0; i < 200; ++i) texto += "1;PC;" + objeto(i) + ";1;2;x;;\r\n";
  TvrUpdDadosHistorico h;
  h.SetTexto(texto);
  ASSERT_FALSE(h.FindObjectRecord("nada", 2));  // the index is built
  // Every record but those of every fifth object goes, from the last on.
  for (int posicao = h.QtdeRegistros() - 1; posicao >= 0; --posicao) {
    if (posicao % 5 == 0) continue;
    ASSERT_TRUE(h.IrPara(posicao));
    h.Excluir();
  }
  ASSERT_EQ(h.QtdeRegistros(), 40);
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(objeto(i));
    ASSERT_EQ(h.FindObjectRecord(objeto(i), 2), i % 5 == 0);
    if (i % 5 == 0) {
      EXPECT_EQ(h.ValorCampo("nmObjeto"), objeto(i));
    }
  }
  // A registration replaces the record of its key, wherever it stands.
  for (int i = 0; i < 200; i += 10) h.RegistrarAtualizacao("1", objeto(i), "2", 2, "C:\\x", log);
  ASSERT_EQ(h.QtdeRegistros(), 40);
  for (int i = 0; i < 200; i += 5) {
    SCOPED_TRACE(objeto(i));
    ASSERT_TRUE(h.FindObjectRecord(objeto(i), 2));
    EXPECT_EQ(h.ValorCampo("nuControle"), i % 10 == 0 ? "2" : "1");
  }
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
          campos.push_back(Trim(campo));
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
      EXPECT_EQ(h.FindObjectRecord(objeto, operacao), esperado >= 0);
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

// What a case of ListsOfAnotherHandAreRefusedAndLinksNeverFollowed plants
// under a file's name in the log folder.
struct PlantedCase {
  const char* what;
  const char* file;   // in the log folder
  bool otherOwner;    // the planted file is given to another user
  mode_t mode;
  enum { Plain, Link, Pipe, Laundered, PastTheLimit } kind;
  const char* reason;  // why a list is refused; nullptr: read as no file
};

class LogFolderTablesTest : public vrtest::ProgramFolderTest, public ::testing::WithParamInterface<PlantedCase> {
 protected:
  void TearDown() override {
    DefinirArquivoVersao("");
    ProgramFolderTest::TearDown();
  }

  TvrUpdLog log;
};

// The three files in the program's log folder: written by a second-generation
// loader and read back by a program whose loader is of the third, each table
// takes the layout of the file it loads.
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
// only from a file of that user that no one else may write, holding what a
// program of that user saved there; the history is the workstation's, read
// and written without following a link. Each case plants what stands under
// the file's name; a case that needs another user runs only as root.

TEST_P(LogFolderTablesTest, ListsOfAnotherHandAreRefusedAndLinksNeverFollowed) {
  const PlantedCase& c = GetParam();
  if (c.otherOwner && ::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TvrUpdConfig config;
  const std::string host = dir.File(std::string("log/") + c.file);
  const std::string arquivo = Folder() + "log\\" + c.file;
  const std::string outside = dir.File("outside.txt");
  // A line that is at once a history record and an alteration that runs a
  // program of the planter's.
  const std::string planted = "1;1;evil.exe;C:\\zeb\\;C:\\other\\evil.exe;;;S;N;N;1;2;;\r\n";
  config.DiretorioLog();
  WriteFile(outside, planted);
  ::chmod(outside.c_str(), 0600);

  std::unique_ptr<TvrUpdDBFlatFile> tabela;
  if (std::string(c.file) == "vrVerify.lcm") tabela = std::make_unique<TvrUpdDadosAlteracoes>();
  if (std::string(c.file) == "vrExec.req") tabela = std::make_unique<TvrUpdDadosRequisitos>();
  if (std::string(c.file) == "vrExec.hst") tabela = std::make_unique<TvrUpdDadosHistorico>();
  // The list as the loader saved it for this run.
  tabela->Adicionar();
  tabela->Gravar();
  tabela->SalvarArquivo(arquivo);
  tabela->Limpar();
  std::remove(host.c_str());
  switch (c.kind) {
    case PlantedCase::Link:
      ASSERT_EQ(::symlink(outside.c_str(), host.c_str()), 0);
      break;
    case PlantedCase::Pipe:
      ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0);
      break;
    case PlantedCase::Laundered: {
      // The history a program of this very user wrote, renamed over the
      // list: the user's own file, that no one else may write.
      TvrUpdDadosHistorico historico;
      historico.SetTexto(planted);
      historico.SalvarArquivo(config.ArquivoHistorico());
      ASSERT_EQ(std::rename(dir.File("log/vrExec.hst").c_str(), host.c_str()), 0);
      break;
    }
    case PlantedCase::PastTheLimit:
      // A sparse file: it costs its planter no disk.
      WriteFile(host, planted);
      std::filesystem::resize_file(host, kMaxArquivoTabela + 1);
      ASSERT_EQ(::chmod(host.c_str(), c.mode), 0);
      break;
    case PlantedCase::Plain:
      WriteFile(host, planted);
      ASSERT_EQ(::chmod(host.c_str(), c.mode), 0);
      if (c.otherOwner) {
        ASSERT_EQ(::chown(host.c_str(), ::geteuid() + 4321, static_cast<gid_t>(-1)), 0);
      }
      break;
  }

  if (c.reason != nullptr) {
    try {
      tabela->CarregarArquivo(arquivo);
      ADD_FAILURE() << "the list was taken";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "O arquivo \"" + arquivo + "\" não foi lido: " + c.reason + ".");
    }
  } else {
    EXPECT_FALSE(tabela->CarregarArquivo(arquivo)) << "a link reads as no file";
  }
  EXPECT_EQ(tabela->QtdeRegistros(), 0);

  // Saving puts a new file of the running user in its place: a list for
  // that user alone, the history with the bits of a new file.
  if (c.kind == PlantedCase::Pipe) std::remove(host.c_str());
  tabela->Adicionar();
  tabela->Gravar();
  tabela->SalvarArquivo(arquivo);
  EXPECT_EQ(tabela->ReplacedLink(), c.kind == PlantedCase::Link);
  struct stat st {};
  ASSERT_EQ(::lstat(host.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, std::string(c.file) == "vrExec.hst" ? 0666 & ~platform::ProcessUmask() : 0600u);
  EXPECT_EQ(vrtest::ReadFile(outside), planted);
  ASSERT_EQ(::lstat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // What the running user's program saved is read back.
  EXPECT_TRUE(tabela->CarregarArquivo(arquivo));
  EXPECT_EQ(tabela->QtdeRegistros(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogFolderTablesTest,
    ::testing::Values(
        PlantedCase{"ListOfAnotherUser", "vrVerify.lcm", true, 0644, PlantedCase::Plain, "pertence a outro usuário"},
        PlantedCase{"ListOthersMayWrite", "vrVerify.lcm", false, 0666, PlantedCase::Plain,
                    "outros usuários podem alterá-lo"},
        PlantedCase{"ListTheGroupMayWrite", "vrExec.req", false, 0664, PlantedCase::Plain,
                    "outros usuários podem alterá-lo"},
        PlantedCase{"ListBehindALink", "vrExec.req", false, 0600, PlantedCase::Link, "é um link"},
        PlantedCase{"ListThatIsAPipe", "vrVerify.lcm", false, 0600, PlantedCase::Pipe, "não é um arquivo comum"},
        PlantedCase{"ListChangedAfterItWasSaved", "vrExec.req", false, 0600, PlantedCase::Plain,
                    "não foi gravado pelo vrLoader deste usuário para esta execução"},
        PlantedCase{"HistoryRenamedOverTheList", "vrVerify.lcm", false, 0644, PlantedCase::Laundered,
                    "não foi gravado pelo vrLoader deste usuário para esta execução"},
        PlantedCase{"HistoryBehindALink", "vrExec.hst", false, 0600, PlantedCase::Link, nullptr},
        PlantedCase{"ListPastTheLimit", "vrVerify.lcm", false, 0600, PlantedCase::PastTheLimit,
                    "tem 67108865 bytes, mais que o limite de 67108864 bytes"}),
    [](const ::testing::TestParamInfo<PlantedCase>& param) { return std::string(param.param.what); });

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tables/uvrUpdDBFlatFile.h"
#include "core/system/Exception.h"
#include "core/system/uvrUpdUtil.h"
#include "platform/host_file_modes.h"
#include "support/TempDir.h"

using namespace vr;
using vrtest::ReadFile;
using vrtest::TempDir;
using vrtest::WriteFile;

namespace {

// A table with a fixed field list and no field-definition handler.
class Tabela : public TvrUpdDBFlatFile {
 public:
  explicit Tabela(std::initializer_list<std::string_view> campos) { AddFields(campos); }
};

std::vector<std::string> ValoresAtuais(const TvrUpdDBFlatFile& t) { return t.Valores(); }

// A record's line read field by field: the text up to each separator, the
// last field to the end of the line, each without blanks and control
// characters at its ends; after the last field every further one is empty.
TEST(LineFieldsTest, FieldsOfALineAsAValueIsRead) {
  const struct {
    std::string line;
    char separator;
    std::vector<std::string> fields;  // the first five read
  } cases[] = {
      {"", ';', {"", "", "", "", ""}},
      {"a;b;c", ';', {"a", "b", "c", "", ""}},
      {";", ';', {"", "", "", "", ""}},
      {"a;;c", ';', {"a", "", "c", "", ""}},
      {"a;b;", ';', {"a", "b", "", "", ""}},
      {";;;;;x", ';', {"", "", "", "", ""}},
      {" a ;\tb\t; c d ", ';', {"a", "b", "c d", "", ""}},
      {"\x01" "a\r;\x7f;\xC3\xA7 ", ';', {"a", "\x7f", "\xC3\xA7", "", ""}},
      {std::string("a\0;b", 4), ';', {"a", "b", "", "", ""}},
      {"1;2|3;4", '|', {"1;2", "3;4", "", "", ""}},
  };
  for (const auto& c : cases) {
    LineFields fields(c.line, c.separator);
    std::vector<std::string> read;
    for (std::size_t i = 0; i < c.fields.size(); ++i) read.emplace_back(fields.NextField());
    EXPECT_EQ(read, c.fields) << ::testing::PrintToString(c.line);
  }
}

TEST(TvrUpdDBFlatFileTest, EmptyValuesKeepTheirSeparators) {
  Tabela t{"a", "b", "c"};
  t.Adicionar();
  t.DefinirValorCampo("C", "X");
  t.Gravar();
  t.Adicionar();
  t.DefinirValorCampo("a", "A");
  t.Gravar();
  t.Adicionar();
  t.Gravar();
  EXPECT_EQ(t.GetTexto(), ";;X\r\nA;;\r\n;;\r\n");
  EXPECT_EQ(t.Posicao(), 0);  // reading the text moves to the first record
  EXPECT_TRUE(t.Buffer().empty());
}

TEST(TvrUpdDBFlatFileTest, SeparatorsAndBlanksAreStrippedFromValues) {
  Tabela t{"a", "b"};
  t.Adicionar();
  t.DefinirValorCampo("a", " a;b ");
  t.DefinirValorCampo("b", "\t;x\r\n");
  EXPECT_EQ(t.ValorCampo("a"), "ab");
  EXPECT_EQ(t.ValorCampo("b"), "x");
  t.Gravar();
  EXPECT_EQ(t.GetTexto(), "ab;x\r\n");
  EXPECT_EQ(t.ValorCampo("A"), "ab");
  EXPECT_FALSE(t.CampoVazio("b"));
  // Values read from a line are trimmed as well.
  t.SetTexto(" 1 ;\t2\t\r\n");
  t.Primeiro();
  EXPECT_EQ(ValoresAtuais(t), (std::vector<std::string>{"1", "2"}));
}

// A value never carries a line break into a table: saved and read again,
// a record stays one record.
TEST(TvrUpdDBFlatFileTest, LineBreaksInsideValuesAreRemoved) {
  TempDir dir;
  Tabela t{"nome", "controle", "tipo"};
  const char* const hostile[] = {"obj\r\n999;FAKE;1", "obj\n999;FAKE;1", "obj\r999;FAKE;1", "obj\r\n\r\n999;FAKE;1"};
  for (const char* value : hostile) {
    t.Adicionar();
    t.DefinirValorCampo("nome", value);
    t.DefinirValorCampo("controle", "7");
    t.Gravar();
  }
  t.SalvarArquivo(dir.File("t.txt"));
  Tabela lida{"nome", "controle", "tipo"};
  ASSERT_TRUE(lida.CarregarArquivo(dir.File("t.txt")));
  ASSERT_EQ(lida.QtdeRegistros(), 4);
  for (lida.Primeiro(); !lida.Eof(); lida.Proximo()) {
    EXPECT_EQ(lida.ValorCampo("nome"), "obj999FAKE1") << lida.Posicao();
    EXPECT_EQ(lida.ValorCampo("controle"), "7");
  }
  EXPECT_EQ(t.FormatarValor("a\rb\nc"), "abc");
}

TEST(TvrUpdDBFlatFileTest, ShortAndLongLinesAgainstTheFieldList) {
  Tabela t{"a", "b", "c", "d"};
  t.SetTexto("1;2\r\n1;2;3;4;5\n\r\n");
  ASSERT_EQ(t.QtdeRegistros(), 3);
  ASSERT_TRUE(t.Primeiro());
  EXPECT_EQ(ValoresAtuais(t), (std::vector<std::string>{"1", "2", "", ""}));
  ASSERT_TRUE(t.Proximo());
  EXPECT_EQ(ValoresAtuais(t), (std::vector<std::string>{"1", "2", "3", "4"}));
  ASSERT_TRUE(t.Proximo());
  EXPECT_EQ(ValoresAtuais(t), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_TRUE(t.CampoVazio("a"));
  // Writing back a long line keeps only the defined fields.
  t.IrPara(1);
  t.Gravar();
  EXPECT_EQ(t.GetTexto(), "1;2\r\n1;2;3;4\r\n\r\n");
}

TEST(TvrUpdDBFlatFileTest, FieldCountOfAText) {
  EXPECT_EQ(TvrUpdDBFlatFile::ContarCampos("a;b;c\r\nd;e\r\n"), 3);
  EXPECT_EQ(TvrUpdDBFlatFile::ContarCampos("a;b;c\rd"), 3);
  EXPECT_EQ(TvrUpdDBFlatFile::ContarCampos(""), 0);
  EXPECT_EQ(TvrUpdDBFlatFile::ContarCampos("\r\nx;y"), 1);
  EXPECT_EQ(TvrUpdDBFlatFile::ContarCampos("x"), 1);
}

TEST(TvrUpdDBFlatFileTest, CursorBeforeTheFirstAndAfterTheLast) {
  Tabela t{"a", "b"};
  EXPECT_FALSE(t.IrPara(0));  // empty table
  EXPECT_FALSE(t.IrPara(-1));
  EXPECT_TRUE(t.Bof());
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.Posicao(), -1);

  t.SetTexto("1;2\r\n3;4\r\n");
  EXPECT_EQ(t.Posicao(), -1);  // setting the text does not move the cursor
  ASSERT_TRUE(t.Ultimo());
  EXPECT_EQ(ValoresAtuais(t), (std::vector<std::string>{"3", "4"}));

  ASSERT_TRUE(t.IrPara(-1));
  EXPECT_TRUE(t.Bof());
  EXPECT_FALSE(t.Eof());
  EXPECT_EQ(ValoresAtuais(t), (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(t.Anterior());

  ASSERT_TRUE(t.IrPara(2));
  EXPECT_TRUE(t.Eof());
  EXPECT_FALSE(t.Bof());
  EXPECT_EQ(ValoresAtuais(t), (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(t.Proximo());
  EXPECT_EQ(t.TextoCampo(0), "");

  EXPECT_FALSE(t.IrPara(3));
  EXPECT_FALSE(t.IrPara(-2));
  EXPECT_EQ(t.Posicao(), 2);  // failures change nothing
  ASSERT_TRUE(t.Anterior());
  EXPECT_EQ(t.ValorCampo("b"), "4");
}

TEST(TvrUpdDBFlatFileTest, WritingOrDeletingOffARecordFails) {
  Tabela t{"a"};
  t.SetTexto("1\r\n2\r\n");
  for (int posicao : {-1, 2}) {
    ASSERT_TRUE(t.IrPara(posicao));
    t.DefinirValorCampo("a", "x");
    EXPECT_THROW(t.Gravar(), Exception) << posicao;
    EXPECT_TRUE(t.Buffer().empty());
    EXPECT_THROW(t.Excluir(), Exception) << posicao;
  }
  EXPECT_EQ(t.GetTexto(), "1\r\n2\r\n");
}

TEST(TvrUpdDBFlatFileTest, UndefinedFields) {
  Tabela t{"nmObjeto"};
  EXPECT_TRUE(t.CampoExiste("NMOBJETO"));
  EXPECT_TRUE(t.CampoExiste("nmobjeto"));
  EXPECT_FALSE(t.CampoExiste("nmLocalOrigem3"));
  EXPECT_EQ(t.IndiceCampo("NmObjeto"), 0);
  try {
    t.ValorCampo("nmLocalOrigem3");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "O campo \"nmLocalOrigem3\" não existe.");
  }
  EXPECT_THROW(t.DefinirValorCampo("x", "1"), Exception);
  EXPECT_THROW(t.CampoVazio("x"), Exception);
}

// Deleting inside a Primeiro ... Proximo loop: every record is visited once,
// the first, consecutive ones and the last included.
TEST(TvrUpdDBFlatFileTest, DeletingInsideALoopVisitsEveryRecordOnce) {
  struct Case {
    std::vector<std::string> apagar;
    std::string resto;
  };
  const Case cases[] = {
      {{"0", "2", "3", "5"}, "1\r\n4\r\n"},
      {{"0", "1", "2", "3", "4", "5"}, ""},
      {{"5"}, "0\r\n1\r\n2\r\n3\r\n4\r\n"},
      {{}, "0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n"},
  };
  for (const Case& c : cases) {
    Tabela t{"n"};
    t.SetTexto("0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n");
    std::vector<std::string> visitados;
    t.Primeiro();
    while (!t.Eof()) {
      const std::string n = t.ValorCampo("n");
      visitados.push_back(n);
      if (std::find(c.apagar.begin(), c.apagar.end(), n) != c.apagar.end()) t.Excluir();
      t.Proximo();
    }
    EXPECT_EQ(visitados, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
    EXPECT_EQ(t.GetTexto(), c.resto);
  }
}

TEST(TvrUpdDBFlatFileTest, Localizar) {
  Tabela t{"nmObjeto", "cdTipoOperacao", "nuControle"};
  EXPECT_FALSE(t.Localizar("nmObjeto", "cdTipoOperacao", "A.EXE", "1"));
  t.SetTexto("A.EXE;2;7\r\nB.DLL;1;8\r\na.exe;1;9\r\n");
  ASSERT_TRUE(t.Localizar("nmObjeto", "cdTipoOperacao", "A.exe", "1"));
  EXPECT_EQ(t.Posicao(), 2);
  EXPECT_EQ(t.ValorCampo("nuControle"), "9");
  EXPECT_FALSE(t.Localizar("nmObjeto", "cdTipoOperacao", "C.EXE", "1"));
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.Posicao(), 3);
}

// Localizar reads the records from their lines: it stops where a walk from
// the first record comparing Maiusculas of ValorCampo stops, on lines with
// blanks, missing or extra fields, empty lines and accented names, and
// leaves the cursor and the values where that walk leaves them.
TEST(TvrUpdDBFlatFileTest, LocalizarFindsWhatAWalkWithValorCampoFinds) {
  Tabela t{"nmObjeto", "cdTipoOperacao", "nuControle"};
  t.SetTexto("  a.exe ; 1 ;7\r\nB.DLL\r\n;;\r\nação.exe;2;8\r\nAÇÃO.EXE;1\r\nb.dll;;9;x;y\r\n\r\nA.EXE;1;10\r\n");
  const std::pair<const char*, const char*> buscas[] = {
      {"A.EXE", "1"},    {"a.exe", " 1"}, {"b.dll", ""},      {"", ""},  {"AÇÃO.EXE", "2"},
      {"ação.exe", "1"}, {"B.DLL", "1"},  {"Ação.Exe", "3"}, {"x", ""}, {"a.ex", "1"},
  };
  for (const auto& [valor1, valor2] : buscas) {
    SCOPED_TRACE(std::string(valor1) + "|" + valor2);
    int esperado = t.QtdeRegistros();
    t.Primeiro();
    while (!t.Eof()) {
      if (Maiusculas(t.ValorCampo("nmObjeto")) == Maiusculas(valor1) &&
          Maiusculas(t.ValorCampo("cdTipoOperacao")) == Maiusculas(valor2)) {
        esperado = t.Posicao();
        break;
      }
      t.Proximo();
    }
    const std::vector<std::string> valores = t.Valores();
    t.IrPara(1);
    EXPECT_EQ(t.Localizar("nmObjeto", "cdTipoOperacao", valor1, valor2), esperado < t.QtdeRegistros());
    EXPECT_EQ(t.Posicao(), esperado);
    EXPECT_EQ(t.Valores(), valores);
  }
  // A field that does not exist raises where the walk reads it: the second
  // one only on a record whose first field matches.
  EXPECT_FALSE(t.Localizar("nmObjeto", "semCampo", "Z.EXE", "1"));
  EXPECT_THROW(t.Localizar("nmObjeto", "semCampo", "ação.exe", "1"), Exception);
  EXPECT_EQ(t.Posicao(), 3);
  EXPECT_THROW(t.Localizar("semCampo", "nmObjeto", "Z.EXE", "1"), Exception);
  EXPECT_EQ(t.Posicao(), 0);
}

// A table that chooses its fields from the text it is given, as the
// requirement and alteration tables do.
class TabelaVariavel : public TvrUpdDBFlatFile {
 public:
  TabelaVariavel() {
    OnDefinirCampos = [this](TvrUpdDBFlatFile&) {
      ++chamadas;
      for (int i = 0; i < QtdeCamposTexto(); ++i) AdicionarCampo("c" + std::to_string(i));
    };
  }
  int chamadas = 0;
};

TEST(TvrUpdDBFlatFileTest, LoadedTextsChooseTheFields) {
  TabelaVariavel t;
  t.AdicionarCampo("antigo");
  t.SetTexto("a;b;c\r\nd\r\n");
  EXPECT_EQ(t.chamadas, 1);
  EXPECT_EQ(t.Campos(), (std::vector<std::string>{"C0", "C1", "C2"}));
  EXPECT_EQ(t.Valores().size(), 3u);
  t.SetTexto("");
  EXPECT_EQ(t.QtdeCamposTexto(), 0);
  EXPECT_TRUE(t.Campos().empty());
  EXPECT_TRUE(t.Vazio());

  // Without a handler the fields stay.
  Tabela fixa{"x", "y"};
  fixa.SetTexto("1;2;3;4\r\n");
  EXPECT_EQ(fixa.QtdeCamposTexto(), 4);
  EXPECT_EQ(fixa.Campos(), (std::vector<std::string>{"X", "Y"}));
}

TEST(TvrUpdDBFlatFileTest, FilesLoadAndSave) {
  TempDir dir;
  const std::string arquivo = dir.File("log/vrExec.hst");
  TabelaVariavel t;
  EXPECT_FALSE(t.CarregarArquivo(arquivo));  // missing: table unchanged
  EXPECT_FALSE(t.CarregarArquivo(dir.Path()));
  EXPECT_EQ(t.chamadas, 0);

  WriteFile(arquivo, "1;a\r2;b\n3;c\r\n4;d");
  ASSERT_TRUE(t.CarregarArquivo(arquivo));
  EXPECT_EQ(t.chamadas, 1);
  EXPECT_EQ(t.QtdeRegistros(), 4);
  EXPECT_EQ(t.Posicao(), 0);
  EXPECT_EQ(t.ValorCampo("c1"), "a");

  // Saving ends every line with CR LF, also over a read-only file, and
  // leaves no temporary file behind.
  ASSERT_EQ(platform::SetReadOnly(arquivo, true), 0);
  t.Ultimo();
  t.Excluir();
  t.SalvarArquivo(arquivo);
  EXPECT_EQ(ReadFile(arquivo), "1;a\r\n2;b\r\n3;c\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("log")), {}), 1);

  // The data path form is accepted.
  t.SalvarArquivo(dir.Path() + "\\log\\outro.hst");
  EXPECT_EQ(ReadFile(dir.File("log/outro.hst")), "1;a\r\n2;b\r\n3;c\r\n");

  // A folder that does not exist: the error names the file.
  try {
    t.SalvarArquivo(dir.File("nao/existe.hst"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("nao/existe.hst"), std::string::npos) << e.what();
  }

  // An empty file loads as an empty table with the smallest structure.
  WriteFile(arquivo, "");
  ASSERT_TRUE(t.CarregarArquivo(arquivo));
  EXPECT_TRUE(t.Vazio());
  EXPECT_EQ(t.QtdeCamposTexto(), 0);
}

}  // namespace

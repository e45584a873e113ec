#include <gtest/gtest.h>

#include "core/SharedUnits.h"
#include "core/system/Exception.h"
#include "core/system/uvrUpdTranslator.h"
#include "support/Catalogue.h"
#include "support/TempDir.h"

using namespace vr;

namespace {

class TranslatorTest : public ::testing::Test {
 protected:
  void TearDown() override { IdiomaEspanhol = false; }
};

TEST_F(TranslatorTest, NumbersWithoutMessageAreEmpty) {
  for (int id : {0, -1, 2, 41, 95, 97, 1000}) EXPECT_EQ(Traduzir(id), "") << id;
  EXPECT_EQ(Traduzir(41, "ignored", 3), "");
}

// Every message of the catalogue, in both languages, with its values in
// their places: texts, integers, and which placeholder takes which value.
TEST_F(TranslatorTest, EveryMessageAsTheCatalogueDefinesIt) {
  for (const vrtest::CatalogueMessage& m : vrtest::Catalogue()) {
    SCOPED_TRACE("message " + std::to_string(m.id));
    // A distinct value for each placeholder, of its kind.
    std::vector<MessageArgument> arguments;
    std::vector<std::string> values;
    const std::string text = m.portuguese;
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
      const int n = static_cast<int>(values.size()) + 1;
      if (text[at + 1] == 'd') {
        arguments.emplace_back(-n * 11);
        values.push_back(std::to_string(-n * 11));
      } else {
        values.push_back("<valor " + std::to_string(n) + ">");
        arguments.emplace_back(values.back());
      }
    }
    for (const bool spanish : {false, true}) {
      IdiomaEspanhol = spanish;
      EXPECT_EQ(TranslateList(m.id, arguments),
                vrtest::FillPlaceholders(spanish ? m.spanish : m.portuguese, values))
          << (spanish ? "Spanish" : "Portuguese");
    }
  }
  IdiomaEspanhol = false;
  // Every other number between 0 and 97 has no message.
  int messages = 0;
  for (int id = 0; id <= 97; ++id) {
    bool listed = false;
    for (const vrtest::CatalogueMessage& m : vrtest::Catalogue()) listed = listed || m.id == id;
    if (listed) {
      ++messages;
    } else {
      EXPECT_EQ(Traduzir(id), "") << id;
    }
  }
  EXPECT_EQ(messages, 43);
}

TEST_F(TranslatorTest, PlaceholdersFilledInOrder) {
  EXPECT_EQ(Traduzir(30, "x.exe", "Arquivo não encontrado (2)"),
            "Erro ao executar o arquivo \"x.exe\". Causa: Arquivo não encontrado (2)");
  EXPECT_EQ(Traduzir(1, 3, 4), "O número de campos é diferente do número de valores. Campos = 3 - Valores = 4.");
  EXPECT_EQ(Traduzir(6), "Detalhes >>");
  EXPECT_EQ(Traduzir(89), "Fechar");
}

TEST_F(TranslatorTest, SpecialTexts) {
  // Two carriage returns and no line feed between the sentences.
  const std::string m44 = Traduzir(44, "ZEB");
  EXPECT_NE(m44.find("computador.\r\rFeche"), std::string::npos);
  EXPECT_EQ(m44.find('\n'), std::string::npos);
  EXPECT_EQ(Traduzir(15, "421 busy"), "Erro não tratado.\r\nMensagem original do servidor: \"421 busy\"");
  IdiomaEspanhol = true;
  // Leading blanks belong to the Spanish texts.
  EXPECT_EQ(Traduzir(35, "c:\\x"), " No fué posible quitar \"c:\\x\"");
  EXPECT_EQ(Traduzir(17, "a.exe"), "Lo archivo \"a.exe\"  no fué encontrado en lo servidor.");
  EXPECT_EQ(Traduzir(91), "Grabar...");
}

TEST_F(TranslatorTest, WrongArgumentsFailClearly) {
  EXPECT_THROW(Traduzir(30, "only one"), vr::Exception);
  EXPECT_THROW(Traduzir(30, "a", "b", "c"), vr::Exception);
  EXPECT_THROW(Traduzir(1, "text", 2), vr::Exception);  // %d given a text
  EXPECT_THROW(Traduzir(17, 5), vr::Exception);         // %s given a number
}

TEST_F(TranslatorTest, LanguageFromConfiguration) {
  struct Case {
    const char* ini;
    bool spanish;
  };
  const Case cases[] = {
      {"[Geral]\r\nLingua= 10 \r\n", true},
      {"[Geral]\r\nLingua=\r\nIdioma=10\r\n", true},
      {"[GERAL]\r\nidioma=10\r\n", true},
      {"[Geral]\r\nLingua=11\r\nIdioma=10\r\n", false},
      {"[Geral]\r\nLingua=010\r\n", false},
      {"[Outra]\r\nLingua=10\r\n", false},
  };
  for (const Case& c : cases) {
    vrtest::TempDir dir;
    vrtest::WriteFile(dir.File("vrCFG.ini"), c.ini);
    IdiomaEspanhol = !c.spanish;
    LoadLanguageFrom(dir.File("vrCFG.ini"));
    EXPECT_EQ(IdiomaEspanhol, c.spanish) << c.ini;
    EXPECT_EQ(Traduzir(89), c.spanish ? "Cerrar" : "Fechar");
  }
  vrtest::TempDir empty;
  IdiomaEspanhol = true;
  LoadLanguageFrom(empty.File("vrCFG.ini"));  // missing file: Portuguese
  EXPECT_FALSE(IdiomaEspanhol);
}

}  // namespace

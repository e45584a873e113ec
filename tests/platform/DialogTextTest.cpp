// How a message box breaks its text into lines, and what a save dialog
// offers and answers: the parts of the dialogs that need no display.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/host_forms.h"
#include "platform/host_forms_internal.h"

namespace {

// One pixel a byte: the width of a piece is its length in bytes.
int Bytes(std::string_view piece) { return static_cast<int>(piece.size()); }

// One case: the text, the room in bytes (measured by Bytes), and the lines it must break into.
struct WrapCase {
  const char* name;
  std::string text;
  int width;
  std::vector<std::string> lines;
};

// At width 15, "Houve um erro" is 13 bytes and adding " durante" would make 21, so the break comes
// at that blank. A word wider than the line is cut at the width ("C:\zeb\dados\tabela.dat" gives
// 10, 10 and 3 bytes), and "ç" takes 2 bytes, so a width of 5 holds two of them.
TEST(MessageText, BreaksAtBlanksKeepsLineBreaksAndSplitsAWordTooLongForALine) {
  const WrapCase cases[] = {
      {"fits", "Erro ao abrir", 20, {"Erro ao abrir"}},
      {"exactly the width", "abcde fghij", 11, {"abcde fghij"}},
      {"at the last blank that fits", "Houve um erro durante o carregamento", 15,
       {"Houve um erro", "durante o", "carregamento"}},
      {"blanks at a break dropped", "aaaa    bbbb", 6, {"aaaa", "bbbb"}},
      {"trailing blanks dropped", "fim.   ", 10, {"fim."}},
      {"line breaks and empty lines kept", "um\n\ndois\n", 10, {"um", "", "dois", ""}},
      {"indentation at a line start kept", "  1) O seu computador", 12, {"  1) O seu", "computador"}},
      {"a path longer than a line", "C:\\zeb\\dados\\tabela.dat", 10, {"C:\\zeb\\dad", "os\\tabela.", "dat"}},
      {"after words, a word too long", "em C:\\zeb\\dados", 8, {"em", "C:\\zeb\\d", "ados"}},
      {"never inside a character", "ççççç", 5, {"çç", "çç", "ç"}},
      {"empty", "", 10, {""}},
  };
  for (const WrapCase& c : cases) {
    EXPECT_EQ(platform::internal::WrapText(c.text, c.width, Bytes), c.lines) << c.name;
  }
}

// Pairs of "name|pattern" become lines "name\tpattern": "*.*" becomes "*", several patterns joined
// by ';' become a brace list, and a name with no pattern gives an empty filter.
TEST(SaveDialog, TheFilterOfTheWindowDataInTheToolkitsForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"Todos arquivos (*.*)|*.*|Arquivos texto (*.txt)|*.txt",
       "Todos arquivos (*.*)\t*\nArquivos texto (*.txt)\t*.txt"},
      {"Registros|*.log;*.txt", "Registros\t{*.log,*.txt}"},
      {"", ""},
      {"Sem padrão", ""},
  };
  for (const auto& [filter, expected] : cases) {
    EXPECT_EQ(platform::internal::ToolkitFilter(filter), expected) << filter;
  }
}

// Only the last part of the path counts, so the dot of "pasta.d" is no extension; the extension
// may come as ".txt", "*.txt" or "txt" and is added as ".txt", and an empty one leaves the name
// unchanged.
TEST(SaveDialog, ANameWithoutExtensionGetsTheDefaultOne) {
  struct Case {
    std::string name, extension, expected;
  };
  const Case cases[] = {
      {"/tmp/LOG_ZEB_20240305", ".txt", "/tmp/LOG_ZEB_20240305.txt"},
      {"/tmp/LOG_ZEB_20240305.log", ".txt", "/tmp/LOG_ZEB_20240305.log"},
      {"/tmp/pasta.d/detalhes", ".txt", "/tmp/pasta.d/detalhes.txt"},
      {"/tmp/detalhes", "*.txt", "/tmp/detalhes.txt"},
      {"/tmp/detalhes", "txt", "/tmp/detalhes.txt"},
      {"/tmp/detalhes", "", "/tmp/detalhes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::WithDefaultExtension(c.name, c.extension), c.expected) << c.name << " " << c.extension;
  }
}

}  // namespace

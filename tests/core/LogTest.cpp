#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "core/text/TextLines.h"
#include "core/log/uvrUpdClasseBasica.h"
#include "core/system/uvrUpdConstante.h"
#include "core/log/uvrUpdException.h"
#include "core/log/uvrUpdLog.h"
#include "core/files/uvrUpdFileUtil.h"
#include "platform/host_datetime.h"
#include "support/TempDir.h"
#include "support/TimeZone.h"

using namespace vr;
using vrtest::ReadFile;
using vrtest::TempDir;
using vrtest::WriteFile;

namespace {

const std::string kTime = R"(\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2})";

TEST(TvrUpdLogTest, EntryFormats) {
  struct Case {
    void (TvrUpdLog::*add)(std::string_view);
    std::string expectedAfterTime;
  };
  const Case cases[] = {
      {&TvrUpdLog::Adicionar, " : x"},
      {&TvrUpdLog::AdicionarItem, " :  - x"},
      {&TvrUpdLog::AdicionarTitulo, " :  # x"},
      {&TvrUpdLog::AdicionarErro, " :  - Erro: x"},
  };
  for (const Case& c : cases) {
    TvrUpdLog log;
    (log.*c.add)("x");
    ASSERT_EQ(log.Linhas.size(), 1u);
    EXPECT_TRUE(std::regex_match(log.Linhas[0], std::regex(kTime + std::regex_replace(c.expectedAfterTime, std::regex(R"([.*+?^${}()|\[\]\\])"), R"(\$&)"))))
        << log.Linhas[0];
  }
}

// The time of an entry is the local time, day first: in a zone three hours
// behind UTC, 14/11/2023 22:13:21 UTC is written 19:13:21.
TEST(TvrUpdLogTest, TimeIsLocalDayMonthYear) {
  vrtest::ScopedTimeZone zone(vrtest::kZoneBehindUtc);
  const auto previous = platform::ReplaceClock([] { return std::int64_t{1700000001}; });
  TvrUpdLog log;
  log.Adicionar("m");
  platform::ReplaceClock(previous);
  EXPECT_EQ(log.Linhas, std::vector<std::string>{"14/11/2023 19:13:21 : m"});
}

TEST(TvrUpdLogTest, TextAndPlainLines) {
  TvrUpdLog log;
  log.AdicionarTexto("a\r\nb\r\n");
  log.AdicionarTexto("c\rd\ne");
  log.AdicionarTexto("");
  log.AdicionarLinhaSimples("linha simples");
  EXPECT_EQ(log.Linhas, (std::vector<std::string>{"a", "b", "c", "d", "e", "linha simples"}));
  EXPECT_EQ(log.Texto(), "a\r\nb\r\nc\r\nd\r\ne\r\nlinha simples\r\n");
  EXPECT_EQ(TvrUpdLog().Texto(), "");
}

// A peer's text (a server's message) enters the log line by line as its own
// text does, but bounded: at most 100 lines, taken from its first 16 KiB,
// each line as every peer's text is shown, then one entry for the rest.
TEST(TvrUpdLogTest, APeersTextIsBounded) {
  const std::string forged = "03/02/2024 14:05:09 :  - Atualização OK";
  std::string manyLong;
  for (int i = 0; i < 50; ++i) manyLong += std::string(999, 'a' + static_cast<char>(i % 26)) + "\r\n";
  std::vector<std::string> manyLongLines;
  for (int i = 0; i < 17; ++i) manyLongLines.push_back(std::string(999, 'a' + static_cast<char>(i % 26)));
  manyLongLines.push_back("[... mais 33 linhas (33033 bytes) omitidas]");
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> entries;
  } rows[] = {
      {"a few lines", "Linha 1\r\nLinha 2\nLinha 3\r", {"Linha 1", "Linha 2", "Linha 3"}},
      {"empty", "", {}},
      {"escape codes", "a\x1b[2Jb\r\n\x1b]0;titulo\x07" + forged, {"a [2Jb", " ]0;titulo " + forged}},
      {"a long line", std::string(5000, 'x'), {std::string(2048, 'x') + " [... mais 2952 bytes omitidos]"}},
      {"lines from the first 16 KiB", manyLong, manyLongLines},
      {"exactly 100 lines", std::string(100, '\n'), std::vector<std::string>(100, "")},
      {"101 lines", std::string(101, '\n'), [] {
         std::vector<std::string> e(100, "");
         e.push_back("[... mais 1 linhas (1 bytes) omitidas]");
         return e;
       }()},
  };
  for (const auto& row : rows) {
    TvrUpdLog log;
    log.AdicionarTexto(PeerString(row.text));
    EXPECT_EQ(log.Linhas, row.entries) << row.name;
  }
  // A text of millions of line breaks adds 101 entries.
  TvrUpdLog log;
  log.AdicionarTexto(PeerString(std::string(8 * 1024 * 1024, '\n')));
  ASSERT_EQ(log.Linhas.size(), 101u);
  EXPECT_EQ(log.Linhas.back(), "[... mais 8388508 linhas (8388508 bytes) omitidas]");
}

TEST(TvrUpdLogTest, ManyAndLongEntriesKeepTheirBoundaries) {
  // Entries are stored in blocks of 1 MiB: many entries fill several blocks,
  // and an entry longer than a block gets one of its own.
  TvrUpdLog log;
  std::vector<std::string> expected;
  std::string text;
  for (int i = 0; i < 40000; ++i) {
    std::string entry = "entrada " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), 'x');
    if (i == 20000) entry = std::string(3u << 20, 'L');
    if (i == 30000) entry.clear();
    log.AdicionarLinhaSimples(entry);
    text += entry + "\r\n";
    expected.push_back(std::move(entry));
  }
  EXPECT_TRUE(log.Linhas == expected);
  EXPECT_EQ(log.Linhas.back(), expected.back());
  EXPECT_EQ(log.Linhas[20000].size(), 3u << 20);
  EXPECT_EQ(log.Linhas[30000], "");
  EXPECT_EQ(log.Texto(), text);
  const LogLines copy = log.Linhas;
  log.Linhas.clear();
  EXPECT_TRUE(log.Linhas.empty());
  EXPECT_TRUE(copy == expected);
}

struct SaveCase {
  const char* name;
  bool exists;
  bool readOnly;
  bool separator;
  std::string expected;  // file content after the save
};

TEST(TvrUpdLogTest, SaveNewestRunFirst) {
  const std::string sep = std::string(54, '=');
  const SaveCase cases[] = {
      {"missing file, separator asked", false, false, true, "n1\r\nn2\r\n"},
      {"missing file, no separator", false, false, false, "n1\r\nn2\r\n"},
      {"existing, separator", true, false, true, "n1\r\nn2\r\n\r\n" + sep + "\r\n\r\nold1\r\nold2\r\n"},
      {"existing, no separator", true, false, false, "n1\r\nn2\r\nold1\r\nold2\r\n"},
      {"read-only, separator", true, true, true, "n1\r\nn2\r\n\r\n" + sep + "\r\n\r\nold1\r\nold2\r\n"},
      {"read-only, no separator", true, true, false, "n1\r\nn2\r\nold1\r\nold2\r\n"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.File("vrVerify.log");
    if (c.exists) {
      WriteFile(file, "old1\nold2");  // lone LF and no final break read the same
      if (c.readOnly) std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    }
    TvrUpdLog log;
    log.AdicionarLinhaSimples("n1");
    log.AdicionarLinhaSimples("n2");
    log.Salvar(file, c.separator);
    EXPECT_EQ(ReadFile(file), c.expected);
    EXPECT_TRUE(log.Linhas.empty());
    EXPECT_EQ(log.Texto(), "");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
  }
}

TEST(TvrUpdLogTest, OlderContentGetsCRLFAfterEveryLineUnderALongRun) {
  // The run spans several blocks of entries; the older content is written
  // below it with every line ended by CR LF, whatever it had.
  TvrUpdLog log;
  std::string run;
  for (int i = 0; i < 60000; ++i) {
    const std::string entry = "linha " + std::to_string(i) + std::string(static_cast<size_t>(i % 40), 'y');
    log.AdicionarLinhaSimples(entry);
    run += entry + "\r\n";
  }
  const std::string below = "\r\n" + std::string(54, '=') + "\r\n\r\n";
  const struct {
    const char* name;
    std::string older;
    std::string expected;  // below the separator
  } cases[] = {
      {"CR LF already", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"LF alone", "a\nb\n", "a\r\nb\r\n"},
      {"CR alone, no final break", "a\rb", "a\r\nb\r\n"},
      {"CR LF, no final break", "a\r\nb", "a\r\nb\r\n"},
      {"CR before CR LF", "a\r\r\nb\r\n", "a\r\n\r\nb\r\n"},
      {"LF before CR", "a\n\rb\r\n", "a\r\n\r\nb\r\n"},
      {"one empty line", "\r\n", "\r\n"},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.File("vrVerify.log");
    WriteFile(file, c.older);
    TvrUpdLog copy;
    copy.Linhas = log.Linhas;
    copy.Salvar(file, true);
    EXPECT_TRUE(ReadFile(file) == run + below + c.expected);
  }
}

// Of the older runs a save keeps their newest part: the start of the file,
// at most kMaxLogAnterior bytes, ended at the last line break within them,
// and one line below it says how many bytes were left out. A file of result
// lines (saved with a log for what the save has to say) keeps only result
// lines: that log gets the item instead. Saved again and again, a log at the
// bound stays there.
TEST(TvrUpdLogTest, OlderRunsAreKeptUpToTheBoundEndedAtALineBreak) {
  const std::size_t bound = kMaxLogAnterior;
  const std::string below = "\r\n" + std::string(54, '=') + "\r\n\r\n";
  // Lines of 98 letters and their line break, `bytes` of them and more.
  const auto lines = [](std::size_t bytes, std::string_view lineBreak) {
    const std::size_t line = 98 + lineBreak.size();
    std::string text((bytes + line - 1) / line * line, 'a');
    for (std::size_t end = line; end <= text.size(); end += line) {
      text.replace(end - lineBreak.size(), lineBreak.size(), lineBreak);
    }
    return text;
  };
  const std::size_t whole = bound / 100 * 100;  // the lines of 100 bytes that fit
  const struct {
    const char* name;
    std::function<std::string()> older;
    std::size_t kept;  // bytes of the older file kept
    bool resultFile;
    bool converted = false;  // given CR LF line breaks
  } cases[] = {
      {"exactly the bound",
       [&] { return lines(whole, "\r\n") + std::string(bound - whole - 2, 'z') + "\r\n"; }, bound, false},
      {"past the bound", [&] { return lines(bound, "\r\n"); }, whole, false},
      {"a CR LF across the bound",
       [&] { return std::string(bound - 101, 'c') + "\r\n" + std::string(98, 'd') + "\r\n" + "e\r\n"; },
       bound - 99, false},
      {"no line break within the bound", [&] { return std::string(bound + 10, 'x') + "\r\nfim\r\n"; }, 0, false},
      {"line feeds alone", [&] { return lines(bound, "\n"); }, bound / 99 * 99, false, true},
      {"a CR alone ends the last line kept",
       [&] { return std::string(bound - 10, 'c') + "\r" + std::string(20, 'd') + "\r\n"; }, bound - 9, false, true},
      {"result lines past the bound", [&] { return lines(bound, "\r\n"); }, whole, true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(c.resultFile ? "RESULTUPDATE.TXT" : "vrVerify.log");
    const std::string older = c.older();
    WriteFile(file, older);
    TvrUpdLog log, aviso;
    log.AdicionarLinhaSimples("novo");
    log.Salvar(file, !c.resultFile, c.resultFile ? &aviso : nullptr);
    const std::uint64_t omitted = older.size() - c.kept;
    const std::string top = c.resultFile ? "novo\r\n" : "novo\r\n" + below;
    const std::string note = c.resultFile || omitted == 0 ? "" : OmittedEarlierLogText(omitted) + "\r\n";
    const std::string kept = c.converted ? WithCrLfBreaks(older.substr(0, c.kept)) : older.substr(0, c.kept);
    const std::string saved = ReadFile(file);
    std::string_view rest(saved);
    ASSERT_TRUE(rest.starts_with(top));
    rest.remove_prefix(top.size());
    ASSERT_TRUE(rest.ends_with(note)) << rest.substr(rest.size() - std::min<std::size_t>(rest.size(), 120));
    rest.remove_suffix(note.size());
    EXPECT_TRUE(rest == kept) << rest.size() << " bytes kept, expected " << kept.size();
    if (c.resultFile) {
      ASSERT_EQ(aviso.Linhas.size(), 1u);
      EXPECT_NE(aviso.Linhas[0].find(" - As linhas mais antigas do arquivo \"" + file + "\" foram omitidas (" +
                                     std::to_string(omitted) + " bytes): ele guarda até 8388608 bytes das "
                                     "execuções anteriores."),
                std::string::npos)
          << aviso.Linhas[0];
    }
    std::remove(file.c_str());
  }

  // Every start saves on top of the file: it stays at the bound.
  const std::string file = dir.File("vrExec.log");
  WriteFile(file, lines(bound, "\r\n"));
  for (int start = 0; start < 3; ++start) {
    TvrUpdLog log;
    log.AdicionarLinhaSimples("run " + std::to_string(start));
    log.Salvar(file, true);
    const std::string saved = ReadFile(file);
    const std::string top = "run " + std::to_string(start) + "\r\n" + below;
    EXPECT_EQ(saved.substr(0, top.size()), top);
    EXPECT_LE(saved.size(), top.size() + bound + OmittedEarlierLogText(bound).size() + 2);
    const std::string last = saved.substr(saved.rfind("\r\n", saved.size() - 3) + 2);
    EXPECT_EQ(last.rfind("[... mais ", 0), 0u) << last;
  }
}

// A sparse file of any size planted under the log's name costs its planter
// no disk: the save reads only the start of it.
TEST(TvrUpdLogTest, APlantedSparseLogCostsOnlyItsStart) {
  TempDir dir;
  const std::string file = dir.File("vrVerify.log");
  WriteFile(file, "");
  std::filesystem::resize_file(file, std::uint64_t{256} << 20);
  TvrUpdLog log;
  log.AdicionarLinhaSimples("novo");
  log.Salvar(file, true);
  const std::string saved = ReadFile(file);
  EXPECT_TRUE(saved == "novo\r\n\r\n" + std::string(54, '=') + "\r\n\r\n" +
                           "[... mais 268435456 bytes de execuções anteriores omitidos]\r\n")
      << saved.size() << " bytes";
}

TEST(TvrUpdLogTest, SecondSaveGoesOnTop) {
  TempDir dir;
  const std::string file = dir.File("vrExec.log");
  TvrUpdLog log;
  log.AdicionarLinhaSimples("run1");
  log.Salvar(file, true);
  log.AdicionarLinhaSimples("run2");
  log.Salvar(file, true);
  EXPECT_EQ(ReadFile(file), "run2\r\n\r\n" + std::string(54, '=') + "\r\n\r\nrun1\r\n");
}

TEST(TvrUpdLogTest, FailedSaveKeepsLogAndRaises) {
  TempDir dir;
  TvrUpdLog log;
  log.AdicionarLinhaSimples("keep me");
  // The folder does not exist: the save cannot write.
  EXPECT_THROW(log.Salvar(dir.File("missing/folder/vrExec.log"), true), Exception);
  EXPECT_EQ(log.Linhas, std::vector<std::string>{"keep me"});
}

TEST(TvrUpdLogTest, UnreadableTargetRaisesAndKeepsLog) {
  TempDir dir;
  const std::string target = dir.File("vrExec.log");
  std::filesystem::create_directory(target);  // cannot be read as a file
  TvrUpdLog log;
  log.AdicionarLinhaSimples("new");
  EXPECT_THROW(log.Salvar(target, true), Exception);
  EXPECT_EQ(log.Linhas, std::vector<std::string>{"new"});
  EXPECT_TRUE(std::filesystem::is_directory(target));
}

class TvrUpdLoader : public TvrUpdClasseBasica {
 public:
  explicit TvrUpdLoader(TvrUpdLog& log) : TvrUpdClasseBasica(log, nullptr, -1, "TvrUpdLoader") {}
};

TEST(TvrUpdClasseBasicaTest, CreateAndDestroyNameTheMostDerivedClass) {
  TvrUpdLog log;
  {
    TvrUpdLoader loader(log);
    EXPECT_EQ(loader.CdSistema, -1);
  }
  ASSERT_EQ(log.Linhas.size(), 3u);
  EXPECT_TRUE(log.Linhas[0].ends_with(" : #CREATE# TvrUpdLoader"));
  EXPECT_TRUE(log.Linhas[1].ends_with(" : INICIO - Create..."));
  EXPECT_TRUE(log.Linhas[2].ends_with(" : #DESTROY# TvrUpdLoader"));
}

TEST(TvrUpdExceptionTest, LogsItselfEvenWhenSwallowed) {
  TvrUpdLog log;
  try {
    throw EvrLocalUpdateIndisponivel("sem local", log);
  } catch (const TvrUpdException& e) {
    EXPECT_STREQ(e.what(), "sem local");
    EXPECT_NE(dynamic_cast<const EvrLocalUpdateIndisponivel*>(&e), nullptr);
  }
  ASSERT_EQ(log.Linhas.size(), 1u);
  EXPECT_TRUE(log.Linhas[0].ends_with(" : EXCEPTION: sem local"));
}

TEST(ConstantesTest, NamesAndBooleans) {
  EXPECT_EQ(OperationNames[0], "Nenhuma");
  EXPECT_EQ(OperationNames[5], "Atualizar se versão menor");
  EXPECT_EQ(OperationNames[10], "Aplicar patch de atualização");
  EXPECT_EQ(TextoBooleano[false], "false");
  EXPECT_EQ(TextoBooleano[true], "true");
}

TEST(SecaoCriticaArquivosTest, ReentersFromTheSameThreadAndExcludesOthers) {
  auto& lock = SecaoCriticaArquivos();
  platform::ReentrantGuard outer(lock);
  {
    platform::ReentrantGuard inner(lock);  // would dead-lock on a plain mutex
    bool otherGotIt = true;
    std::thread other([&] { otherGotIt = lock.try_lock(); if (otherGotIt) lock.unlock(); });
    other.join();
    EXPECT_FALSE(otherGotIt);
  }
  // A file routine that takes the lock itself runs while we hold it.
  EXPECT_TRUE(RemoverSomenteLeitura("/nonexistent/file"));
}

}  // namespace

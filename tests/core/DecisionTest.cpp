// The update decision on installations in temporary folders: requirement
// texts, history files and installed files in, "vrVerify.lcm", "vrExec.req",
// the history and the run log out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <future>

#include <map>
#include <string>
#include <vector>

#include "DecisionFixture.h"
#include "core/system/uvrUpdUtil.h"
#include "platform/host_file_status.h"

using namespace vr;
using namespace vrtest;

namespace {

const std::map<int, std::string> kAction = {
    {1, "Ação : Atualizar"},          {5, "Ação : Atualizar"},       {2, "Ação : Executar"},
    {3, "Ação : Remover"},            {4, "Ação : Remover Dir"},     {6, "Ação : Shutdown"},
    {7, "Ação : Executar remoto"},    {8, "Ação : Registar DLL"},    {9, "Ação : Copiar e descompactar"},
    {10, "Ação : Aplicar patch de correção"},
};

// One requirement (control number 5) against one history record and the
// installed files, in each loader generation.
struct Row {
  // Label of the case, shown through SCOPED_TRACE together with the generation.
  const char* what;
  int op;
  const char* obj;
  // With -1 no history file is written at all, so the run's history stays "" and the decision
  // reads no records.
  int histCtl;             // -1: no history record
  // Lets a record sit under another operation than the requirement's: B1 to B3 are operation-5
  // requirements whose record is written under 1, or under 5 for B3.
  int histOp;              // operation of the record (0: the requirement's)
  // For operation 4 this creates a folder, for the others a file holding "instalado".
  bool installed;          // the destination exists (a folder for operation 4)
  const char* dest;        // nmLocalDestino
  // Path relative to the program's folder, with "/" as the host writes it, such as
  // "SUB/PACOTE4.DLL".
  const char* unpacked;    // a file put in the program's folder (or null)
  // Indexed by generation - 1: the first entry is the loader below 3300, the third the one from
  // 4030.
  bool acts[3];            // by generation
  // Checked in every generation whether or not the row acts; when it acts it must also come before
  // the action item.
  const char* always;      // an item every generation logs ({DEST}: the destination), or null
  const char* whenNot;     // an item logged when it does not act, or null
};

const Row kRows[] = {
    {"1: destination missing although current", 1, "A1.DLL", 5, 0, false, "", nullptr, {1, 1, 1},
     "{DEST} não foi encontrado.", nullptr},
    {"1: current", 1, "A2.DLL", 5, 0, true, "", nullptr, {0, 0, 0}, "Objeto já atualizado", nullptr},
    {"1: newer installed, downgrade", 1, "A3.DLL", 6, 0, true, "", nullptr, {1, 1, 1}, "Pode fazer downgrade: \"true\"",
     nullptr},
    {"1: older installed", 1, "A4.DLL", 4, 0, true, "SUB", nullptr, {1, 1, 1}, "NrosControle diferentes", nullptr},
    {"1: not in the history", 1, "A5.DLL", -1, 0, true, "", nullptr, {1, 1, 1},
     "Objeto não existente no histórico (HST)", nullptr},
    {"5: newer installed, no downgrade", 5, "B1.DLL", 6, 1, true, "", nullptr, {0, 0, 0},
     "Pode fazer downgrade: \"false\"", nullptr},
    {"5: older installed, written as 1", 5, "B2.DLL", 4, 1, true, "", nullptr, {1, 1, 1}, nullptr, nullptr},
    {"5: recorded under 5 is never found", 5, "B3.DLL", 5, 5, true, "", nullptr, {1, 1, 1},
     "Objeto não existente no histórico (HST)", nullptr},
    {"2: not in the history", 2, "C1.EXE", -1, 0, false, "", nullptr, {1, 1, 1}, nullptr, nullptr},
    {"2: current", 2, "C2.EXE", 5, 0, false, "", nullptr, {0, 0, 0}, "Objeto já atualizado", nullptr},
    {"2: newer installed, downgrade", 2, "C3.EXE", 6, 0, false, "", nullptr, {1, 1, 1}, nullptr, nullptr},
    {"3: present, not in the history", 3, "D1.TMP", -1, 0, true, "", nullptr, {1, 1, 1}, nullptr, nullptr},
    {"3: missing", 3, "D2.TMP", -1, 0, false, "", nullptr, {0, 0, 0}, nullptr,
     "Ação : Remover (Arquivo {DEST} não existe)"},
    {"3: present and current: only the first generation acts", 3, "D3.TMP", 5, 0, true, "", nullptr, {1, 0, 0},
     nullptr, nullptr},
    {"3: present, newer in the history", 3, "D4.TMP", 6, 0, true, "", nullptr, {1, 0, 0}, nullptr, nullptr},
    {"4: folder present", 4, "PASTA1", -1, 0, true, "", nullptr, {1, 1, 1}, nullptr, nullptr},
    {"4: folder missing", 4, "PASTA2", -1, 0, false, "", nullptr, {0, 0, 0}, nullptr,
     "Ação : Remover Dir (Diretório {DEST} não existe)"},
    {"4: folder present and current", 4, "PASTA3", 5, 0, true, "", nullptr, {1, 0, 0}, nullptr, nullptr},
    {"6: not in the history", 6, "REINICIAR", -1, 0, false, "", nullptr, {1, 1, 1}, nullptr, nullptr},
    {"6: current", 6, "REINICIAR2", 5, 0, false, "", nullptr, {0, 0, 0}, nullptr, nullptr},
    {"7: older", 7, "REMOTO.EXE", 4, 0, false, "", nullptr, {1, 1, 1}, nullptr, nullptr},
    {"8: not in the history", 8, "LIB.DLL", -1, 0, false, "", nullptr, {1, 1, 1}, nullptr, nullptr},
    {"9: not in the history", 9, "PACOTE1.DLL.ZIP", -1, 0, false, "", nullptr, {1, 1, 1}, nullptr, nullptr},
    {"9: current, unpacked file in the program's folder", 9, "PACOTE2.DLL.ZIP", 5, 0, false, "SUB", "PACOTE2.DLL",
     {0, 0, 0}, nullptr, nullptr},
    {"9: current, unpacked file missing", 9, "PACOTE3.DLL.ZIP", 5, 0, false, "", nullptr, {1, 1, 1}, nullptr,
     nullptr},
    {"9: current, only in the destination folder", 9, "PACOTE4.DLL.ZIP", 5, 0, false, "SUB", "SUB/PACOTE4.DLL",
     {1, 1, 1}, nullptr, nullptr},
    {"9: newer installed, unpacked file in the program's folder", 9, "PACOTE6.DLL.ZIP", 6, 0, false, "", "PACOTE6.DLL",
     {1, 1, 1}, "Pode fazer downgrade: \"true\"", nullptr},
    {"9: current, name without a dot once cut", 9, "PACOTE5.ZIP", 5, 0, false, "", nullptr, {0, 0, 0}, nullptr,
     nullptr},
    {"10: not in the history", 10, "CORRECAO.UPD", -1, 0, false, "", nullptr, {1, 1, 1}, nullptr, nullptr},
    {"10: newer installed, no downgrade", 10, "CORRECAO2.UPD", 6, 0, false, "", nullptr, {0, 0, 0}, nullptr, nullptr},
    {"0: never", 0, "NADA.DLL", -1, 0, false, "", nullptr, {0, 0, 0}, nullptr, nullptr},
    {"11: never", 11, "NADA2.DLL", -1, 0, false, "", nullptr, {0, 0, 0}, nullptr, nullptr},
};

// Resumes searching after the inserted text, so a replacement that itself contains `from` is not
// replaced again. Example: "{DEST} não foi encontrado." with "{DEST}" replaced by a destination
// path yields that path followed by " não foi encontrado.".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_F(DecisionTest, EveryOperationInEveryGeneration) {
  // Numbers the installation folders "r0", "r1", ... across rows and generations, so no run sees
  // the log or history files of an earlier one.
  int n = 0;
  for (const Row& row : kRows) {
    for (int generation = 1; generation <= 3; ++generation) {
      SCOPED_TRACE(std::string(row.what) + ", generation " + std::to_string(generation));
      Install("r" + std::to_string(n++), generation);

      Req req;
      req.obj = row.obj;
      req.dest = row.dest;
      req.op = std::to_string(row.op);
      // The destination folder in the system's form with backslashes, as the alteration's
      // nmLocalDestino must hold it. Example: row "SUB" and "A4.DLL" give Folder() + "SUB\A4.DLL";
      // an empty row destination means the program's folder itself.
      const std::string destFolder = *row.dest ? Folder() + row.dest + "\\" : Folder();
      const std::string dest = destFolder + row.obj;
      // The same destination in host form with "/", used only to create the installed file or
      // folder.
      const std::string hostDest = *row.dest ? Host(std::string(row.dest) + "/" + row.obj) : Host(row.obj);
      if (row.installed) {
        if (row.op == 4) {
          ASSERT_EQ(platform::CreateFolders(hostDest), 0);
        } else {
          WriteFile(hostDest, "instalado");
        }
      }
      if (row.unpacked) Put(row.unpacked, "x");
      std::string history;
      if (row.histCtl >= 0) {
        // The record's control number comes from the row and its operation from histOp, falling
        // back on the requirement's operation when histOp is 0.
        history = Hst(row.obj, std::to_string(row.histCtl), std::to_string(row.histOp ? row.histOp : row.op));
        History(history);
      }

      const std::string text = req.Line(generation);
      // Default arguments: no CRC check, not versioned, and the loader's configuration passed in.
      const Outcome o = Decide(text);
      // A failed run makes every check below meaningless, so the case stops here.
      ASSERT_EQ(o.error, "");
      const bool acts = row.acts[generation - 1];
      EXPECT_EQ(o.result, acts);
      if (acts) {
        Alt alt;
        alt.obj = row.obj;
        // The expected alteration: destination in system form, origin the requirement's first
        // location "L1\" plus the object, and operation 5 written as 1.
        alt.dest = dest;
        alt.orig = std::string("L1\\") + row.obj;
        alt.op = std::to_string(row.op == 5 ? 1 : row.op);
        // Exactly one line in "vrVerify.lcm", in the field layout of the same generation as the
        // requirement.
        EXPECT_EQ(o.lcm, std::vector<std::string>{alt.Line(generation)});
        // The requirement file for the executor is the requirement text unchanged.
        EXPECT_EQ(o.req, text);
        // What the tests logged comes before the action they led to.
        std::vector<std::string> items;
        // InOrder only checks order, so unrelated log lines may sit between these items.
        if (row.always) items.push_back(Item(Replace(row.always, "{DEST}", dest)));
        for (const char* item : {kAction.at(row.op).c_str(), "Inserindo no cache...", "Inserção OK",
                                 "Detectada a necessidade de atualização."}) {
          items.push_back(Item(item));
        }
        EXPECT_TRUE(InOrder(o.log, items));
      } else {
        // When nothing acts, neither output file may exist, not even an empty one.
        EXPECT_FALSE(o.lcmWritten);
        EXPECT_FALSE(o.reqWritten);
        EXPECT_TRUE(Contains(o.log, Item("Não é necessário executar a atualização")));
        // Guards the kAction lookup, which would throw for the codes 0 and 11.
        if (row.op >= 1 && row.op <= 10) {
          EXPECT_FALSE(Contains(o.log, Item(kAction.at(row.op))));
        }
        if (row.whenNot) {
          EXPECT_TRUE(Contains(o.log, Item(Replace(row.whenNot, "{DEST}", dest))));
        }
      }
      if (row.always) {
        EXPECT_TRUE(Contains(o.log, Item(Replace(row.always, "{DEST}", dest))));
      }
      // history is "" when no record was written, which matches an absent file as Decide reports
      // it.
      EXPECT_EQ(o.hst, history);  // the decision never rewrites these records
      // Every requirement's check opens with the object's name and closes with the
      // end-of-requirement item.
      EXPECT_TRUE(InOrder(o.log, {" # Verificando a situação de \"" + std::string(row.obj) + "\"...",
                                  Item("FIM - Verificando requisito")}));
    }
  }
}

// The second generation begins at version 3300: a present and current file to
// remove is left alone by a loader of version 3.3.0.0, as by any of the
// second generation, and removed by one of version 3.2.9.9.
TEST_F(DecisionTest, TheSecondGenerationBeginsAtVersion3300) {
  // Two loaders either side of version 3300, with the field layout each one reads.
  const struct {
    const char* loader;
    int generation;
    bool acts;
  } cases[] = {{"versao-3.2.9.9.exe", 1, true}, {"versao-3.3.0.0.exe", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loader);
    Install(std::string("v") + c.loader, c.generation);
    // Replaces the version file Install chose, since LoaderFixture knows only one file per
    // generation; the decision then runs against this exact loader version.
    vr::DefinirArquivoVersao(std::string(VRUPDATE_TEST_SOURCE_DIR) + "/platform/fixtures/" + c.loader);
    Put("D3.TMP", "instalado");
    // A record under operation 3 with the requirement's default control number 5, so the file
    // counts as present and current.
    History(Hst("D3.TMP", "5", "3"));
    Req req;
    req.obj = "D3.TMP";
    req.op = "3";
    const Outcome o = Decide(req.Line(c.generation));
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.result, c.acts);
  }
}

TEST_F(DecisionTest, LogOfCreationDecisionAndDestruction) {
  Install("p", 3);
  // Two records, so that the construction reports "2 registro(s) lido(s)".
  History(Hst("A.DLL", "5", "2") + Hst("B.DLL", "5", "2"));
  Req req;
  req.obj = "C.EXE";
  req.op = "2";
  const Outcome o = Decide(req.Line(3));
  ASSERT_TRUE(o.result);
  const std::string lcm = Folder() + "log\\vrVerify.lcm";
  // The whole life of one TvrUpdVerificacao. Its destruction lines appear because Decide destroys
  // the decision in an inner scope before reading the log. The "" entry stands for a log line
  // shorter than the time prefix, which Decide keeps whole.
  EXPECT_TRUE(InOrder(
      o.log, {"#CREATE# TvrUpdVerificacao", "INICIO - Create...", Item("Criando definição do arquivo de requisitos..."),
              Item("Arquivos de requisitos definido com sucesso"), Item("Criando definição do arquivo de alterações..."),
              Item("Arquivos de alterações definido com sucesso"), Item("Criando definição do arquivo de histórico..."),
              Item("Arquivos de histórico definido com sucesso"), Item("Lendo histórico de atualizações (HST)..."),
              Item("2 registro(s) lido(s)"), Item("Histórico de atualizações lido com sucesso"), "FIM - Create",
              "INICIO - VerifiqueNecessidadeAtualizacao", Item("Atribuindo os dados dos requisitos..."),
              Item("Dados atribuídos com sucesso."), Item("INICIO - CompareArquivos..."), "INICIO - CompareArquivos....",
              Item("Iniciando a verificação de versão..."), "", " # Verificando a situação de \"C.EXE\"...",
              Item("Objeto não existente no histórico (HST)"), Item("Ação : Executar"), Item("Inserindo no cache..."),
              Item("Inserção OK"), Item("FIM - Verificando requisito"), Item("Fim da verificação"),
              "FIM - CompareArquivos", Item("FIM - CompareArquivos"),
              Item("Verificando a necessidade de atualização..."), Item("Detectada a necessidade de atualização."),
              Item("Salvando as alterações a serem executadas pelo atualizador..."), Item("Dados salvos em : " + lcm),
              Item("Salvando requisitos para vrExec..."), Item("Requisitos salvos com sucesso."),
              "FIM - VerifiqueNecessidadeAtualizacao", "INICIO - Destroy...", Item("Destruindo componentes de dados..."),
              Item("Componentes destruídos com sucesso"), "#DESTROY# TvrUpdVerificacao", "FIM - Destroy..."}));
  // Nothing is logged after the destructor's last line.
  EXPECT_EQ(o.log.back(), "FIM - Destroy...");
}

TEST_F(DecisionTest, NoRequirementsWriteNothingAndLeaveAnEarlierListAlone) {
  Install("p", 3);
  Put("log/vrVerify.lcm", "earlier\r\n");
  // An empty requirement text is not an error: the result is false and nothing is saved.
  const Outcome o = Decide("");
  EXPECT_FALSE(o.result);
  EXPECT_EQ(o.error, "");
  // The earlier list is neither deleted nor rewritten.
  EXPECT_EQ(o.lcm, std::vector<std::string>{"earlier"});
  EXPECT_FALSE(o.reqWritten);
}

// Several requirements in one text: the list keeps their order, the
// requirement file is the text unchanged, a lower-case "s" counts as
// available but builds no address, and the flags of one requirement never
// carry over to the next.
TEST_F(DecisionTest, AvailabilityFlagsAndLocations) {
  // The flags given to the first requirement, the flags expected in its alteration, and whether
  // the second and third addresses are built from "L2\" and "L3\".
  struct Case {
    int generation;
    const char *fl1, *fl2, *fl3;
    const char *out1, *out2, *out3;  // flags written
    bool orig2, orig3;               // second and third addresses built
  };
  // An empty first flag is written as "S" and an empty second or third as "N"; any other value is
  // written upper-cased. Only an upper-case "S" builds an address, so "s" becomes "S" with no
  // address and "x" becomes "X". Generation 2 has no third flag (null).
  const Case cases[] = {
      {3, "", "", "", "S", "N", "N", false, false},       {3, "S", "S", "S", "S", "S", "S", true, true},
      {3, "N", "s", "", "N", "S", "N", false, false},     {3, "n", "S", "S", "N", "S", "S", true, true},
      {3, "N", "N", "S", "N", "N", "S", false, true},     {3, "x", "S", "n", "X", "S", "N", true, false},
      {2, "", "", nullptr, "S", "N", nullptr, false, false}, {2, "N", "S", nullptr, "N", "S", nullptr, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(n));
    Install("c" + std::to_string(n++), c.generation);
    Req first, second;
    first.obj = "A.DLL";
    first.fl1 = c.fl1;
    first.fl2 = c.fl2;
    // A null third flag becomes "", which the 14-field line for generation 2 does not write at
    // all.
    first.fl3 = c.fl3 ? c.fl3 : "";
    second.obj = "B.DLL";
    // Sequence 8, control "0412" and operation 2 make the second requirement's line differ from
    // the first's in every field a mix-up could touch.
    second.seq = "8";
    second.ctl = "0412";
    second.op = "2";
    // The second requirement's flags are "S", "" and "", so any flag carried over from the first
    // would show in its alteration.
    second.fl1 = "S";
    const std::string text = first.Line(c.generation) + second.Line(c.generation);
    const Outcome o = Decide(text);
    ASSERT_EQ(o.error, "");
    Alt a, b;
    a.obj = "A.DLL";
    a.dest = Folder() + "A.DLL";
    a.orig = "L1\\A.DLL";
    a.orig2 = c.orig2 ? "L2\\A.DLL" : "";
    a.orig3 = c.orig3 ? "L3\\A.DLL" : "";
    a.fl1 = c.out1;
    a.fl2 = c.out2;
    // For generation 2 Alt::Line ignores fl3, so this "N" only matters in the third generation.
    a.fl3 = c.out3 ? c.out3 : "N";
    b.obj = "B.DLL";
    b.seq = "8";
    b.dest = Folder() + "B.DLL";
    b.orig = "L1\\B.DLL";
    // The control number is copied as text: the leading zero stays.
    b.ctl = "0412";  // the text as given
    b.op = "2";
    // The alterations keep the order of the requirements in the text.
    EXPECT_EQ(o.lcm, (std::vector<std::string>{a.Line(c.generation), b.Line(c.generation)}));
    EXPECT_EQ(o.req, text);
  }
}

// A loader of the third generation given the second generation's 14 fields:
// no third location, flag "N".
TEST_F(DecisionTest, ThirdGenerationLoaderWithFourteenFieldRequirements) {
  Install("p", 3);
  Req req;
  req.obj = "A.DLL";
  req.fl1 = "N";
  req.fl2 = "S";
  // 14 fields handed to a loader that reads 16.
  const Outcome o = Decide(req.Line(2));
  ASSERT_EQ(o.error, "");
  Alt a;
  a.obj = "A.DLL";
  a.dest = Folder() + "A.DLL";
  a.orig = "L1\\A.DLL";
  a.orig2 = "L2\\A.DLL";
  a.fl1 = "N";
  a.fl2 = "S";
  // The alteration is written in the 16-field layout, with an empty third address and the default
  // third flag "N".
  EXPECT_EQ(o.lcm, std::vector<std::string>{a.Line(3)});
}

// Each text holds an acting requirement followed by one whose first location is marked
// unavailable; the second ends the decision with an error, and the first requirement's alteration
// is not saved either.
TEST_F(DecisionTest, NoAvailableLocationEndsTheDecisionWithNothingSaved) {
  for (int generation : {2, 3}) {
    for (const char* op : {"1", "2", "3", "4", "6", "7", "8", "9", "10"}) {
      SCOPED_TRACE(std::string("generation ") + std::to_string(generation) + ", operation " + op);
      Install(std::string("g") + std::to_string(generation) + "op" + op, generation);
      Req acting, unavailable;
      acting.obj = "ANTES.EXE";
      acting.op = "2";
      unavailable.obj = "OBJ";
      unavailable.op = op;
      unavailable.fl1 = "N";
      // A file and a folder named OBJ exist, so that operations 3 and 4 would act on them.
      Put("OBJ", "");  // something to remove for 3
      ASSERT_EQ(platform::CreateFolders(Host("SUB/OBJ")), 0);
      // For operation 4 the destination "SUB" makes SUB\OBJ, the folder created above, the target.
      if (std::string(op) == "4") unavailable.dest = "SUB";
      const Outcome o = Decide(acting.Line(generation) + unavailable.Line(generation));
      EXPECT_TRUE(o.unavailable);
      // The message carries a CR LF between its two sentences, and the log holds it after
      // "EXCEPTION: ".
      const std::string text =
          "O servidor de atualização não está disponível. \r\nPor favor espere alguns minutos e tente novamente "
          "mais tarde.";
      EXPECT_EQ(o.error, text);
      EXPECT_TRUE(Contains(o.log, "EXCEPTION: " + text));
      EXPECT_FALSE(o.lcmWritten);
      EXPECT_FALSE(o.reqWritten);
    }
  }
  // The first generation has no flags at all.
  Install("g1", 1);
  // The first generation's 11 fields carry no flags, so the default "S" in Req is never written,
  // and the requirement acts as usual.
  Req req;
  req.obj = "OBJ";
  req.op = "2";
  const Outcome o = Decide(req.Line(1));
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.lcm.size(), 1u);
}

// Each malformed input ends the decision with a plain Exception, not a TvrUpdException, and leaves
// no list, no requirement file and an unchanged history.
TEST_F(DecisionTest, BadInputIsAClearErrorAndNothingIsWritten) {
  struct Case {
    const char* what;
    int generation;
    std::string text;
    std::string history;
    std::string error;
  };
  Req good;
  good.obj = "BOM.EXE";
  good.op = "2";
  // Copies of the good requirement with one field made unreadable as an integer.
  Req badCtl = good, badOp = good;
  badCtl.obj = "RUIM.EXE";
  badCtl.ctl = "1.5";
  badOp.obj = "RUIM.EXE";
  badOp.op = "dois";
  Req fileReq;
  fileReq.obj = "A.DLL";
  fileReq.crc = "CRC";
  // An empty line inside the text is read as a record with empty fields; a bad history record is
  // read when it comes before the match, and a bad operation raises even when no record matches; a
  // first-generation text lacks the newer loader's field flDisponivel2.
  const Case cases[] = {
      {"control number", 3, good.Line(3) + badCtl.Line(3), "", "'1.5' não é um valor inteiro válido"},
      {"operation", 2, good.Line(2) + badOp.Line(2), "", "'dois' não é um valor inteiro válido"},
      {"first generation too", 1, good.Line(1) + badCtl.Line(1), "", "'1.5' não é um valor inteiro válido"},
      {"empty line inside the text", 3, good.Line(3) + "\r\n" + good.Line(3), "", "'' não é um valor inteiro válido"},
      {"history record before the match", 3, good.Line(3), Hst("X", "?", "2") + Hst("BOM.EXE", "5", "2"),
       "'?' não é um valor inteiro válido"},
      {"history operation, no match", 3, good.Line(3), Hst("X", "5", "") + Hst("Y", "5", "2"),
       "'' não é um valor inteiro válido"},
      {"required CRC compared", 3, fileReq.Line(3), Hst("A.DLL", "5", "1"), "'CRC' não é um valor inteiro válido"},
      {"first-generation text for a newer loader", 3, good.Line(1), "", "O campo \"flDisponivel2\" não existe."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install("b" + std::to_string(n++), c.generation);
    // A.DLL exists in every case, so the CRC case reaches the comparison.
    Put("A.DLL", "x");
    if (!c.history.empty()) History(c.history);
    const Outcome o = Decide(c.text, /*verificarCRC=*/true);
    EXPECT_EQ(o.error, c.error);
    EXPECT_FALSE(o.updException);
    EXPECT_FALSE(o.lcmWritten);
    EXPECT_FALSE(o.reqWritten);
    EXPECT_EQ(o.hst, c.history);
  }
}

// Only the first record of a key counts; the key is the system code
// exactly, the object without regard to case and the operation; a bad record
// after the first match is never read.
TEST_F(DecisionTest, FirstMatchingHistoryRecordCounts) {
  struct Case {
    const char* what;
    std::string history;
    bool acts;
  };
  // The "01" record is skipped because the system code must equal "1" as text, and the operation-7
  // record because the operation differs; in both the current second record is the match. In the
  // last case a record of five fields is enough for the key and the control number.
  const Case cases[] = {
      {"current first, older second", Hst("C.EXE", "5", "2") + Hst("C.EXE", "4", "2"), false},
      {"older first, current second", Hst("c.exe", "4", "2") + Hst("C.EXE", "5", "2"), true},
      {"other system code first", Hst("C.EXE", "4", "2", kPC, "", "", "01") + Hst("C.EXE", "5", "2"), false},
      {"other operation first", Hst("C.EXE", "4", "7") + Hst("C.EXE", "5", "2"), false},
      {"bad record after the match", Hst("C.EXE", "5", "2") + Hst("X", "?", "?"), false},
      // A history written by hand: five fields and no line break at its end.
      {"current, the last line without its line break", "1;" + kPC + ";C.EXE;5;2", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install("h" + std::to_string(n++), 3);
    History(c.history);
    Req req;
    // Mixed case against "C.EXE" and "c.exe" in the history: the object is matched without regard
    // to case.
    req.obj = "c.Exe";
    req.op = "2";
    // Both requirements act or neither does, so the list holds 2 lines or none.
    const Outcome o = Decide(req.Line(3) + req.Line(3));  // twice: the second test finds the same record
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.lcm.size(), c.acts ? 2u : 0u);
  }
}

// Whether a record written by another computer counts. With UsaNomeComputador=N in the loader's
// configuration the names count as equal and the current record stops the update. With S, with no
// setting, or in the executor (no configuration, even when the file says N), the names are
// compared. A lower-case copy of the local name matches; an empty recorded name does not.
TEST_F(DecisionTest, ComputerNameRule) {
  struct Case {
    const char* config;  // UsaNomeComputador
    bool withIni;        // the loader passes its configuration, the executor none
    const char* recorded;
    bool acts;
    const char* item;
  };
  // The local name lower-cased character by character, to show that the comparison ignores case.
  const std::string lower = [] {
    std::string s = kPC;
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }();
  const Case cases[] = {
      {"N", true, "OUTRO", false, "Nomes dos computadores iguais"},
      {"S", true, "OUTRO", true, "Nomes dos computadores diferentes"},
      {"", true, "OUTRO", true, "Nomes dos computadores diferentes"},
      {"N", false, "OUTRO", true, "Nomes dos computadores diferentes"},
      {"S", true, lower.c_str(), false, "Nomes dos computadores iguais"},
      {"S", false, "", true, "Nomes dos computadores diferentes"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config) + (c.withIni ? " loader " : " executor ") + c.recorded);
    // An empty setting means no "vrCFG.ini" at all.
    Install("n" + std::to_string(n++), 3,
            *c.config ? std::string("[VRUPDATE]\r\nUsaNomeComputador=") + c.config + "\r\n" : std::string());
    History(Hst("C.EXE", "5", "2", c.recorded));
    Req req;
    req.obj = "C.EXE";
    req.op = "2";
    const Outcome o = Decide(req.Line(3), false, false, c.withIni);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.result, c.acts);
    EXPECT_TRUE(InOrder(o.log, {Item("Verificando \"Nome do computador\" requerido e local..."),
                                Item("Nome do computador requerido / local: \"" + kPC + "\" / \"" +
                                     Maiusculas(c.recorded)),
                                Item(c.item)}));
  }
}

// Operation-1 files: the CRC path with VerificarCRC, the size-and-time path
// without it, and the completion of a record that has neither.
TEST_F(DecisionTest, CrcAndSizeAndTimePaths) {
  // The signed decimal form of that CRC-32: 0xCBF43926 is 3421780262, minus 2^32 gives -873187034.
  const std::string content = "123456789";  // CRC-32 0xCBF43926
  const std::string crc = "-873187034";
  const std::string dt = "02/01/2020 03:04:05";
  struct Case {
    const char* what;
    bool verificarCRC;
    const char* reqCrc;
    const char* tm;
    const char* dt;
    bool acts;
    std::vector<std::string> items;
  };
  // A required CRC of "0" skips the CRC comparison. Without VerificarCRC the record's size and
  // time are compared with the file's; the time case differs by one second. When the required CRC
  // is "", neither comparison is made, and the object counts as current even though the recorded
  // size is 10.
  const Case cases[] = {
      {"CRC equal", true, "-873187034", "", "", false,
       {"Verificando \"CRC\" requerido e local...", "Pegando CRC local...", "CRC pego com sucesso.",
        "CRC requerido / local : \"-873187034\" / \"-873187034", "CRCs iguais.", "Objeto já atualizado"}},
      {"CRC different", true, "12345", "", "", true,
       {"CRC requerido / local : \"12345\" / \"-873187034", "CRCs diferentes.", "Objeto desatualizado"}},
      {"no CRC required", true, "0", "", "", false, {"Verificando \"CRC\" requerido e local...", "Objeto já atualizado"}},
      {"size and time equal", false, "12345", "9", "02/01/2020 03:04:05", false,
       {"Verificando \"Tamanho\" e \"Data e hora\" do arquivo...", "Pegando dados do arquivo local...",
        "Dados pegos com sucesso.", "Tamanho requerido / local: \"9\" / \"9\"",
        "Data e hora requerido / local: \"02/01/2020 03:04:05\" / \"02/01/2020 03:04:05\"",
        "Dados dos arquivos iguais.", "Objeto já atualizado"}},
      {"size different", false, "12345", "10", "02/01/2020 03:04:05", true,
       {"Tamanho requerido / local: \"10\" / \"9\"", "Dados dos arquivos diferentes.", "Objeto desatualizado"}},
      {"time different", false, "0", "9", "02/01/2020 03:04:06", true, {"Dados dos arquivos diferentes."}},
      {"no CRC: the record alone decides", false, "", "10", "01/01/2000 00:00:00", false, {"Objeto já atualizado"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install("k" + std::to_string(n++), 3);
    Put("A.DLL", content);
    // Sets both the access and modification times to the moment the recorded dt stands for, so
    // that the size-and-time path compares equal times.
    struct utimbuf times{1577934245, 1577934245};  // 2020-01-02 03:04:05 UTC
    ASSERT_EQ(::utime(Host("A.DLL").c_str(), &times), 0);
    const std::string history = Hst("A.DLL", "5", "1", kPC, c.tm, c.dt);
    History(history);
    Req req;
    req.obj = "A.DLL";
    req.crc = c.reqCrc;
    const Outcome o = Decide(req.Line(3), c.verificarCRC);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.result, c.acts);
    std::vector<std::string> items;
    for (const std::string& i : c.items) items.push_back(Item(i));
    EXPECT_TRUE(InOrder(o.log, items));
    EXPECT_EQ(o.hst, history);
    // The CRC of the local file is only taken when VerificarCRC is set.
    EXPECT_FALSE(Contains(o.log, Item("Pegando CRC local...")) && !c.verificarCRC);
  }

  // A record without size and time, or with only one of them, is completed
  // from the installed file, saved at once, and the object counts as
  // current; a required "0" is a CRC here.
  struct utimbuf times{1577934245, 1577934245};
  Req req;
  req.obj = "A.DLL";
  req.crc = "0";
  Req other;
  other.obj = "C.EXE";
  other.op = "2";
  // A record with only the time and one with only the size: both are completed.
  const std::pair<std::string, std::string> partial[] = {{"", dt}, {"9", ""}};
  for (const auto& [tm, time] : partial) {
    SCOPED_TRACE("recorded size \"" + tm + "\" and time \"" + time + "\"");
    // The folders "completar" and "completar9" keep the two runs apart.
    Install("completar" + tm, 3);
    Put("A.DLL", content);
    ASSERT_EQ(::utime(Host("A.DLL").c_str(), &times), 0);
    // A second record shows that the rest of the history is written back as it was.
    History(Hst("A.DLL", "5", "1", kPC, tm, time) + Hst("B.DLL", "3", "2"));
    const Outcome o = Decide(req.Line(3) + other.Line(3));
    ASSERT_EQ(o.error, "");
    // A.DLL counts as current once its record is completed; only C.EXE acts.
    EXPECT_EQ(o.lcm.size(), 1u);  // only C.EXE
    // The completed record carries the file's size 9 and its time.
    EXPECT_EQ(o.hst, "1;" + kPC + ";A.DLL;5;1;x;9;" + dt + "\r\n" + Hst("B.DLL", "3", "2"));
    EXPECT_TRUE(InOrder(o.log, {Item("Arquivo sem \"Tamanho\" e \"Data e hora\"."), Item("Pegando dados do arquivo..."),
                                Item("Tamanho: \"9\" - Data e hora: \"" + dt + "\""),
                                Item("Gravando dados do arquivo no HST..."), Item("Dados gravados com sucesso."),
                                Item("Objeto já atualizado")}));
  }

  // The completion is saved even when a later requirement ends the decision.
  Install("completar2", 3);
  Put("A.DLL", content);
  ASSERT_EQ(::utime(Host("A.DLL").c_str(), &times), 0);
  History(Hst("A.DLL", "5", "1"));
  // An unreadable control number on the requirement after A.DLL.
  other.ctl = "x";
  const Outcome failed = Decide(req.Line(3) + other.Line(3));
  EXPECT_EQ(failed.error, "'x' não é um valor inteiro válido");
  // The completion was written to the history before the later requirement failed, and it stays.
  EXPECT_EQ(failed.hst, "1;" + kPC + ";A.DLL;5;1;x;9;" + dt + "\r\n");
  EXPECT_FALSE(failed.lcmWritten);
}

// The comparison routines on their own.
TEST_F(DecisionTest, CompareCrcAndIntegrity) {
  Install("p", 3);
  Put("A.DLL", "123456789");
  TvrUpdLog log;
  TvrUpdVerificacao v(log, nullptr, 1, nullptr);
  // Drops the construction lines, so the checks below see only what the comparisons log.
  log.Linhas.clear();

  // The running program (which does not even exist here) is never read.
  EXPECT_TRUE(v.CompareCRC(Folder() + "ZEB.EXE", "1"));
  EXPECT_TRUE(log.Linhas.empty());
  // A missing file fails a required CRC, except when the required CRC is "0".
  EXPECT_FALSE(v.CompareCRC(Folder() + "FALTA.DLL", "1"));
  EXPECT_TRUE(v.CompareCRC(Folder() + "FALTA.DLL", "0"));
  EXPECT_TRUE(v.CompareCRC(Folder() + "A.DLL", "-873187034"));
  // Both the name's case and the sign of the CRC differ from the file's; the comparison fails.
  EXPECT_FALSE(v.CompareCRC(Folder() + "a.dll", "873187034"));

  // Neither call may throw: a "0" on a missing file and a matching CRC both pass.
  v.VerifiqueIntegridade(Folder() + "FALTA.DLL", "0");
  v.VerifiqueIntegridade(Folder() + "A.DLL", "-873187034");
  const std::string message33 =
      "Arquivo \"" + Folder() + "FALTA.DLL\" não está íntegro. Não é possível completar a atualização do sistema.";
  try {
    v.VerifiqueIntegridade(Folder() + "FALTA.DLL", "5");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), message33);
  }
  std::vector<std::string> texts;
  // Drops the 22-character time prefix as Decide does; every line here is assumed to be longer
  // than that.
  for (const std::string& l : log.Linhas) texts.push_back(l.substr(22));
  EXPECT_TRUE(InOrder(texts, {Item("Verificando integridade do arquivo \"" + Folder() + "A.DLL\"..."),
                              Item("Integridade OK."),
                              Item("Verificando integridade do arquivo \"" + Folder() + "FALTA.DLL\"..."),
                              Item("ERRO: Arquivo NÃO está íntegro.")}));
}

// Only a regular file of the requirement's name is read for its CRC: a link
// (to a file only the running user may read) is not followed, so its CRC
// never reaches the log, and a pipe does not hold the check; neither, nor a
// socket, is the required file.
TEST_F(DecisionTest, CrcIsReadOnlyFromARegularFileOfItsOwnName) {
  Install("p", 3);
  Put("SEGREDO.TXT", "123456789");
  // Only the owner may read the target, standing for a file the running user can read and others
  // cannot.
  ASSERT_EQ(::chmod(Host("SEGREDO.TXT").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(Host("SEGREDO.TXT").c_str(), Host("LINK.DLL").c_str()), 0);
  // A FIFO: opening it for reading waits until a writer opens it.
  ASSERT_EQ(::mkfifo(Host("CANO.DLL").c_str(), 0666), 0);
  TvrUpdLog log;
  TvrUpdVerificacao v(log, nullptr, 1, nullptr);
  log.Linhas.clear();

  // Even the CRC of the link's target does not match, since the link itself is not read.
  EXPECT_FALSE(v.CompareCRC(Folder() + "LINK.DLL", "-873187034"));  // the CRC of what it points to
  log.Linhas.clear();
  EXPECT_FALSE(v.CompareCRC(Folder() + "LINK.DLL", "1"));
  // No log line may carry the digits of the target's CRC.
  for (const std::string& line : log.Linhas) EXPECT_EQ(line.find("873187034"), std::string::npos) << line;
  ASSERT_FALSE(log.Linhas.empty());
  EXPECT_TRUE(log.Linhas.back().ends_with(" - CRCs diferentes.")) << log.Linhas.back();

  ASSERT_NO_FATAL_FAILURE(MakeSocketFile(Host("TOMADA.DLL")));
  log.Linhas.clear();
  EXPECT_FALSE(v.CompareCRC(Folder() + "TOMADA.DLL", "1"));
  ASSERT_FALSE(log.Linhas.empty());
  EXPECT_TRUE(log.Linhas.back().ends_with(" - CRCs diferentes.")) << log.Linhas.back();

  // The check runs apart, so that a check held by the pipe can be let go.
  auto check = std::async(std::launch::async, [&] {
    try {
      v.VerifiqueIntegridade(Folder() + "CANO.DLL", "1");
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  });
  // If the check is still held after 60 seconds, opening the pipe for writing and closing it gives
  // the reader end-of-file, so the thread ends and get() can return.
  if (check.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the check waits on the pipe";
    const int writer = ::open(Host("CANO.DLL").c_str(), O_WRONLY);
    ::close(writer);
  }
  // The pipe does not count as the required file, so the integrity check fails.
  EXPECT_EQ(check.get(), "Arquivo \"" + Folder() + "CANO.DLL\" não está íntegro. Não é possível completar a "
                         "atualização do sistema.");
}

// Only update requirements are checked: the running program with a wrong CRC and an operation-2
// requirement for a missing file are skipped. A missing file whose required CRC is empty passes as
// well, and B.DLL is found through its destination "SUB".
TEST_F(DecisionTest, IntegrityOfTheWholeSystem) {
  Install("p", 3);
  Put("A.DLL", "123456789");
  Put("SUB/B.DLL", "123456789");
  Req a, b, self, run, nocrc;
  a.obj = "A.DLL";
  a.crc = "-873187034";
  b.obj = "B.DLL";
  b.dest = "SUB";
  b.op = "5";
  b.crc = "-873187034";
  self.obj = "ZEB.EXE";  // the running program: skipped
  self.crc = "1";
  run.obj = "FALTA.EXE";  // not an update: skipped
  run.op = "2";
  run.crc = "1";
  nocrc.obj = "FALTA.DLL";
  {
    TvrUpdLog log;
    TvrUpdVerificacao v(log, nullptr, 1, nullptr);
    // The requirements are loaded directly through SetTexto, without
    // VerifiqueNecessidadeAtualizacao.
    v.Requisitos->SetTexto(a.Line(3) + b.Line(3) + self.Line(3) + run.Line(3) + nocrc.Line(3));
    v.VerifiqueIntegridadeSistema();
    EXPECT_TRUE(log.Linhas.back().ends_with(" - Verificação OK"));
  }
  // New content gives B.DLL a different CRC; the error names its path in the system's form, with a
  // backslash after SUB.
  Put("SUB/B.DLL", "changed");
  TvrUpdLog log;
  TvrUpdVerificacao v(log, nullptr, 1, nullptr);
  v.Requisitos->SetTexto(a.Line(3) + b.Line(3));
  try {
    v.VerifiqueIntegridadeSistema();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Arquivo \"" + Folder() + "SUB\\B.DLL\" não está íntegro. Não é possível "
                                     "completar a atualização do sistema.");
  }
}

// The requirement that names the executor program never becomes an
// alteration; when it is current nothing is copied.
TEST_F(DecisionTest, CurrentExecutorIsLeftAlone) {
  // The executor's requirement, in mixed case against "vrExec.exe" on disk and "VREXEC.EXE" in the
  // history, is checked by size and time and by CRC, yet only C.EXE reaches the list.
  for (int generation = 1; generation <= 3; ++generation) {
    SCOPED_TRACE(generation);
    Install("e" + std::to_string(generation), generation);
    Put("vrExec.exe", "123456789");
    struct utimbuf times{1577934245, 1577934245};
    ASSERT_EQ(::utime(Host("vrExec.exe").c_str(), &times), 0);
    // The record is under operation 5 with the file's size 9 and its time, so the size-and-time
    // comparison finds the files equal.
    const std::string history = Hst("VREXEC.EXE", "5", "5", kPC, "9", "02/01/2020 03:04:05");
    History(history);
    Req exec, other;
    exec.obj = "vrexec.EXE";
    exec.op = "5";
    exec.crc = "-873187034";
    other.obj = "C.EXE";
    other.op = "2";
    const Outcome o = Decide(exec.Line(generation) + other.Line(generation));
    ASSERT_EQ(o.error, "");
    ASSERT_EQ(o.lcm.size(), 1u);
    // Sequence 7, then the object: the only alteration is the one for C.EXE.
    EXPECT_TRUE(o.lcm[0].starts_with("1;7;C.EXE;")) << o.lcm[0];
    EXPECT_EQ(o.hst, history);
    // The size-and-time comparison and "Objeto já atualizado" come before the CRC comparison.
    EXPECT_TRUE(InOrder(o.log, {" # Verificando a situação de \"vrexec.EXE\"...", Item("Dados dos arquivos iguais."),
                                Item("Objeto já atualizado"), Item("CRCs iguais."),
                                Item("FIM - Verificando requisito")}));
    // No copy of the executor is logged.
    EXPECT_FALSE(Contains(o.log, Item(Folder() + "vrExec.exe desatualizado. Copiando a versão nova...")));
  }
}

TEST(InterpreteErroFTPTest, ServerReplyOfAFailedConnection) {
  struct Case {
    std::string text;
    bool ftp;
    std::string message;
  };
  const std::string prefix = "Não foi possível tentar a atualização no segundo local update. Retorno do FTP: ";
  // An ExceptionClass with a value makes the text an FTP error. The keys match without regard to
  // case and take ":" or "=". The server's message is trimmed and any ":" in it becomes "=", as
  // "a: b" gives "a= b". With no server message only the prefix is returned. Without
  // ExceptionClass, or with an empty one, the result is false.
  const Case cases[] = {
      {"Não foi possível atualizar \"vrExec.exe\". Motivo: Não foi possível conectar-se com o servidor de FTP: "
       "ftp://h:21\r\nProvável causa : Usuário ou senha inválida.\r\nMensagem original do servidor: \"530 Login "
       "incorrect.\"\r\nExceptionClass=EFTPSError",
       true, prefix + "\"530 Login incorrect.\""},
      {"x\nexceptionclass:E\nMENSAGEM ORIGINAL DO SERVIDOR:  \"a: b\"  ", true, prefix + "\"a= b\""},
      {"x\r\nExceptionClass=E", true, prefix},
      {"Erro ao transferir o arquivo: \"a\"\r\nMensagem original do servidor: \"550\"", false, ""},
      {"x\r\nExceptionClass=\r\nMensagem original do servidor: \"550\"", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // A sentinel showing that a false result leaves the message untouched.
    std::string message = "unchanged";
    // "segundo" is the location's name, placed into the prefix of the message.
    EXPECT_EQ(TvrUpdVerificacao::InterpreteErroFTP(c.text, "segundo", message), c.ftp) << c.text;
    EXPECT_EQ(message, c.ftp ? c.message : "unchanged") << c.text;
  }
}

}  // namespace

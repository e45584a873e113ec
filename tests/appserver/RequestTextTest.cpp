// The request object's text form byte for byte against hand-written files,
// read back; the transfer object's "Data" and validation; the interface
// lists; the balancer's request.
#include <gtest/gtest.h>

#include "appserver/uvrFuncoesTCP.h"
#include "appserver/uvrObjDadosRequisito.h"
#include "appserver/uvrParametrosBalanceador.h"
#include "appserver/uvrTransferenciaObjeto.h"
#include "support/TempDir.h"

using namespace vr;
using namespace vrtest;

namespace {

// Reads an expected text from the request fixtures under the source tree named at build time by
// VRUPDATE_TEST_SOURCE_DIR, so each comparison is against the bytes stored in that file.
std::string Fixture(const std::string& name) {
  return ReadFile(std::string(VRUPDATE_TEST_SOURCE_DIR) + "/appserver/fixtures/request/" + name);
}

// Sets only the three codes; every other field keeps its default, so the requests below differ
// only in what each one assigns.
TvrObjDadosRequisito Request(std::int32_t sistema, std::int32_t generico, std::int32_t local) {
  TvrObjDadosRequisito r;
  r.CdSistema = sistema;
  r.CdSistemaGenerico = generico;
  r.CdLocalUpdate = local;
  return r;
}

}  // namespace

// Each request has its own case: a short one with plain values, one whose Endereco holds CR LF
// line breaks and whose user name has an apostrophe and accents, and one with a 130-byte name and
// a 64-character IP.
TEST(RequestTextTest, TextFormsByteForByte) {
  TvrObjDadosRequisito shortOne = Request(12, -1, 0);
  shortOne.Endereco = "http://srv/vr";
  shortOne.NomeMaquina = "PC01";
  shortOne.UsuarioMaquina = "joana";
  shortOne.LocalIP = "10.0.0.5";

  TvrObjDadosRequisito longOne = Request(7, -1, -1);
  longOne.Endereco =
      "IP=10.0.0.5|MASK=255.255.255.0\r\nIP=192.168.10.27|MASK=255.255.255.0\r\nIP=172.16.0.1|MASK=255.255.0.0\r\n";
  longOne.UsuarioMaquina = "joão d'ávila";
  longOne.LocalIP = "10.0.0.5";

  TvrObjDadosRequisito accented = Request(1, 0, 3);
  for (int i = 0; i < 65; ++i) accented.NomeMaquina += "ç";  // 65 characters, 130 bytes
  accented.LocalIP = std::string(64, 'x');                   // exactly 64: one line

  const struct {
    const char* file;
    const TvrObjDadosRequisito* request;
  } rows[] = {{"short.txt", &shortOne}, {"long.txt", &longOne}, {"accented.txt", &accented}};
  for (const auto& row : rows) {
    // Each row is written, compared byte for byte with its fixture, then parsed back; the result
    // must be a TvrObjDadosRequisito that keeps every field set above, so quoting, line breaks and
    // long values must survive the round trip.
    const std::string text = TvrTransferenciaObjeto::ObjetoParaTexto(*row.request);
    EXPECT_EQ(text, Fixture(row.file)) << row.file;
    auto back = TvrTransferenciaObjeto::TextoParaComponente(text);
    auto* read = dynamic_cast<TvrObjDadosRequisito*>(back.get());
    ASSERT_NE(read, nullptr) << row.file;
    EXPECT_EQ(read->Stored().size(), row.request->Stored().size());
    EXPECT_EQ(read->CdSistemaGenerico, row.request->CdSistemaGenerico);
    EXPECT_EQ(read->Endereco, row.request->Endereco) << row.file;
    EXPECT_EQ(read->NomeMaquina, row.request->NomeMaquina) << row.file;
    EXPECT_EQ(read->UsuarioMaquina, row.request->UsuarioMaquina) << row.file;
    EXPECT_EQ(read->LocalIP, row.request->LocalIP) << row.file;
  }
}

// Data is written as hex inside braces, with a four-byte count in front of the bytes themselves.
TEST(RequestTextTest, DataValueAndValidation) {
  TvrTransferenciaObjeto objeto;
  for (std::uint8_t b = 0; b < 40; ++b) objeto.Data.push_back(b);
  EXPECT_EQ(objeto.ParaTexto(), Fixture("data.txt"));
  TvrTransferenciaObjeto small;
  small.Data = {1, 2, 3};
  // Worked example: the three bytes 1, 2, 3 become {03000000010203}, which is the count 3 as four
  // little-endian bytes followed by 01 02 03.
  EXPECT_EQ(small.ParaTexto(), "object TvrTransferenciaObjeto\r\n  Data = {03000000010203}\r\nend\r\n");
  // Read back, the value keeps its count bytes.
  auto back = TvrTransferenciaObjeto::TextoParaObjeto(small.ParaTexto());
  EXPECT_EQ(back->Data, (std::vector<std::uint8_t>{3, 0, 0, 0, 1, 2, 3}));
  // An empty Data is left out of the text, so only the object line and the end line remain.
  EXPECT_EQ(TvrTransferenciaObjeto().ParaTexto(), "object TvrTransferenciaObjeto\r\nend\r\n");

  TvrTransferenciaObjeto recusado;
  // A handler that sets valido to false and gives a non-blank message makes ParaTexto throw
  // instead of writing anything.
  recusado.OnValidar = [](TvrTransferenciaObjeto&, bool& valido, std::string& mensagem) {
    valido = false;
    mensagem = "Dados incompletos";
  };
  EXPECT_THROW(recusado.ParaTexto(), EMsgDadosInvalidosParaTransferencia);
  // A blank message, as the system trims its texts (blanks and control
  // characters), refuses nothing.
  for (const char* blank : {"  ", " \t\v\f\r\n\x01 "}) {
    SCOPED_TRACE(::testing::PrintToString(blank));
    recusado.OnValidar = [blank](TvrTransferenciaObjeto&, bool& valido, std::string& mensagem) {
      valido = false;
      mensagem = blank;
    };
    EXPECT_EQ(recusado.ParaTexto(), "object TvrTransferenciaObjeto\r\nend\r\n");
  }

  // short.txt holds a TvrObjDadosRequisito rather than a transfer object, so TextoParaObjeto
  // refuses it even though TextoParaComponente reads it.
  EXPECT_THROW(TvrTransferenciaObjeto::TextoParaObjeto(Fixture("short.txt")), Exception);
  // The rows are an unknown class, a text where CdSistema needs a number, an unclosed quote, an
  // unknown property, a header with no class, and an empty text; each one must throw.
  const char* broken[] = {"object TvrDesconhecido\r\nend\r\n", "object TvrObjDadosRequisito\r\n  CdSistema = 'x'\r\nend\r\n",
                          "object TvrObjDadosRequisito\r\n  Endereco = 'aberto\r\nend\r\n",
                          "object TvrObjDadosRequisito\r\n  Outro = 1\r\nend\r\n", "objeto\r\n", ""};
  for (const char* text : broken) EXPECT_THROW(TvrTransferenciaObjeto::TextoParaComponente(text), Exception) << text;
}

// Texts naming the dataset field classes are read back into a component of
// that class, which writes the same text again; other field classes stay
// unknown.
TEST(RequestTextTest, DatasetFieldsAreReadBack) {
  // Named and unnamed headers, a #13#10 break inside a quoted value, a negative number and
  // True/False values must all be written back unchanged.
  const char* texts[] = {
      "object cdSistema: TIntegerField\r\n  FieldName = 'CD_SISTEMA'\r\n  Required = True\r\nend\r\n",
      "object nmObjeto: TStringField\r\n  DisplayLabel = 'Objeto'#13#10'novo'\r\n  FieldName = 'NM_OBJETO'\r\n"
      "  Size = 120\r\nend\r\n",
      "object TFloatField\r\n  FieldName = 'VL_TAXA'\r\n  Precision = -15\r\nend\r\n",
      "object dtAtualizacao: TDateTimeField\r\n  FieldName = 'DT_ATUALIZACAO'\r\nend\r\n",
      "object nuControle: TNumericField\r\nend\r\n",
      "object vlPreco: TCurrencyField\r\n  FieldName = 'VL_PRECO'\r\n  Visible = False\r\nend\r\n",
  };
  for (const std::string text : texts) {
    std::unique_ptr<platform::TComponent> field;
    ASSERT_NO_THROW(field = TvrTransferenciaObjeto::TextoParaComponente(text)) << text;
    EXPECT_EQ(TvrTransferenciaObjeto::ObjetoParaTexto(*field), text);
  }
  // TBooleanField is not one of the field classes the reader knows.
  EXPECT_THROW(TvrTransferenciaObjeto::TextoParaComponente("object TBooleanField\r\nend\r\n"), Exception);
  EXPECT_THROW(TvrTransferenciaObjeto::TextoParaObjeto(texts[0]), Exception);  // not a transfer object
}

// ListarIPsMascaras writes one IP=…|MASK=… line with CR LF for each interface except the loopback,
// while ListarInterfacesRede(true, …) writes every interface with its broadcast, status and kind.
TEST(RequestTextTest, InterfaceLists) {
  // The fields are, in order: address, mask, broadcast, up, broadcasts, loopback, as the expected
  // lines below show.
  std::vector<platform::NetworkInterface> station = {
      {"10.0.0.5", "255.255.255.0", "10.0.0.255", true, true, false},
      {"127.0.0.1", "255.0.0.0", "0.0.0.0", true, false, true},
  };
  EXPECT_EQ(ListarIPsMascaras(station), "IP=10.0.0.5|MASK=255.255.255.0\r\n");
  EXPECT_EQ(ListarInterfacesRede(true, station),
            " IP=10.0.0.5, Mask=255.255.255.0, Broadcast=10.0.0.255, Status=UP, Broadcasts=YES, Interface=NETWORK\r\n"
            " IP=127.0.0.1, Mask=255.0.0.0, Broadcast=0.0.0.0, Status=UP, Broadcasts=NOT, Interface=LOOPBACK\r\n");
  EXPECT_EQ(ListarIPsMascaras({}), "");
  // More than 13 interfaces are all listed.
  std::vector<platform::NetworkInterface> many;
  // None of these interfaces is up, yet all 20 are listed, one line each.
  for (int i = 0; i < 20; ++i) many.push_back({"10.0.1." + std::to_string(i), "255.255.255.0", "", false, false, false});
  const std::string lista = ListarIPsMascaras(many);
  EXPECT_NE(lista.find("IP=10.0.1.19|MASK=255.255.255.0\r\n"), std::string::npos);
  EXPECT_EQ(std::count(lista.begin(), lista.end(), '\n'), 20);
  // This host: the loopback is never in the list.
  EXPECT_EQ(ListarIPsMascaras().find("IP=127.0.0.1|"), std::string::npos);
  EXPECT_EQ(ObterIPPorNome("localhost"), "127.0.0.1");
  EXPECT_EQ(ObterIPPorNome("nome-que-nao-existe.invalid"), "");
}

// MontarParametrosBalanceador writes a name=value line with CR LF only for each non-empty
// argument, in the order tried servers, type, version, system, so all-empty arguments give an
// empty string.
TEST(RequestTextTest, BalancerRequest) {
  const struct {
    const char* tried;
    const char* type;
    const char* version;
    const char* system;
    const char* request;
  } rows[] = {
      {"", "", "", "", ""},
      {"", "HTTP", "", "12", "psTipoConexao=HTTP\r\npsCdSistema=12\r\n"},
      {"", "SOCKET", "", "12", "psTipoConexao=SOCKET\r\npsCdSistema=12\r\n"},
      {"srv1;srv2", "SOCKET", "4.0", "3",
       "psLstServidoresJaTentados=srv1;srv2\r\npsTipoConexao=SOCKET\r\npsVersaoSistema=4.0\r\npsCdSistema=3\r\n"},
      {"a\r\npsCdSistema=99", "HTTP\n", "", "1\r", "psLstServidoresJaTentados=apsCdSistema=99\r\npsTipoConexao=HTTP\r\n"
                                                  "psCdSistema=1\r\n"},
  };
  // The last row shows CR and LF being removed from each value, so "a\r\npsCdSistema=99" becomes
  // the single value "apsCdSistema=99" and cannot add a line of its own.
  for (const auto& row : rows) {
    EXPECT_EQ(MontarParametrosBalanceador(row.tried, row.type, row.version, row.system), row.request) << row.request;
  }
}

/*
 * Tests the text helpers behind the database layer, each against a table of inputs and expected
 * results. They cover values written into ODBC connection strings, named parameters turned into
 * markers, a name=value list matched regardless of case, and the deciphering of stored values.
 */
#include <gtest/gtest.h>

#include "core/EncipherFixture.h"
#include "core/config/uvrUpdCriptografia.h"
#include "loader/database/NameValueList.h"
#include "loader/database/OdbcSupport.h"
#include "loader/database/uvrCriptografia.h"

using namespace vr;

namespace {

// A value is wrapped in braces when it holds ';' or '}' or has a blank at either end, and each '}'
// inside is doubled. For example, "x}y" becomes "{x}}y}", while "p@ss=word" stays as it is.
TEST(ConnectionStringValueTest, ValuesThatCouldAddKeysAreBracedAndEscaped) {
  const struct {
    const char* value;
    const char* written;
  } cases[] = {
      {"admin", "admin"},
      {"", ""},
      {"p@ss=word", "p@ss=word"},  // "=" inside a value splits nothing
      {"a;DSN=other", "{a;DSN=other}"},
      {"x}y", "{x}}y}"},
      {"pw;x}y", "{pw;x}}y}"},
      {"{abc}", "{{abc}}}"},
      {"}};UID=root", "{}}}};UID=root}"},
      {" lead", "{ lead}"},
      {"trail ", "{trail }"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectionStringValue(c.value), c.written) << c.value;
}

// A ':' followed by a name becomes '?' only outside quotes and comments, and the names are listed
// in order with repeats. "::", a lone ':' and text after an unclosed quote stay as written.
TEST(NamedParametersTest, NamesBecomeMarkersOutsideQuotesAndComments) {
  const struct {
    const char* sql;
    const char* statement;
    std::vector<std::string> names;
  } cases[] = {
      {"select * from t where a = :a and b=:B_2", "select * from t where a = ? and b=?", {"a", "B_2"}},
      {"where (x = :cdSistema\n  or x = :cdSistemaGenerico) and y = :cdSistema",
       "where (x = ?\n  or x = ?) and y = ?",
       {"cdSistema", "cdSistemaGenerico", "cdSistema"}},
      {"select ':no', \"c:ol\" from t where a = :yes", "select ':no', \"c:ol\" from t where a = ?", {"yes"}},
      {"select 'it''s :no' where a=:p", "select 'it''s :no' where a=?", {"p"}},
      {"select x::int, y -- :no\n from t /* :no */ where z = :z",
       "select x::int, y -- :no\n from t /* :no */ where z = ?",
       {"z"}},
      {"select a : b, c:", "select a : b, c:", {}},
      {"select 'open :quote", "select 'open :quote", {}},
  };
  for (const auto& c : cases) {
    const StatementWithMarkers result = SplitNamedParameters(c.sql);
    EXPECT_EQ(result.Statement, c.statement) << c.sql;
    EXPECT_EQ(result.Names, c.names) << c.sql;
  }
}

// Only the first '=' splits a line, so "Password=x=y" gives "x=y". SetValue rewrites a line under
// the given name, appends a new name at the end, and drops the line for an empty value.
TEST(NameValueListTest, NamesInAnyCaseAndEmptyValuesRemoveTheirLine) {
  NameValueList list;
  list.Lines = {"user name=ana", "Password=x=y"};
  EXPECT_EQ(list.Value("USER NAME"), "ana");
  EXPECT_EQ(list.Value("password"), "x=y");
  EXPECT_EQ(list.Value("user"), "");
  list.SetValue("USER NAME", "bia");
  list.SetValue("BLOB SIZE", "32");
  list.SetValue("PASSWORD", "");
  EXPECT_EQ(list.Lines, (std::vector<std::string>{"USER NAME=bia", "BLOB SIZE=32"}));
}

TEST(DatabaseCipherTest, BlankValuesAreEmptyOthersDecipherAsTheSharedCipher) {
  // Started before any value is deciphered.
  StartPasswordCipher();
  for (const char* blank : {"", " ", "   \t ", "\r\n"})
    EXPECT_EQ(uvrCriptografia::Descriptografar(blank), "") << blank;
  const std::string enciphered = vrtest::Enciphered("s3nh@;x");
  EXPECT_EQ(uvrCriptografia::Descriptografar(enciphered), "s3nh@;x");
  // Not enciphered text: the shared cipher's error, without the value.
  try {
    uvrCriptografia::Descriptografar("\xFF\xFE");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).find("\xFF"), std::string::npos);
  }
}

}  // namespace

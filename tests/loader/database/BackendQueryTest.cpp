// The same scenarios on SQLite and on a PostgreSQL server of the test: the
// login, parameters of each type, NULLs, column labels in any case, texts
// beyond ASCII, the isolation level.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/EncipherFixture.h"
#include "core/config/uvrUpdCriptografia.h"
#include "loader/database/OdbcSupport.h"
#include "loader/database/uvrCriptografia.h"
#include "loader/database/uvrDatabase.h"
#include "loader/database/uvrQuery.h"
#include "peers/DatabaseBackend.h"
#include "support/TempDir.h"

using namespace vr;
using vrtest::Backend;
using vrtest::DatabaseBackend;

namespace {

// In "pessoa", row 1 has NULL nota and senha. Row 2 has a name beyond ASCII, nota "12.00" and an
// enciphered password. Row 3 has a name holding ';', nota "abc" and a password of three blanks.
class BackendQueryTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    backend_ = std::make_unique<DatabaseBackend>(GetParam(), temp_.Path(), vrtest::UniqueDataSourceName("vrdb"));
    backend_->Run(
        "create table pessoa (id integer, nome varchar(40), flag char(1), nota varchar(20), senha "
        "varchar(40));\n"
        "insert into pessoa values (1, 'Ana', 'S', NULL, NULL), (2, 'Jo\xC3\xA3o \xE2\x82\xAC', 'N', "
        "'12.00', " +
        vrtest::SqlLiteral(vrtest::Enciphered("s\xE9nha")) +
        "),\n"
        "  (3, 'Z\xC3\xA9;x', 'S', 'abc', '   ');\n");
  }

  // Connected with the application's login through `access` (and, for
  // SQLDirect with a server name, the connection string).
  void Connect(TvrDatabase& db, TAccessTypeDB access, const std::string& server = "") {
    // The login prompt is turned off and every setting is made before SetConnected(true), the step
    // that opens the connection. The server type is SQL Server on both backends.
    db.SetLoginPrompt(false);
    db.SetAccessTypeDB(access);
    db.SetAliasName(backend_->DataSource());
    db.SetTipoBanco(TvrTipoBanco::tbSqlServer);
    db.SetvrServer(server);
    db.SetConnectionUser(DatabaseBackend::kUser);
    db.SetConnectionPassword(DatabaseBackend::kPassword);
    db.SetConnected(true);
  }

  bool OnPostgres() const { return GetParam() == Backend::PostgreSQL; }

  vrtest::TempDir temp_;
  std::unique_ptr<DatabaseBackend> backend_;
};

INSTANTIATE_TEST_SUITE_P(Backends, BackendQueryTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& p) { return vrtest::BackendName(p.param); });

// Each access logs in with the application's login. The label "N" is read back as "n". On
// PostgreSQL, current_user confirms which role logged in.
TEST_P(BackendQueryTest, EachAccessLogsInWithAPasswordHoldingSeparators) {
  const struct {
    const char* name;
    TAccessTypeDB access;
    const char* server;
  } ways[] = {
      {"BDE: the data source with its login", TAccessTypeDB::atBDE, ""},
      {"SQLDirect: the data source with its login", TAccessTypeDB::atSQLD, ""},
      {"SQLDirect: the connection string", TAccessTypeDB::atSQLD, "srv01"},
  };
  for (const auto& way : ways) {
    TvrDatabase db;
    Connect(db, way.access, way.server);
    ASSERT_TRUE(db.Connected()) << way.name;
    TvrQuery query;
    query.SetDatabase(&db);
    query.SetSQL({"select count(*) as N from pessoa"});
    query.Open();
    EXPECT_EQ(query.FieldByName("n")->AsInteger(), 3) << way.name;
    if (OnPostgres()) {
      query.Close();
      query.SetSQL({"select current_user as quem"});
      query.Open();
      EXPECT_EQ(query.FieldByName("QUEM")->AsString(), DatabaseBackend::kUser) << way.name;
    }
  }
  if (!OnPostgres()) return;
  // A wrong password: the server's refusal, without the password.
  for (const auto& way : ways) {
    TvrDatabase db;
    db.SetAccessTypeDB(way.access);
    db.SetAliasName(backend_->DataSource());
    db.SetTipoBanco(TvrTipoBanco::tbSqlServer);
    db.SetvrServer(way.server);
    db.SetConnectionUser(DatabaseBackend::kUser);
    // The password holds semicolons and braces, the characters that delimit ODBC connection-string
    // attributes. The refusal must come from the server, must not show the password, and must
    // leave the database disconnected.
    db.SetConnectionPassword("pw;x}y{z;wrong");
    try {
      db.SetConnected(true);
      FAIL() << way.name << ": connected";
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("password authentication failed"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(db.Connected());
  }
}

TEST_P(BackendQueryTest, ParametersOfEachTypeAreBoundThroughTheDriver) {
  for (const TAccessTypeDB access : {TAccessTypeDB::atBDE, TAccessTypeDB::atSQLD}) {
    TvrDatabase db;
    Connect(db, access);
    TvrQuery query;
    query.SetDatabase(&db);
    // ":id" and ":ID" are one parameter, bound once through any spelling of its name. Flag is
    // rebound to "S" before each case. "integer": id 1 selects row 1. "text beyond ASCII" matches
    // row 2, but its flag "N" drops it. The third case matches row 3 with id 0. A NULL id or name
    // compares as unknown, so nothing matches.
    query.SetSQL({"select id from pessoa", "where (id = :id or nome = :Nome)",
                  "  and flag = :flag and id >= :ID", "order by id"});
    const struct {
      const char* name;
      std::function<void(TvrQuery&)> bind;
      std::vector<int> ids;
    } cases[] = {
        {"integer",
         [](TvrQuery& q) {
           q.ParamByName("id")->AsInteger(1);
           q.ParamByName("nome")->AsString("-");
         },
         {1}},
        {"text beyond ASCII",
         [](TvrQuery& q) {
           q.ParamByName("ID")->AsInteger(0);
           q.ParamByName("NOME")->AsString("Jo\xC3\xA3o \xE2\x82\xAC");
         },
         {}},
        {"text with a quote and a separator",
         [](TvrQuery& q) {
           q.ParamByName("id")->AsInteger(0);
           q.ParamByName("nome")->AsString("Z\xC3\xA9;x");
         },
         {3}},
        {"NULL matches nothing",
         [](TvrQuery& q) {
           q.ParamByName("id")->Clear();
           q.ParamByName("nome")->Clear();
         },
         {}},
        {"an injected condition stays a value",
         [](TvrQuery& q) {
           q.ParamByName("id")->AsInteger(0);
           q.ParamByName("nome")->AsString("x' or '1'='1");
         },
         {}},
    };
    for (const auto& c : cases) {
      query.ParamByName("flag")->AsFixedChar("S");
      c.bind(query);
      query.Open();
      query.FetchAll();
      std::vector<int> ids;
      for (query.First(); !query.Eof(); query.Next()) ids.push_back(query.FieldByName("id")->AsInteger());
      EXPECT_EQ(ids, c.ids) << c.name;
      query.Close();
    }
    // The flag "N" of João, as a fixed-length character.
    query.ParamByName("flag")->AsFixedChar("N");
    query.ParamByName("nome")->AsString("Jo\xC3\xA3o \xE2\x82\xAC");
    query.Open();
    EXPECT_FALSE(query.IsEmpty());
    EXPECT_EQ(query.FieldByName("id")->AsInteger(), 2);
  }
}

TEST_P(BackendQueryTest, NullsReadAsEmptyTextAndLabelsAreFoundInAnyCase) {
  TvrDatabase db;
  Connect(db, TAccessTypeDB::atBDE);
  TvrQuery query;
  query.SetDatabase(&db);
  // Labels are found in any case, including the quoted mixed-case "FlagMiXed".
  query.SetSQL({"select ID, Nome, nota as NotaFinal, senha, flag as \"FlagMiXed\" from pessoa order by id"});
  query.Open();
  EXPECT_EQ(query.RecordCount(), 3);
  const struct {
    const char* field;
    std::vector<std::string> values;
  } columns[] = {
      {"id", {"1", "2", "3"}},
      {"NOME", {"Ana", "Jo\xC3\xA3o \xE2\x82\xAC", "Z\xC3\xA9;x"}},
      {"notafinal", {"", "12.00", "abc"}},
      {"flagmixed", {"S", "N", "S"}},
  };
  for (const auto& column : columns) {
    std::vector<std::string> values;
    for (query.First(); !query.Eof(); query.Next())
      values.push_back(query.FieldByName(column.field)->AsString());
    EXPECT_EQ(values, column.values) << column.field;
  }
  // A NULL is IsNull, reads as "" and as integer 0. "12.00" reads as 12, while "abc" throws
  // DatabaseError.
  query.First();
  EXPECT_TRUE(query.FieldByName("NotaFinal")->IsNull());
  EXPECT_EQ(query.FieldByName("NotaFinal")->AsInteger(), 0);
  query.Next();
  EXPECT_EQ(query.FieldByName("NotaFinal")->AsInteger(), 12);
  // The 8-bit cipher text comes back as UTF-8 and deciphers; blanks give the
  // empty password.
  StartPasswordCipher();
  EXPECT_EQ(uvrCriptografia::Descriptografar(query.FieldByName("senha")->AsString()), "s\xC3\xA9nha");
  query.Next();
  EXPECT_THROW(query.FieldByName("NotaFinal")->AsInteger(), DatabaseError);
  EXPECT_EQ(uvrCriptografia::Descriptografar(query.FieldByName("senha")->AsString()), "");
}

// Each row is held as one block: values longer than the driver gives in one
// part, empty texts and NULLs in the first, middle and last columns keep
// what they are, also once the whole result is read and the driver has let
// it go.
TEST_P(BackendQueryTest, RowsKeepLongValuesEmptyTextsAndNullsInEveryColumn) {
  std::string longo;
  // The long value grows in numbered parts until it reaches at least 10000 characters.
  for (int i = 0; longo.size() < 10000; ++i) longo += "parte " + std::to_string(i) + ";";
  backend_->Run("create table valores (a varchar(20000), b varchar(20), c varchar(20));\n"
                "insert into valores values (NULL, '', 'x'), (" + vrtest::SqlLiteral(longo) + ", NULL, ''), "
                "('', 'y', NULL);\n");
  TvrDatabase db;
  Connect(db, TAccessTypeDB::atBDE);
  TvrQuery query;
  query.SetDatabase(&db);
  // Sorting on the length of coalesce(a, '-') puts the long value first, then the NULL a (length 1
  // through '-'), then the empty a (length 0).
  query.SetSQL({"select a, b, c from valores order by length(coalesce(a, '-')) desc, b"});
  query.Open();
  query.FetchAll();
  ASSERT_EQ(query.RecordCount(), 3);
  const std::optional<std::string> N;  // NULL
  const std::vector<std::vector<std::optional<std::string>>> rows = {
      {longo, N, ""}, {N, "", "x"}, {"", "y", N}};
  std::size_t row = 0;
  for (query.First(); !query.Eof(); query.Next(), ++row) {
    ASSERT_LT(row, rows.size());
    const char* columns[] = {"a", "b", "c"};
    for (std::size_t c = 0; c < 3; ++c) {
      DbField* field = query.FieldByName(columns[c]);
      EXPECT_EQ(field->IsNull(), !rows[row][c].has_value()) << row << " " << columns[c];
      EXPECT_EQ(field->AsString(), rows[row][c].value_or("")) << row << " " << columns[c];
    }
  }
  EXPECT_EQ(row, rows.size());
}

TEST_P(BackendQueryTest, TransactionTypeIsTheIsolationLevelAndALoginCanBeChanged) {
  // On SQLite only the connection with the dirty-read type is checked.
  if (!OnPostgres()) {
    // SQLite keeps its serialisable transactions whatever is asked.
    TvrDatabase db;
    db.SetTransactionType(TTransactionType::ttDirtyRead);
    Connect(db, TAccessTypeDB::atBDE);
    EXPECT_TRUE(db.Connected());
    return;
  }
  const struct {
    TTransactionType type;
    const char* level;
  } levels[] = {
      {TTransactionType::ttDirtyRead, "read uncommitted"},
      {TTransactionType::ttRepeatableRead, "repeatable read"},
      {TTransactionType::ttReadCommitted, "read committed"},
  };
  TvrDatabase db;
  Connect(db, TAccessTypeDB::atSQLD, "srv01");
  TvrQuery query;
  query.SetDatabase(&db);
  for (const auto& l : levels) {
    db.SetTransactionType(l.type);  // reconnects with the new level
    query.SetSQL({"show transaction_isolation"});
    query.Open();
    EXPECT_EQ(query.FieldByName("transaction_isolation")->AsString(), l.level);
    query.Close();
  }

  // The loader's second login: off, the other login, on again.
  backend_->Postgres()->RunSql("create role outro login password 'o;}tro';\n");
  db.SetConnected(false);
  db.SetConnectionUser("outro");
  db.SetConnectionPassword("o;}tro");
  db.SetConnected(true);
  query.SetSQL({"select current_user as quem"});
  query.Open();
  EXPECT_EQ(query.FieldByName("quem")->AsString(), "outro");
}

}  // namespace

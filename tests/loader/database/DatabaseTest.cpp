// The settings of the database component and of its query, and their
// lives together. What goes to the inner connection is read there; real
// connections go to an SQLite file.
#include <gtest/gtest.h>

#include <functional>

#include "loader/database/OdbcSupport.h"
#include "loader/database/uvrBDEDatabase.h"
#include "loader/database/uvrBDEQuery.h"
#include "loader/database/uvrDatabase.h"
#include "loader/database/uvrQuery.h"
#include "loader/database/uvrSDDatabase.h"
#include "loader/database/uvrSDQuery.h"
#include "peers/OdbcDataSources.h"
#include "support/TempDir.h"

using namespace vr;

namespace {

// Each test gets its own temporary folder with an SQLite file whose table t holds ids 1, 2 and 3.
// The file is registered as an ODBC data source under alias_, so connections made through alias_
// read real rows.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file is made before SetUp registers it under alias_.
    vrtest::CreateSqliteDatabase(temp_.File("lite.sqlite"),
                                 "create table t (id integer, nome varchar(20));\n"
                                 "insert into t values (1, 'um'), (2, 'dois'), (3, 'tres');\n");
    sources_.AddSqlite(alias_, temp_.File("lite.sqlite"));
  }

  // A query on `db` selecting the ids of t in order.
  static void SelectIds(TvrQuery& query, TvrDatabase& db) {
    query.SetDatabase(&db);
    query.SetSQL({"select id from t", "order by id"});
  }

  // Moves the query's own cursor from First until Eof, so it leaves the query past its last row.
  // It reads "ID" where the statement names the column "id", and later lines read "id" from the
  // same query, so field lookup here does not depend on case.
  static std::vector<int> ReadIds(TvrQuery& query) {
    std::vector<int> ids;
    for (query.First(); !query.Eof(); query.Next()) ids.push_back(query.FieldByName("ID")->AsInteger());
    return ids;
  }

  vrtest::TempDir temp_;
  // Declared after temp_: members are built in declaration order, and this one needs temp_.Path().
  vrtest::OdbcDataSources sources_{temp_.Path()};
  const std::string alias_ = vrtest::UniqueDataSourceName("vrlite");
};

// A setter that gets the value it already holds must do nothing, and a setter that gets a new
// value must rebuild every setting of the inner connection. Overwriting the inner AliasName with
// "mark" shows which happened. If the mark is still there, nothing was reapplied; if it was
// replaced by the outer alias, everything was.
TEST_F(DatabaseTest, SettersReapplyEverythingOnlyWhenTheValueChanges) {
  struct Setter {
    const char* name;
    std::function<void(TvrDatabase&)> first, second;
  };
  // The string rows differ only in case ("vrlite" then "VRLITE"), so a change of case alone must
  // count as a new value.
  const Setter setters[] = {
      {"AliasName", [](TvrDatabase& d) { d.SetAliasName("vrlite"); },
       [](TvrDatabase& d) { d.SetAliasName("VRLITE"); }},
      {"DatabaseName", [](TvrDatabase& d) { d.SetDatabaseName("db"); },
       [](TvrDatabase& d) { d.SetDatabaseName("DB"); }},
      {"ConnectionUser", [](TvrDatabase& d) { d.SetConnectionUser("u"); },
       [](TvrDatabase& d) { d.SetConnectionUser("U"); }},
      {"ConnectionPassword", [](TvrDatabase& d) { d.SetConnectionPassword("p"); },
       [](TvrDatabase& d) { d.SetConnectionPassword("P"); }},
      {"vrServer", [](TvrDatabase& d) { d.SetvrServer("s"); }, [](TvrDatabase& d) { d.SetvrServer("S"); }},
      {"LoginPrompt", [](TvrDatabase& d) { d.SetLoginPrompt(true); },
       [](TvrDatabase& d) { d.SetLoginPrompt(false); }},
      {"TransactionType", [](TvrDatabase& d) { d.SetTransactionType(TTransactionType::ttDirtyRead); },
       [](TvrDatabase& d) { d.SetTransactionType(TTransactionType::ttRepeatableRead); }},
      {"HandleShared", [](TvrDatabase& d) { d.SetHandleShared(true); },
       [](TvrDatabase& d) { d.SetHandleShared(false); }},
      {"UsesDefaultSession", [](TvrDatabase& d) { d.SetUsesDefaultSession(true); },
       [](TvrDatabase& d) { d.SetUsesDefaultSession(false); }},
      {"BlobSize", [](TvrDatabase& d) { d.SetBlobSize(64); }, [](TvrDatabase& d) { d.SetBlobSize(128); }},
      {"TipoBanco", [](TvrDatabase& d) { d.SetTipoBanco(TvrTipoBanco::tbOracle); },
       [](TvrDatabase& d) { d.SetTipoBanco(TvrTipoBanco::tbDB2); }},
  };
  for (const Setter& s : setters) {
    TvrDatabase db;
    // An alias is set first so that the reapplied inner alias has a known value to compare with;
    // for the AliasName row, s.first replaces it.
    db.SetAliasName("alias");
    s.first(db);
    // A mark on the inner connection shows whether the next set reapplies.
    db.BDEDatabase()->AliasName = "mark";
    s.first(db);
    EXPECT_EQ(db.BDEDatabase()->AliasName, "mark") << s.name << ": the same value reapplied";
    s.second(db);
    EXPECT_EQ(db.BDEDatabase()->AliasName, db.AliasName()) << s.name << ": a new value did not reapply";
  }
}

TEST_F(DatabaseTest, LoginOfTheParametersFillsAnEmptyLoginAndSqlDirectTakesItAlways) {
  {
    TvrDatabase db;
    db.SetAliasName(alias_);
    // Lower-case names in the outer parameters; the inner lines show them rewritten as "USER NAME"
    // and "PASSWORD", with the ';' and '}' of the value kept as they are.
    db.Params().Lines = {"user name=ana", "password=a;b}c"};
    db.SetConnected(true);
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(db.ConnectionUser(), "ana");
    EXPECT_EQ(db.ConnectionPassword(), "a;b}c");
    EXPECT_EQ(db.BDEDatabase()->Params.Lines, (std::vector<std::string>{"USER NAME=ana", "PASSWORD=a;b}c"}));
  }
  {
    TvrDatabase db;
    db.SetAliasName(alias_);
    db.SetConnectionUser("bia");
    db.Params().Lines = {"user name=ana"};
    // A user already set wins over the parameters' user. The empty password leaves no PASSWORD
    // line at all, not an empty one.
    db.SetConnected(true);
    EXPECT_EQ(db.ConnectionUser(), "bia");
    EXPECT_EQ(db.ConnectionPassword(), "");
    EXPECT_EQ(db.BDEDatabase()->Params.Lines, (std::vector<std::string>{"USER NAME=bia"}));
  }
  {
    // SQLDirect: a non-empty "USER NAME" of the parameters wins at every
    // reapplication, connected or not.
    TvrDatabase db;
    db.SetAccessTypeDB(TAccessTypeDB::atSQLD);
    db.SetConnectionUser("bia");
    db.SetConnectionPassword("pw");
    db.Params().Lines = {"USER NAME=carl"};
    // SetDatabaseName only triggers a reapplication here, without any connection. The parameters'
    // user "carl" replaces "bia", while the password set earlier stays.
    db.SetDatabaseName("x");
    EXPECT_EQ(db.ConnectionUser(), "carl");
    EXPECT_EQ(db.ConnectionPassword(), "pw");
    EXPECT_EQ(db.SDDatabase()->Params.Lines, (std::vector<std::string>{"USER NAME=carl", "PASSWORD=pw"}));
  }
}

TEST_F(DatabaseTest, BlobSizeLineOnlyAboveZeroAndTheDefaultSession) {
  TvrDatabase db;
  db.SetConnectionUser("u");
  EXPECT_EQ(db.BDEDatabase()->Params.Lines, (std::vector<std::string>{"USER NAME=u"}));
  db.SetBlobSize(512);
  EXPECT_EQ(db.BDEDatabase()->Params.Lines, (std::vector<std::string>{"USER NAME=u", "BLOB SIZE=512"}));
  // A size not above zero removes the BLOB SIZE line instead of writing it.
  db.SetBlobSize(-1);
  EXPECT_EQ(db.BDEDatabase()->Params.Lines, (std::vector<std::string>{"USER NAME=u"}));

  ASSERT_NE(db.Session(), nullptr);
  EXPECT_EQ(db.BDEDatabase()->SessionName, db.Session()->SessionName);
  EXPECT_NE(db.Session()->SessionName, "Default");
  db.SetUsesDefaultSession(true);
  EXPECT_EQ(db.BDEDatabase()->SessionName, "Default");
  // The default session survives a change of access type: the new inner connection takes "Default"
  // too.
  db.SetAccessTypeDB(TAccessTypeDB::atSQLD);
  EXPECT_EQ(db.SDDatabase()->SessionName, "Default");
}

// For each database kind and server, the test checks the server type and the RemoteDatabase
// chosen. ODBC kinds with a non-empty server get a connection string built from the alias. An
// empty server, Oracle or DB2 get the bare alias.
TEST_F(DatabaseTest, KindsChooseTheServerTypeAndTheConnectionString) {
  const struct {
    TvrTipoBanco kind;
    const char* server;
    TSDServerType type;
    bool connectionString;
  } cases[] = {
      {TvrTipoBanco::tbSqlServer, "srv01", TSDServerType::stODBC, true},
      {TvrTipoBanco::tbSqlServer, "", TSDServerType::stODBC, false},
      {TvrTipoBanco::tbInformix, "srv01", TSDServerType::stODBC, true},
      {TvrTipoBanco::tbPostgreSQL, "srv01", TSDServerType::stODBC, true},
      {TvrTipoBanco::tbIndefinido, "srv01", TSDServerType::stODBC, true},
      {TvrTipoBanco::tbOracle, "srv01", TSDServerType::stOracle, false},
      {TvrTipoBanco::tbDB2, "srv01", TSDServerType::stDB2, false},
  };
  for (const auto& c : cases) {
    TvrDatabase db;
    db.SetAccessTypeDB(TAccessTypeDB::atSQLD);
    db.SetAliasName(alias_);
    db.SetTipoBanco(c.kind);
    db.SetvrServer(c.server);
    db.SetConnectionUser("ana");
    db.SetConnectionPassword("p;w}d");
    // The password "p;w}d" goes into the string as {p;w}}d}: it is braced because it holds ';' and
    // '}', and the '}' is doubled.
    EXPECT_EQ(db.SDDatabase()->ServerType, c.type) << static_cast<int>(c.kind);
    // The server's name itself is not part of the string; the values cannot
    // add keys to it.
    EXPECT_EQ(db.SDDatabase()->RemoteDatabase,
              c.connectionString ? "DSN=" + alias_ + ";UID=ana;PWD={p;w}}d};APP=vr_database_tests" : alias_)
        << static_cast<int>(c.kind);
    // Every case must still connect to the SQLite data source, the Oracle and DB2 server types
    // included.
    db.SetConnected(true);
    EXPECT_TRUE(db.SDDatabase()->Connected()) << static_cast<int>(c.kind);
  }
}

TEST_F(DatabaseTest, BothAccessTypesReadTheSameRows) {
  for (const TAccessTypeDB access : {TAccessTypeDB::atBDE, TAccessTypeDB::atSQLD}) {
    SCOPED_TRACE(access == TAccessTypeDB::atBDE ? "BDE" : "SQLDirect");
    TvrDatabase db;
    db.SetAccessTypeDB(access);
    db.SetAliasName(alias_);
    db.SetConnected(true);
    TvrQuery query;
    SelectIds(query, db);
    EXPECT_EQ(query.AccessTypeDB(), access);
    query.Open();
    EXPECT_TRUE(query.Active());
    EXPECT_FALSE(query.IsEmpty());
    EXPECT_FALSE(query.Eof());
    // BDE reads the whole result when it opens; SQLDirect as it moves.
    EXPECT_EQ(query.RecordCount(), access == TAccessTypeDB::atBDE ? 3 : 1);
    query.FetchAll();
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_EQ(ReadIds(query), (std::vector<int>{1, 2, 3}));
    // Past the end: Eof, standing on the last row.
    query.Next();
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.FieldByName("id")->AsInteger(), 3);
    query.Close();
    EXPECT_FALSE(query.Active());

    // An empty result is IsEmpty and Eof at once, with RecordCount 0. Its field still exists and
    // reads as an empty string.
    query.SetSQL({"select id from t where id > 9"});
    query.Open();
    EXPECT_TRUE(query.IsEmpty());
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.RecordCount(), 0);
    EXPECT_EQ(query.FieldByName("id")->AsString(), "");
  }
}

// Changing the access type rebuilds the inner query of every query registered through SetDatabase.
// The connection stays open, but the rebuilt queries are closed and start without a statement.
TEST_F(DatabaseTest, AccessTypeChangeRebuildsTheRegisteredQueriesAndKeepsTheConnection) {
  TvrDatabase db;
  db.SetAliasName(alias_);
  db.SetConnected(true);
  TvrQuery query;
  SelectIds(query, db);
  ASSERT_NE(dynamic_cast<TvrBDEQuery*>(query.InnerQuery()), nullptr);
  query.Open();

  // The atBDE inner connection is destroyed (nullptr) and a connected SD one takes its place,
  // although the query was open.
  db.SetAccessTypeDB(TAccessTypeDB::atSQLD);
  EXPECT_EQ(db.BDEDatabase(), nullptr);
  ASSERT_NE(db.SDDatabase(), nullptr);
  EXPECT_TRUE(db.SDDatabase()->Connected());
  EXPECT_EQ(query.AccessTypeDB(), TAccessTypeDB::atSQLD);
  ASSERT_NE(dynamic_cast<TvrSDQuery*>(query.InnerQuery()), nullptr);
  EXPECT_TRUE(query.InnerQuery()->CacheBlobs);
  EXPECT_FALSE(query.Active());
  // The statement belonged to the inner query that went.
  EXPECT_TRUE(query.GetSQL()->empty());

  // The same access again still rebuilds: the statement given to the inner
  // query goes with it.
  query.SetSQL({"select id from t"});
  // Setting the access type the database already has is not skipped, unlike the setters of the
  // first test.
  db.SetAccessTypeDB(TAccessTypeDB::atSQLD);
  ASSERT_NE(dynamic_cast<TvrSDQuery*>(query.InnerQuery()), nullptr);
  EXPECT_TRUE(query.GetSQL()->empty());
  // After each rebuild, the statement must be set again before Open.
  query.SetSQL({"select id from t order by id"});
  query.Open();
  query.FetchAll();
  EXPECT_EQ(ReadIds(query), (std::vector<int>{1, 2, 3}));
}

TEST_F(DatabaseTest, ReconfigurationClosesTheInnerQueryAndWritingActiveOpensNothing) {
  TvrDatabase db;
  db.SetAliasName(alias_);
  db.SetConnected(true);
  TvrQuery query;
  SelectIds(query, db);
  // Each change must close the inner query. CacheBlobs is flipped so that the call is always a
  // change, whatever its current value.
  const std::function<void()> changes[] = {
      [&] { query.SetUpdateMode(TUpdateMode::upWhereKeyOnly); },
      [&] { query.SetCacheBlobs(!query.CacheBlobs()); },
      [&] { query.SetActive(false); },
      [&] { db.SetDatabaseName("other"); },
  };
  for (const auto& change : changes) {
    // Reopened before each change, so every change is checked against an open inner query.
    query.Open();
    ASSERT_TRUE(query.Active());
    change();
    EXPECT_FALSE(query.InnerQuery()->Active());
  }
  // SetActive(true) does not open: only Open does.
  query.SetActive(true);
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(query.InnerQuery()->Active());
}

TEST_F(DatabaseTest, EventsReachTheInnerQueryAtItsNextConfigurationTheFilterEventAtOnce) {
  TvrDatabase db;
  db.SetAliasName(alias_);
  db.SetConnected(true);
  TvrQuery query;
  SelectIds(query, db);
  std::vector<std::string> seen;
  query.QueryEvents.BeforeOpen = [&](OdbcQuery&) { seen.push_back("BeforeOpen"); };
  query.QueryEvents.AfterClose = [&](OdbcQuery&) { seen.push_back("AfterClose"); };
  // The events are assigned after the inner query was configured, so this Open and Close report
  // nothing.
  query.Open();
  query.Close();
  EXPECT_TRUE(seen.empty());
  // The CacheBlobs change reconfigures the inner query, which hands it the events; from then on,
  // each Open and Close fires once.
  query.SetCacheBlobs(true);
  query.SetSQL({"select id from t order by id"});
  query.Open();
  query.Close();
  EXPECT_EQ(seen, (std::vector<std::string>{"BeforeOpen", "AfterClose"}));

  query.SetFiltered(true);
  // The filter callback works without a reconfiguration. It rejects id 2, so RecordCount counts 2
  // of the 3 rows.
  query.SetOnFilterRecord([](OdbcQuery& q, bool& accept) { accept = q.FieldByName("id")->AsInteger() != 2; });
  query.Open();
  EXPECT_EQ(query.RecordCount(), 2);
  EXPECT_EQ(ReadIds(query), (std::vector<int>{1, 3}));
  query.Close();

  // Filter texts are not read: refused rather than ignored.
  query.SetFilter("id = 1");
  // A filter text with Filtered on makes Open throw and leaves the query closed. Turning Filtered
  // off opens all 3 rows although the text remains.
  EXPECT_THROW(query.Open(), DatabaseError);
  EXPECT_FALSE(query.Active());
  query.SetFiltered(false);
  query.Open();
  EXPECT_EQ(query.RecordCount(), 3);
}

// When the database is destroyed first, its queries drop both their database and their inner
// query. Their readers then give fixed answers: -1 for RecordCount, IsEmpty true, Eof false, and
// nullptr or "" elsewhere.
TEST_F(DatabaseTest, WithoutAnInnerQueryTheReadersAnswerNeutralValues) {
  TvrQuery query;
  {
    TvrDatabase db;
    db.SetAliasName(alias_);
    db.SetConnected(true);
    SelectIds(query, db);
    query.Open();
  }
  // The database went: its queries forgot it and lost their inner query.
  EXPECT_EQ(query.Database(), nullptr);
  EXPECT_EQ(query.InnerQuery(), nullptr);
  EXPECT_EQ(query.RecordCount(), -1);
  EXPECT_TRUE(query.IsEmpty());
  EXPECT_FALSE(query.Eof());
  EXPECT_EQ(query.FieldByName("id"), nullptr);
  EXPECT_EQ(query.ParamByName("p"), nullptr);
  EXPECT_EQ(query.GetSQL(), nullptr);
  EXPECT_EQ(query.GetFilter(), "");
  EXPECT_FALSE(query.GetFiltered());
  // Open and Next without an inner query do nothing and throw nothing.
  query.Open();
  query.Next();
  EXPECT_FALSE(query.Active());

  // A query freed before its database leaves it.
  TvrDatabase db;
  {
    TvrQuery other;
    other.SetDatabase(&db);
  }
  // The rebuild walks the registered queries, so it must not reach the one already destroyed.
  db.SetAccessTypeDB(TAccessTypeDB::atSQLD);
}

TEST_F(DatabaseTest, ConnectionFailuresLeaveItClosedWithTheDriversText) {
  TvrDatabase db;
  db.SetAliasName("no-such-source");
  db.SetConnectionPassword("secret;pw");
  try {
    db.SetConnected(true);
    FAIL() << "connected";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Data source name not found"), std::string::npos) << e.what();
    // The error carries the driver's text and never the password, even though the password holds a
    // ';'.
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
  }
  EXPECT_FALSE(db.Connected());
  // The failed connect leaves the inner connection closed. The same object then connects once the
  // alias is good.
  EXPECT_FALSE(db.BDEDatabase()->Connected());
  // The next try with a good alias works.
  db.SetAliasName(alias_);
  db.SetConnected(true);
  EXPECT_TRUE(db.BDEDatabase()->Connected());

  TvrQuery query;
  query.SetDatabase(&db);
  const struct {
    std::vector<std::string> sql;
    const char* text;
  } failures[] = {
      {{"select * from nowhere"}, "nowhere"},
      {{"select id from t where id = :id"}, "\"id\""},
  };
  for (const auto& f : failures) {
    query.SetSQL(f.sql);
    try {
      query.Open();
      FAIL() << f.sql[0];
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(f.text), std::string::npos) << e.what();
    }
    EXPECT_FALSE(query.Active());
  }
  // After a failed Open, the readers throw instead of giving the fixed answers of a query with no
  // inner query.
  EXPECT_THROW(query.ParamByName("other"), DatabaseError);
  EXPECT_THROW(query.FieldByName("id"), DatabaseError);
  EXPECT_THROW(query.Next(), DatabaseError);

  db.SetConnected(false);
  query.SetSQL({"select id from t"});
  // Once the database is disconnected, Open throws.
  EXPECT_THROW(query.Open(), DatabaseError);
}

}  // namespace

#pragma once
// The loader's database connection: one component over the two database
// accesses the loader knows (BDE and SQLDirect), both served here by ODBC.
// The alias names the ODBC data source (see the README); the SQLDirect
// access to a server with a name (vrServer) connects with a connection
// string instead.
//
// Every setter that changes a value reapplies every setting to the inner
// connection (AtualizeConexao), which closes it and opens it again when
// Connected is set; an equal value changes nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loader/database/NameValueList.h"
#include "loader/database/OdbcDatabase.h"

namespace vr {

class TvrBDEDatabase;
class TvrSDDatabase;
class TvrQuery;

enum class TvrTipoBanco {
  tbIndefinido,
  tbDB2,
  tbInformix,
  tbInterbase,
  tbOracle,
  tbSqlServer,
  tbSybase,
  tbPostgreSQL,
  tbFirebird
};
enum class TAccessTypeDB { atBDE, atSQLD };
enum class TTransactionType { ttReadCommitted, ttDirtyRead, ttRepeatableRead };

class TvrDatabase {
 public:
  // The BDE access, nothing set.
  TvrDatabase();
  // Closes the connection; the registered queries forget this database and
  // free their inner queries (they are not freed).
  ~TvrDatabase();
  TvrDatabase(const TvrDatabase&) = delete;
  TvrDatabase& operator=(const TvrDatabase&) = delete;

  TAccessTypeDB AccessTypeDB() const { return accessTypeDB_; }
  // Always reapplies and rebuilds the inner query of every registered query.
  void SetAccessTypeDB(TAccessTypeDB Valor);

  const std::string& AliasName() const { return aliasName_; }
  void SetAliasName(const std::string& Valor);
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& Valor);
  const std::string& ConnectionUser() const { return connectionUser_; }
  void SetConnectionUser(const std::string& Valor);
  const std::string& ConnectionPassword() const { return connectionPassword_; }
  void SetConnectionPassword(const std::string& Valor);
  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool Valor);
  // Opening fills an empty user and password from the "user name" and
  // "password" lines of Params first. A connection that cannot be opened
  // throws DatabaseError (the driver's text) and Connected stays False.
  bool Connected() const { return connected_; }
  void SetConnected(bool Valor);
  TTransactionType TransactionType() const { return transactionType_; }
  void SetTransactionType(TTransactionType Valor);
  TvrTipoBanco TipoBanco() const { return tipoBanco_; }
  void SetTipoBanco(TvrTipoBanco Valor);
  bool HandleShared() const { return handleShared_; }
  void SetHandleShared(bool Valor);
  bool UsesDefaultSession() const { return usesDefaultSession_; }
  void SetUsesDefaultSession(bool Valor);
  std::int32_t BlobSize() const { return blobSize_; }
  void SetBlobSize(std::int32_t Valor);
  const std::string& vrServer() const { return vrServer_; }
  void SetvrServer(const std::string& Valor);

  // Extra settings as "name=value" lines: "user name" and "password" fill
  // an empty login when connecting; the SQLDirect access also takes a
  // non-empty "USER NAME" and "PASSWORD" over the login at every
  // reapplication. Changing the list reapplies nothing by itself.
  NameValueList& Params() { return params_; }

  // Applies every setting to the inner connection of the access in force.
  void AtualizeConexao();
  // Make the inner connection and session of one access, first closing and
  // freeing those of the other.
  void CrieComponentesBDE();
  void CrieComponentesSQLD();

  void AdicioneQuery(TvrQuery* Query);
  void RemovaQuery(TvrQuery* Query);

  // The inner connection of each access; null when that access is not the
  // one in force.
  TvrBDEDatabase* BDEDatabase() const { return bdeDatabase_.get(); }
  TvrSDDatabase* SDDatabase() const { return sdDatabase_.get(); }
  // The inner session (null when no pair exists).
  const DatabaseSession* Session() const { return session_.get(); }

 private:
  void RefreshConnection();
  void ApplyBdeSettings();
  void ApplySqldSettings();
  // Fills the inner connection's settings shared by both accesses.
  void ApplyCommonSettings(OdbcDatabase& Interno);
  template <typename T>
  void ChangeAndReconnect(T& Campo, const T& Valor);

  TAccessTypeDB accessTypeDB_ = TAccessTypeDB::atBDE;
  std::string aliasName_, databaseName_, connectionUser_, connectionPassword_, vrServer_;
  bool loginPrompt_ = false, connected_ = false, handleShared_ = false, usesDefaultSession_ = false;
  TTransactionType transactionType_ = TTransactionType::ttReadCommitted;
  TvrTipoBanco tipoBanco_ = TvrTipoBanco::tbIndefinido;
  std::int32_t blobSize_ = 0;
  NameValueList params_;

  std::unique_ptr<TvrBDEDatabase> bdeDatabase_;
  std::unique_ptr<TvrSDDatabase> sdDatabase_;
  std::unique_ptr<DatabaseSession> session_;
  std::vector<TvrQuery*> queries_;
};

}  // namespace vr

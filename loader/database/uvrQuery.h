#pragma once
// The loader's query: one component over the query of the access that its
// database uses. Attaching a database registers the query with it and
// configures the inner query for the database's access; every
// reconfiguration leaves the inner query closed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "loader/database/OdbcQuery.h"
#include "loader/database/uvrDatabase.h"

namespace vr {

class TvrQuery {
 public:
  // With the inner query of the BDE access.
  TvrQuery();
  // Unregisters from its database.
  ~TvrQuery();
  TvrQuery(const TvrQuery&) = delete;
  TvrQuery& operator=(const TvrQuery&) = delete;

  TAccessTypeDB AccessTypeDB() const { return accessTypeDB_; }
  TvrDatabase* Database() const { return database_; }
  // Changing it moves the registration to the new database, takes its
  // access and configures the inner query.
  void SetDatabase(TvrDatabase* Valor);

  // The inner query's state.
  bool Active() const { return inner_ && inner_->Active(); }
  // A change reconfigures the inner query, which stays closed: Open opens.
  void SetActive(bool Valor);
  bool CacheBlobs() const { return cacheBlobs_; }
  void SetCacheBlobs(bool Valor);
  TUpdateMode UpdateMode() const { return updateMode_; }
  void SetUpdateMode(TUpdateMode Valor);

  // The dataset events; they reach the inner query at its next
  // configuration (OnFilterRecord at once, through its setter).
  DataSetEvents QueryEvents;
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  void SetOnFilterRecord(TFilterRecordEvent Valor);

  // The inner query's statement lines; null without an inner query.
  std::vector<std::string>* GetSQL();
  void SetSQL(const std::vector<std::string>& Valor);
  // Read from and written to the inner query (empty and False without one).
  std::string GetFilter() const;
  void SetFilter(const std::string& Valor);
  bool GetFiltered() const;
  void SetFiltered(bool Valor);

  void ConfigureQueryInterna();
  void RecrieQueryInterna(TvrDatabase* Database);
  // Its database is going away: the inner query goes and the database is
  // forgotten.
  void Notification(TvrDatabase* Removido);

  // The operations of the inner query; without one they do nothing and the
  // readers answer neutral values.
  void Open();
  void Close();
  void First();
  void Next();
  void FetchAll();
  bool Eof() const;
  bool IsEmpty() const;
  int RecordCount() const;
  DbField* FieldByName(std::string_view Nome);
  DbParam* ParamByName(std::string_view Nome);

  // The inner query (null without one).
  OdbcQuery* InnerQuery() const { return inner_.get(); }

 private:
  TAccessTypeDB accessTypeDB_ = TAccessTypeDB::atBDE;
  TvrDatabase* database_ = nullptr;
  bool cacheBlobs_ = false;
  TUpdateMode updateMode_ = TUpdateMode::upWhereAll;
  TFilterRecordEvent onFilterRecord_;
  std::unique_ptr<OdbcQuery> inner_;
};

}  // namespace vr

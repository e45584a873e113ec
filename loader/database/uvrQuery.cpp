/*
 * The loader's query forwards to an inner query whose class follows the access type of the
 * attached database. The settings kept here (database, cached blobs, update mode, events, filter
 * handler) are pushed into the inner query by ConfigureQueryInterna. That replaces the inner query
 * when its class is wrong and always leaves it closed. The database and the query point at each
 * other: SetDatabase registers, the destructor unregisters, and the database reaches back through
 * Notification and RecrieQueryInterna. Every operation does its work only while an inner query
 * exists.
 */
#include "loader/database/uvrQuery.h"

#include "loader/database/uvrBDEDatabase.h"
#include "loader/database/uvrBDEQuery.h"
#include "loader/database/uvrSDDatabase.h"
#include "loader/database/uvrSDQuery.h"

namespace vr {

TvrQuery::TvrQuery() : inner_(std::make_unique<TvrBDEQuery>()) {}

TvrQuery::~TvrQuery() {
  if (database_ != nullptr) database_->RemovaQuery(this);
}

void TvrQuery::SetDatabase(TvrDatabase* Valor) {
  if (Valor == database_) return;
  if (database_ != nullptr) database_->RemovaQuery(this);
  database_ = Valor;
  if (database_ != nullptr) {
    database_->AdicioneQuery(this);
    // Detaching, with a null database, keeps the access type the query had.
    accessTypeDB_ = database_->AccessTypeDB();
  }
  ConfigureQueryInterna();
}

void TvrQuery::SetActive(bool Valor) {
  if (Valor == Active()) return;
  ConfigureQueryInterna();
}

void TvrQuery::SetCacheBlobs(bool Valor) {
  if (Valor == cacheBlobs_) return;
  cacheBlobs_ = Valor;
  ConfigureQueryInterna();
}

void TvrQuery::SetUpdateMode(TUpdateMode Valor) {
  if (Valor == updateMode_) return;
  updateMode_ = Valor;
  ConfigureQueryInterna();
}

void TvrQuery::SetOnFilterRecord(TFilterRecordEvent Valor) {
  onFilterRecord_ = std::move(Valor);
  // The handler is also copied into the current inner query, when there is one.
  if (inner_) inner_->OnFilterRecord = onFilterRecord_;
}

void TvrQuery::ConfigureQueryInterna() {
  const bool bde = accessTypeDB_ == TAccessTypeDB::atBDE;
  // An inner query of the other access goes; one of this access is made.
  if (bde ? dynamic_cast<TvrBDEQuery*>(inner_.get()) == nullptr
          : dynamic_cast<TvrSDQuery*>(inner_.get()) == nullptr) {
    if (bde) {
      inner_ = std::make_unique<TvrBDEQuery>();
    } else {
      inner_ = std::make_unique<TvrSDQuery>();
    }
  }
  inner_->Close();

  OdbcDatabase* interno = nullptr;
  if (database_ != nullptr) {
    // This is null when the database has no inner connection of this access.
    interno = bde ? static_cast<OdbcDatabase*>(database_->BDEDatabase())
                  : static_cast<OdbcDatabase*>(database_->SDDatabase());
  }
  inner_->SetDatabase(interno);
  inner_->UpdateMode = updateMode_;
  if (bde) {
    inner_->CacheBlobs = cacheBlobs_;
  } else {
    // Always cached and never live on this access.
    inner_->CacheBlobs = true;
    static_cast<TvrSDQuery&>(*inner_).RequestLive = false;
  }
  inner_->Events = QueryEvents;
  // Passes the stored handler to an inner query that may have just been replaced.
  SetOnFilterRecord(onFilterRecord_);
}

void TvrQuery::RecrieQueryInterna(TvrDatabase* Database) {
  // Clearing database_ first stops SetDatabase from returning early on the same pointer.
  // SetDatabase then takes the database's new access and builds a fresh inner query.
  inner_.reset();
  database_ = nullptr;
  SetDatabase(Database);
}

void TvrQuery::Notification(TvrDatabase* Removido) {
  // The call is ignored unless it names this query's own database.
  if (Removido == nullptr || Removido != database_) return;
  inner_.reset();
  database_ = nullptr;
}

std::vector<std::string>* TvrQuery::GetSQL() { return inner_ ? &inner_->SQL : nullptr; }

void TvrQuery::SetSQL(const std::vector<std::string>& Valor) {
  if (inner_) inner_->SQL = Valor;
}

std::string TvrQuery::GetFilter() const { return inner_ ? inner_->Filter : std::string(); }

void TvrQuery::SetFilter(const std::string& Valor) {
  if (inner_) inner_->Filter = Valor;
}

bool TvrQuery::GetFiltered() const { return inner_ && inner_->Filtered; }

void TvrQuery::SetFiltered(bool Valor) {
  if (inner_) inner_->Filtered = Valor;
}

void TvrQuery::Open() {
  if (inner_) inner_->Open();
}

void TvrQuery::Close() {
  if (inner_) inner_->Close();
}

void TvrQuery::First() {
  if (inner_) inner_->First();
}

void TvrQuery::Next() {
  if (inner_) inner_->Next();
}

void TvrQuery::FetchAll() {
  if (inner_) inner_->FetchAll();
}

bool TvrQuery::Eof() const { return inner_ && inner_->Eof(); }

// Without an inner query, IsEmpty answers true and RecordCount answers -1.
bool TvrQuery::IsEmpty() const { return !inner_ || inner_->IsEmpty(); }

int TvrQuery::RecordCount() const { return inner_ ? inner_->RecordCount() : -1; }

DbField* TvrQuery::FieldByName(std::string_view Nome) { return inner_ ? inner_->FieldByName(Nome) : nullptr; }

DbParam* TvrQuery::ParamByName(std::string_view Nome) { return inner_ ? inner_->ParamByName(Nome) : nullptr; }

}  // namespace vr

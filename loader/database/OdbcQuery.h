#pragma once
// The query under the loader's database components, on ODBC: a read-only
// result read row by row into memory, with named parameters bound through
// the driver, fields found by name in any letter case and NULL read as the
// empty text. It stands in for the query components of the two access
// platforms the components were written for.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vr {

class OdbcDatabase;
class OdbcQuery;

enum class TUpdateMode { upWhereAll, upWhereChanged, upWhereKeyOnly };
// The types a parameter is bound with.
enum class TFieldType { ftUnknown, ftString, ftFixedChar, ftInteger };
enum class TDataAction { daFail, daAbort, daRetry };

using TDataSetNotifyEvent = std::function<void(OdbcQuery& DataSet)>;
using TDataSetErrorEvent =
    std::function<void(OdbcQuery& DataSet, const std::exception& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(OdbcQuery& DataSet, bool& Accept)>;

// The events of a dataset. Results are read only here, so the events of
// editing (insert, edit, post, cancel, delete and their errors), refreshing
// and calculated fields never occur; they are kept for the components that
// hand them on.
struct DataSetEvents {
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
      AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
      AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;
};

// A column of the open result, read on the current row.
class DbField {
 public:
  const std::string& FieldName() const { return name_; }
  bool IsNull() const;
  // The value as the driver writes it as text; NULL reads as the empty text.
  std::string AsString() const;
  // The same text in place: valid while the query stays on this row.
  std::string_view AsView() const;
  // The value as an integer (a decimal with only zeros after the point
  // counts); NULL reads as 0. Any other value throws DatabaseError.
  std::int32_t AsInteger() const;

 private:
  friend class OdbcQuery;
  DbField(const OdbcQuery& query, std::size_t index, std::string name)
      : query_(&query), index_(index), name_(std::move(name)) {}
  std::optional<std::string_view> Value() const;

  const OdbcQuery* query_;
  std::size_t index_;
  std::string name_;
};

// A named parameter of the statement. Each assignment sets its type.
class DbParam {
 public:
  explicit DbParam(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return type_; }

  void AsInteger(std::int32_t value);
  void AsString(std::string_view value);
  // A fixed-length character value.
  void AsFixedChar(std::string_view value);
  // NULL of the type it has.
  void Clear() { value_ = std::monostate{}; }

  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
  // The value as given (0 or the empty text when NULL or of the other kind).
  std::int32_t Integer() const;
  const std::string& Text() const;

 private:
  std::string name_;
  TFieldType type_ = TFieldType::ftUnknown;
  std::variant<std::monostate, std::int32_t, std::string> value_;
};

class OdbcQuery {
 public:
  OdbcQuery() = default;
  virtual ~OdbcQuery();
  OdbcQuery(const OdbcQuery&) = delete;
  OdbcQuery& operator=(const OdbcQuery&) = delete;

  // The connection the statement runs on; changing it closes the query.
  OdbcDatabase* Database() const { return database_; }
  void SetDatabase(OdbcDatabase* database);

  // The statement, line by line; the lines are joined with line feeds.
  std::vector<std::string> SQL;
  // Kept for the components that hand them on: results are read only.
  TUpdateMode UpdateMode = TUpdateMode::upWhereAll;
  bool CacheBlobs = false;
  // Only OnFilterRecord filters here: opening a query that is Filtered with
  // a filter text throws DatabaseError, since filter texts are not read.
  std::string Filter;
  bool Filtered = false;
  TFilterRecordEvent OnFilterRecord;
  DataSetEvents Events;

  // Runs the statement with its parameters on the connected database and
  // stands on the first row. Already open: nothing. Failures throw
  // DatabaseError and leave the query closed.
  void Open();
  // Gives the result back; closed: nothing.
  void Close();
  bool Active() const { return active_; }

  // Moving needs an open query (DatabaseError otherwise). Next past the last
  // row stays on it and sets Eof.
  void First();
  void Next();
  // Reads the rest of the result into memory.
  void FetchAll();
  // True for a closed query, an empty result, or after Next past the end.
  bool Eof() const;
  bool IsEmpty() const;
  // The rows read so far (0 when closed).
  int RecordCount() const;

  // The column of that label in any letter case; DatabaseError when the
  // open result has none.
  DbField* FieldByName(std::string_view name);
  // The parameter of that name in any letter case, from the statement as it
  // is now (values given before a change of the statement stay with their
  // names); DatabaseError when the statement has none.
  DbParam* ParamByName(std::string_view name);

 protected:
  // After the result is open: the AfterOpen event.
  virtual void DoAfterOpen();

 private:
  friend class DbField;
  friend class OdbcDatabase;
  // One row read: its values side by side in one block of memory, each
  // after the list of where each ends (a result of a hundred thousand rows
  // is held at a small multiple of its text).
  class Row {
   public:
    explicit Row(const std::vector<std::optional<std::string>>& values);
    std::optional<std::string_view> Value(std::size_t column) const;

   private:
    static constexpr std::uint32_t kNull = std::uint32_t{1} << 31;
    std::unique_ptr<char[]> block_;
  };

  void RefreshParams();
  void Execute();
  bool FetchRow();
  void ReadRow();
  void ReleaseStatement();
  void RequireOpen() const;
  void Fire(const TDataSetNotifyEvent& event);

  OdbcDatabase* database_ = nullptr;
  void* statement_ = nullptr;
  bool active_ = false;
  bool endOfResult_ = false;
  bool eof_ = true;
  std::size_t current_ = 0;
  std::vector<std::unique_ptr<DbField>> fields_;
  std::vector<Row> rows_;
  std::string parsedText_;       // the statement as written
  std::string markedStatement_;  // the same with "?" markers
  std::vector<std::string> markers_;
  std::vector<std::unique_ptr<DbParam>> params_;
  // Where the values of a row are read into, a part at a time.
  static constexpr std::size_t kBlockSize = 4096;
  std::unique_ptr<char[]> block_;
  // The values of the row being read, kept from row to row for their room.
  std::vector<std::optional<std::string>> values_;
};

}  // namespace vr

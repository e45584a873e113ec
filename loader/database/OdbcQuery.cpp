/*
 * Runs the read-only ODBC query. RefreshParams splits the joined SQL lines into a statement with
 * "?" markers and a list of named parameters. Execute binds each marker, runs the statement and
 * makes one DbField per result column. FetchRow then pulls rows one at a time into rows_ as packed
 * Row blocks, passing each through OnFilterRecord. Open calls these in that order and stands on
 * row 0. Next fetches only past the rows already held, and the statement handle is freed once the
 * driver reports no more data. Fields read the row at current_.
 */
#include "loader/database/OdbcQuery.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <span>

#include "core/text/TextLines.h"
#include "loader/database/OdbcDatabase.h"
#include "loader/database/OdbcSupport.h"
#include "platform/host_text.h"

namespace vr {

namespace {


// Line feeds go only between lines: {"select *", "from t"} gives "select *\nfrom t", and an empty
// list gives the empty text.
std::string JoinQueryLines(const std::vector<std::string>& linhas) {
  std::string texto;
  for (const std::string& linha : linhas) {
    if (!texto.empty()) texto += '\n';
    texto += linha;
  }
  return texto;
}

// "123", "-7", "+4" or "12.000": the integer; nothing for any other text.
std::optional<std::int32_t> ParseDatabaseInteger(std::string_view texto) {
  const std::string valor = Trim(texto);
  std::size_t i = 0;
  const bool negativo = !valor.empty() && valor[0] == '-';
  if (!valor.empty() && (valor[0] == '-' || valor[0] == '+')) ++i;
  const std::size_t inicioDigitos = i;
  std::int64_t numero = 0;
  for (; i < valor.size() && std::isdigit(static_cast<unsigned char>(valor[i])); ++i) {
    numero = numero * 10 + (valor[i] - '0');
    // The limit is one past the int32 maximum, so "-2147483648" passes here and is checked after
    // the sign is applied. Stopping early also keeps a long run of digits from overflowing int64.
    if (numero > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  // A sign alone or no leading digit, as in "-" or ".5", is refused.
  if (i == inicioDigitos) return std::nullopt;
  // Zeros after a point are skipped, so "12.000" and "12." pass, while "12.5" stops at the 5 and
  // fails the next check.
  if (i < valor.size() && valor[i] == '.') {
    for (++i; i < valor.size() && valor[i] == '0'; ++i) {
    }
  }
  if (i != valor.size()) return std::nullopt;
  if (negativo) numero = -numero;
  if (numero < std::numeric_limits<std::int32_t>::min() ||
      numero > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(numero);
}

}  // namespace

// ---- DbField

std::optional<std::string_view> DbField::Value() const {
  const auto& linhas = query_->rows_;
  // Before any row is read, or after closing clears rows_, a field reads as NULL.
  if (linhas.empty()) return std::nullopt;
  return linhas[query_->current_].Value(index_);
}

bool DbField::IsNull() const { return !Value().has_value(); }

std::string DbField::AsString() const { return std::string(AsView()); }

std::string_view DbField::AsView() const { return Value().value_or(std::string_view()); }

std::int32_t DbField::AsInteger() const {
  const std::optional<std::string_view> valor = Value();
  if (!valor) return 0;
  const auto numero = ParseDatabaseInteger(*valor);
  if (!numero) {
    throw DatabaseError("O valor \"" + std::string(*valor) + "\" do campo \"" + name_ +
                        "\" não é um número inteiro válido.");
  }
  return *numero;
}

// ---- DbParam

void DbParam::AsInteger(std::int32_t value) {
  type_ = TFieldType::ftInteger;
  value_ = value;
}

void DbParam::AsString(std::string_view value) {
  type_ = TFieldType::ftString;
  value_ = std::string(value);
}

void DbParam::AsFixedChar(std::string_view value) {
  type_ = TFieldType::ftFixedChar;
  value_ = std::string(value);
}

std::int32_t DbParam::Integer() const {
  const auto* valor = std::get_if<std::int32_t>(&value_);
  return valor != nullptr ? *valor : 0;
}

const std::string& DbParam::Text() const {
  static const std::string vazio;
  const auto* valor = std::get_if<std::string>(&value_);
  return valor != nullptr ? *valor : vazio;
}

// ---- OdbcQuery

OdbcQuery::~OdbcQuery() {
  // The statement is freed before detaching. Close is not called, so no close events fire here.
  ReleaseStatement();
  if (database_ != nullptr) database_->Detach(this);
}

void OdbcQuery::SetDatabase(OdbcDatabase* database) {
  if (database == database_) return;
  // Closed first, while the old database still holds the connection the statement belongs to.
  Close();
  if (database_ != nullptr) database_->Detach(this);
  database_ = database;
  if (database_ != nullptr) database_->Attach(this);
}

void OdbcQuery::Fire(const TDataSetNotifyEvent& event) {
  if (event) event(*this);
}

void OdbcQuery::RefreshParams() {
  const std::string texto = JoinQueryLines(SQL);
  // Unchanged text keeps the parsed statement and the existing DbParam objects, so pointers from
  // ParamByName stay valid.
  if (texto == parsedText_) return;
  StatementWithMarkers comando = SplitNamedParameters(texto);
  std::vector<std::unique_ptr<DbParam>> novos;
  for (const std::string& nome : comando.Names) {
    // A name used at several markers gets one parameter, matched in any letter case. markers_
    // still lists every occurrence, so Execute binds each one.
    if (std::any_of(novos.begin(), novos.end(), [&](const auto& p) { return platform::SameAsciiIgnoringCase(p->Name(), nome); })) {
      continue;
    }
    // A parameter that the statement keeps keeps its value.
    auto antigo = std::find_if(params_.begin(), params_.end(),
                               [&](const auto& p) { return p && platform::SameAsciiIgnoringCase(p->Name(), nome); });
    // Moving out leaves a null pointer in params_, which the find_if above skips.
    novos.push_back(antigo != params_.end() ? std::move(*antigo) : std::make_unique<DbParam>(nome));
  }
  params_ = std::move(novos);
  markers_ = std::move(comando.Names);
  markedStatement_ = std::move(comando.Statement);
  parsedText_ = texto;
}

DbParam* OdbcQuery::ParamByName(std::string_view name) {
  RefreshParams();
  for (const auto& parametro : params_) {
    if (platform::SameAsciiIgnoringCase(parametro->Name(), name)) return parametro.get();
  }
  throw DatabaseError("O parâmetro \"" + std::string(name) + "\" não existe na consulta.");
}

DbField* OdbcQuery::FieldByName(std::string_view name) {
  for (const auto& campo : fields_) {
    if (platform::SameAsciiIgnoringCase(campo->FieldName(), name)) return campo.get();
  }
  throw DatabaseError("O campo \"" + std::string(name) + "\" não existe no resultado da consulta.");
}

void OdbcQuery::Open() {
  if (active_) return;
  if (database_ == nullptr || !database_->Connected()) {
    throw DatabaseError("A consulta não tem uma conexão aberta com o banco de dados.");
  }
  // Refused before BeforeOpen fires and before anything runs.
  if (Filtered && !Trim(Filter).empty()) {
    throw DatabaseError("Filtros em texto não são aceitos nas consultas ao banco de dados.");
  }
  Fire(Events.BeforeOpen);
  RefreshParams();
  try {
    Execute();
    // active_ is set before the first fetch. On any throw, ReleaseStatement resets it and frees
    // the statement and fields, without BeforeClose or AfterClose.
    active_ = true;
    eof_ = !FetchRow();
    current_ = 0;
  } catch (...) {
    ReleaseStatement();
    throw;
  }
  DoAfterOpen();
}

void OdbcQuery::DoAfterOpen() { Fire(Events.AfterOpen); }

void OdbcQuery::Execute() {
  void* conexao = database_->Handle();
  SQLHSTMT comando = SQL_NULL_HANDLE;
  CheckOdbc(SQLAllocHandle(SQL_HANDLE_STMT, conexao, &comando), SQL_HANDLE_DBC, conexao,
            "Não foi possível preparar a consulta ao banco de dados.");
  // Stored at once, so ReleaseStatement frees it if any later step throws.
  statement_ = comando;

  // The texts stay in the parameters until the statement has run; the
  // integers and the lengths live here.
  std::vector<SQLLEN> tamanhos(markers_.size());
  // Sized once, so the addresses bound below stay fixed until SQLExecDirect reads them.
  std::vector<SQLINTEGER> inteiros(markers_.size());
  for (std::size_t i = 0; i < markers_.size(); ++i) {
    // Each marker looks its parameter up by name, so a repeated name binds the same value at each
    // position.
    DbParam* parametro = ParamByName(markers_[i]);
    const auto numero = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN r;
    if (parametro->DataType() == TFieldType::ftUnknown) {
      throw DatabaseError("Nenhum valor foi dado ao parâmetro \"" + parametro->Name() + "\" da consulta.");
    }
    if (parametro->DataType() == TFieldType::ftInteger) {
      tamanhos[i] = parametro->IsNull() ? SQL_NULL_DATA : 0;
      inteiros[i] = parametro->Integer();
      r = SQLBindParameter(comando, numero, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &inteiros[i], 0,
                           &tamanhos[i]);
    } else {
      const std::string& texto = parametro->Text();
      tamanhos[i] = parametro->IsNull() ? SQL_NULL_DATA : static_cast<SQLLEN>(texto.size());
      const SQLSMALLINT tipo = parametro->DataType() == TFieldType::ftFixedChar ? SQL_CHAR : SQL_VARCHAR;
      r = SQLBindParameter(comando, numero, SQL_PARAM_INPUT, SQL_C_CHAR, tipo,
                           std::max<SQLULEN>(texto.size(), 1), 0, const_cast<char*>(texto.data()),
                           static_cast<SQLLEN>(texto.size()), &tamanhos[i]);
    }
    CheckOdbc(r, SQL_HANDLE_STMT, comando,
              "Não foi possível passar um parâmetro da consulta ao banco de dados.");
  }

  CheckOdbc(SQLExecDirect(comando, reinterpret_cast<SQLCHAR*>(markedStatement_.data()),
                          static_cast<SQLINTEGER>(markedStatement_.size())),
            SQL_HANDLE_STMT, comando, "A consulta ao banco de dados falhou.");

  SQLSMALLINT colunas = 0;
  CheckOdbc(SQLNumResultCols(comando, &colunas), SQL_HANDLE_STMT, comando,
            "A consulta ao banco de dados falhou.");
  // A statement without columns has already run by the time it is refused here.
  if (colunas <= 0) throw DatabaseError("O comando enviado ao banco de dados não devolve registros.");
  for (SQLSMALLINT c = 1; c <= colunas; ++c) {
    char nome[512];
    SQLSMALLINT tamanho = 0;
    CheckOdbc(SQLColAttribute(comando, static_cast<SQLUSMALLINT>(c), SQL_DESC_LABEL, nome, sizeof nome,
                              &tamanho, nullptr),
              SQL_HANDLE_STMT, comando, "Não foi possível ler as colunas da consulta ao banco de dados.");
    // When the driver truncates, the reported length can exceed the buffer. The name is therefore
    // cut at 511 bytes, and a negative length counts as 0.
    const std::size_t usado =
        std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(tamanho, 0)), sizeof nome - 1);
    // Fields are numbered by position, matching the column order of every Row.
    fields_.push_back(std::unique_ptr<DbField>(new DbField(*this, fields_.size(), std::string(nome, usado))));
  }
}

OdbcQuery::Row::Row(const std::vector<std::optional<std::string>>& values) {
  std::size_t texto = 0;
  for (const auto& valor : values) texto += valor ? valor->size() : 0;
  // End offsets keep 31 bits, with the top bit marking NULL, so the text of a row must stay below
  // 2^31 bytes.
  if (texto >= kNull) throw DatabaseError("Um registro do resultado da consulta ao banco de dados é grande demais.");
  // Layout: a uint32 count, then one uint32 end offset per column, then the texts back to back.
  // For {"ab", NULL, "c"} the marks are 2, 2|kNull and 3, and the text is "abc".
  const std::size_t lista = (values.size() + 1) * sizeof(std::uint32_t);
  block_ = std::make_unique_for_overwrite<char[]>(lista + texto);
  const auto quantos = static_cast<std::uint32_t>(values.size());
  std::memcpy(block_.get(), &quantos, sizeof quantos);
  std::size_t fim = 0;
  for (std::size_t c = 0; c < values.size(); ++c) {
    if (values[c]) {
      std::memcpy(block_.get() + lista + fim, values[c]->data(), values[c]->size());
      fim += values[c]->size();
    }
    // A NULL column ends where the previous one did, so the next column's start still comes from
    // this mark without its flag.
    const std::uint32_t marca = static_cast<std::uint32_t>(fim) | (values[c] ? 0 : kNull);
    std::memcpy(block_.get() + (c + 1) * sizeof(std::uint32_t), &marca, sizeof marca);
  }
}

std::optional<std::string_view> OdbcQuery::Row::Value(std::size_t column) const {
  const auto marca = [this](std::size_t c) {
    std::uint32_t m;
    std::memcpy(&m, block_.get() + (c + 1) * sizeof(std::uint32_t), sizeof m);
    return m;
  };
  std::uint32_t quantos;
  std::memcpy(&quantos, block_.get(), sizeof quantos);
  const std::uint32_t fim = marca(column);
  if (fim & kNull) return std::nullopt;
  // The start is the previous column's end with the NULL flag cleared; in the example above,
  // column 2 runs from 2 to 3.
  const std::uint32_t inicio = column == 0 ? 0 : marca(column - 1) & ~kNull;
  return std::string_view(block_.get() + (quantos + 1) * sizeof(std::uint32_t) + inicio, fim - inicio);
}

void OdbcQuery::ReadRow() {
  values_.resize(fields_.size());
  // One block for every row of the result: made once, never cleared.
  if (!block_) block_ = std::make_unique_for_overwrite<char[]>(kBlockSize);
  const std::span<char> bloco(block_.get(), kBlockSize);
  for (std::size_t c = 0; c < fields_.size(); ++c) {
    std::optional<std::string>& valor = values_[c];
    // The string keeps its room from the previous row and is re-emplaced only when that row's
    // column was NULL.
    if (!valor) valor.emplace();
    valor->clear();
    for (;;) {
      SQLLEN indicador = 0;
      const SQLRETURN r = SQLGetData(statement_, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, bloco.data(),
                                     static_cast<SQLLEN>(bloco.size()), &indicador);
      // No more parts: what has been appended so far is the whole value.
      if (r == SQL_NO_DATA) break;
      CheckOdbc(r, SQL_HANDLE_STMT, statement_,
                "Não foi possível ler o resultado da consulta ao banco de dados.");
      if (indicador == SQL_NULL_DATA) {
        valor.reset();
        break;
      }
      // A part that did not fit fills the block but for its closing NUL.
      const bool cortado = indicador == SQL_NO_TOTAL || indicador >= static_cast<SQLLEN>(bloco.size());
      valor->append(bloco.data(), cortado ? bloco.size() - 1 : static_cast<std::size_t>(indicador));
      // SQL_SUCCESS_WITH_INFO marks a part cut short, so the loop asks for the next part;
      // SQL_SUCCESS means this part was the last.
      if (r == SQL_SUCCESS) break;
    }
  }
  rows_.emplace_back(values_);
}

bool OdbcQuery::FetchRow() {
  // Once endOfResult_ is set the handle is gone, so later calls return false without calling the
  // driver.
  while (!endOfResult_) {
    const SQLRETURN r = SQLFetch(statement_);
    if (r == SQL_NO_DATA) {
      endOfResult_ = true;
      // Every row is read: what the driver holds of the result goes now,
      // not when the query closes.
      SQLFreeHandle(SQL_HANDLE_STMT, statement_);
      statement_ = nullptr;
      break;
    }
    CheckOdbc(r, SQL_HANDLE_STMT, statement_,
              "Não foi possível ler o resultado da consulta ao banco de dados.");
    ReadRow();
    if (Filtered && OnFilterRecord) {
      // The handler reads the new row through the fields.
      const std::size_t atual = current_;
      // The fields read the row just appended because current_ points at it; current_ is restored
      // whatever the handler decides.
      current_ = rows_.size() - 1;
      bool aceito = true;
      OnFilterRecord(*this, aceito);
      current_ = atual;
      if (!aceito) {
        // A rejected row is dropped and the next one fetched, so a result whose rows are all
        // rejected reads as empty.
        rows_.pop_back();
        continue;
      }
    }
    return true;
  }
  return false;
}

void OdbcQuery::ReleaseStatement() {
  if (statement_ != nullptr) SQLFreeHandle(SQL_HANDLE_STMT, statement_);
  statement_ = nullptr;
  active_ = false;
  endOfResult_ = false;
  // With eof_ true and rows_ cleared, a closed query reads as at its end, with RecordCount 0.
  eof_ = true;
  current_ = 0;
  rows_.clear();
  // Freeing the fields means DbField pointers from FieldByName do not outlive the open result.
  fields_.clear();
}

void OdbcQuery::Close() {
  if (!active_) return;
  Fire(Events.BeforeClose);
  ReleaseStatement();
  Fire(Events.AfterClose);
}

void OdbcQuery::RequireOpen() const {
  if (!active_) throw DatabaseError("A consulta ao banco de dados não está aberta.");
}

void OdbcQuery::First() {
  RequireOpen();
  Fire(Events.BeforeScroll);
  current_ = 0;
  eof_ = rows_.empty();
  Fire(Events.AfterScroll);
}

void OdbcQuery::Next() {
  RequireOpen();
  if (eof_) return;
  Fire(Events.BeforeScroll);
  // Rows already held are walked first; the driver is asked for another row only past them.
  if (current_ + 1 < rows_.size() || FetchRow()) {
    ++current_;
  } else {
    eof_ = true;
  }
  Fire(Events.AfterScroll);
}

void OdbcQuery::FetchAll() {
  RequireOpen();
  while (FetchRow()) {
  }
}

bool OdbcQuery::Eof() const { return eof_; }

bool OdbcQuery::IsEmpty() const { return rows_.empty(); }

int OdbcQuery::RecordCount() const { return static_cast<int>(rows_.size()); }

}  // namespace vr

// The database's table of units: one row per record line, the run id its
// primary key, the record's columns typed (times as timestamps with their
// UTC offset, sizes and counts as integers, texts as text). The statements
// that make it, check it and fill it, in the dialect of the database found
// (PostgreSQL's types, or SQL Server's for "Microsoft SQL Server").
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/station/database/sql_statement.h"

enum class SqlDialect { kStandard, kSqlServer };

// The dialect for the product name a driver gives (COdbcSession::DbmsName).
SqlDialect DialectOf(const std::string& dbmsName);

// A table name as the operator gives it: NAME or SCHEMA.NAME, each of
// letters, digits and '_' not beginning with a digit.
bool ValidTableName(const std::string& name);

// The table's columns in order.
const std::vector<std::string>& UnitTableColumns();
// The table column that holds a record column ("start" is "started_at").
std::string TableColumnOf(const std::string& recordColumn);

std::string CreateTableStatement(const std::string& table, SqlDialect dialect);
// A query that gives the table's columns and no row.
std::string ColumnsQuery(const std::string& table);
// What is wrong with a table that has `found` columns: the expected ones it
// lacks and the ones it has besides; empty when it is the table.
std::string ColumnMismatch(const std::vector<std::string>& found);

// One row from a record line's fields (record column to its text as the
// record holds it, unquoted): a prepared INSERT whose every value is bound
// (an empty field, or a number column's field that is no number, is NULL).
// Only the table's name is in the text, and it is a ValidTableName.
SqlStatement InsertStatement(const std::string& table, const std::map<std::string, std::string>& fields,
                             SqlDialect dialect);
// A query whose first value is the run id when that row is there.
SqlStatement RowQuery(const std::string& table, const std::string& runId);

// A run id as the station makes them: 32 lowercase hex digits.
bool ValidRunId(const std::string& runId);

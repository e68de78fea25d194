/*
 * Builds the SQL text and bound values for the table that keeps a row for a record line; it opens
 * no connection itself. One array of columns, each with a kind, drives the table's creation, the
 * check of an existing table and the insert, so the three agree on names. The dialect, picked from
 * the product name the driver gives, changes only types and casts. Table and column names go
 * quoted into the statement's text, while row values travel beside it as bound values.
 */
#include "cli/station/database/unit_table.h"

#include <algorithm>
#include <cctype>

namespace {

// A kind decides three things: the column's type in TypeOf, the cast in Marker, and in ValueOf
// whether the text must look like a number. A new kind has to be handled in all three, or it falls
// through to plain text.
enum class Kind { kKey, kText, kTime, kInteger, kBigInteger, kSeconds };

struct Column {
    const char* name;
    Kind kind;
};

// The order here is the column order of both CREATE TABLE and INSERT. Names stay lower case,
// because ColumnMismatch lowers what it finds before comparing. A column added here makes a table
// created earlier count as mismatched.
const Column kColumns[] = {
    {"run_id", Kind::kKey},         {"started_at", Kind::kTime},   {"ended_at", Kind::kTime},
    {"port", Kind::kText},          {"image", Kind::kText},        {"image_size", Kind::kBigInteger},
    {"image_sha256", Kind::kText},  {"speed", Kind::kInteger},     {"result", Kind::kInteger},
    {"outcome", Kind::kText},       {"reason", Kind::kText},       {"duration_s", Kind::kSeconds},
    {"bytes_acknowledged", Kind::kBigInteger}, {"resends", Kind::kInteger}, {"kelcli_version", Kind::kText},
    {"station", Kind::kText},       {"image_path", Kind::kText},   {"check_mode", Kind::kText},
    {"serial", Kind::kText},        {"operator", Kind::kText},     {"lot", Kind::kText},
    {"slot", Kind::kText},          {"image_file_sha256", Kind::kText}, {"boot_line", Kind::kText},
    {"computer", Kind::kText},
};

const char* TypeOf(Kind kind, SqlDialect dialect) {
    const bool server = dialect == SqlDialect::kSqlServer;
    switch (kind) {
        // The width fits the 32 characters ValidRunId demands, and the primary key makes the
        // server refuse a second row for the same run.
        case Kind::kKey: return "VARCHAR(32) NOT NULL PRIMARY KEY";
        case Kind::kTime: return server ? "DATETIMEOFFSET(3)" : "TIMESTAMP(3) WITH TIME ZONE";
        case Kind::kInteger: return "INTEGER";
        case Kind::kBigInteger: return "BIGINT";
        case Kind::kSeconds: return "DECIMAL(12,3)";
        case Kind::kText: break;
    }
    return server ? "NVARCHAR(2000)" : "VARCHAR(2000)";
}

std::string Quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

// "schema.name" as "schema"."name": each part quoted, so a column named
// like a keyword (operator) is a name in every dialect.
std::string QuotedTable(const std::string& table) {
    // Splitting comes before quoting: "plant.units" must become "plant"."units", since
    // "plant.units" in one pair of quotes would name a single table with a dot in it.
    const size_t dot = table.find('.');
    if (dot == std::string::npos) return Quoted(table);
    return Quoted(table.substr(0, dot)) + "." + Quoted(table.substr(dot + 1));
}

bool ValidIdentifier(const std::string& name) {
    // The cast matters for bytes of UTF-8 text: where char is signed they are negative, which
    // isdigit and isalnum do not accept.
    if (name.empty() || name.size() > 63 || isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char ch) { return isalnum(static_cast<unsigned char>(ch)) || ch == '_'; });
}

std::string Lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return text;
}

// A number as the record writes it: digits, a sign, a point; anything else
// is no number and is stored as NULL rather than fail the row.
bool IsNumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
        return isdigit(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.';
    });
}

// The marker of a column's value. Every value is bound as text; the cast
// makes it the column's type on the server's side, so how a driver types
// bound text (psqlODBC: varchar) does not matter.
std::string Marker(Kind kind, SqlDialect dialect) {
    const bool server = dialect == SqlDialect::kSqlServer;
    switch (kind) {
        case Kind::kTime: return server ? "CAST(? AS DATETIMEOFFSET)" : "CAST(? AS TIMESTAMP WITH TIME ZONE)";
        case Kind::kInteger: return "CAST(? AS INTEGER)";
        case Kind::kBigInteger: return "CAST(? AS BIGINT)";
        case Kind::kSeconds: return "CAST(? AS DECIMAL(12,3))";
        case Kind::kKey:
        case Kind::kText: break;
    }
    return "?";
}

SqlValue ValueOf(const std::string& text, Kind kind) {
    const bool numeric = kind == Kind::kInteger || kind == Kind::kBigInteger || kind == Kind::kSeconds;
    // Empty text is NULL for every kind; for run_id the column's NOT NULL then refuses the row.
    // "n/a" becomes NULL in speed but stays as text in reason. Times are not checked here, so the
    // server's cast judges them.
    if (text.empty() || (numeric && !IsNumber(text))) return SqlValue{std::string(), true};
    return SqlValue{text, false};
}

}  // namespace

SqlDialect DialectOf(const std::string& dbmsName) {
    // "Microsoft SQL Server" matches whatever its case; "PostgreSQL", or an empty name, gets the
    // standard dialect.
    return Lower(dbmsName).find("sql server") != std::string::npos ? SqlDialect::kSqlServer : SqlDialect::kStandard;
}

bool ValidTableName(const std::string& name) {
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return ValidIdentifier(name);
    // At most one dot passes: "a.b.c" splits into "a" and "b.c", and the second part fails on its
    // dot. ".units" and "units." fail on their empty part.
    return ValidIdentifier(name.substr(0, dot)) && ValidIdentifier(name.substr(dot + 1));
}

const std::vector<std::string>& UnitTableColumns() {
    // Built on the first call and kept, so every call returns the same vector; ColumnMismatch
    // relies on this when it pairs begin() and end() from separate calls.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const Column& column : kColumns) all.push_back(column.name);
        return all;
    }();
    return names;
}

std::string TableColumnOf(const std::string& recordColumn) {
    if (recordColumn == "start") return "started_at";
    if (recordColumn == "end") return "ended_at";
    return recordColumn;
}

std::string CreateTableStatement(const std::string& table, SqlDialect dialect) {
    std::string sql = "CREATE TABLE " + QuotedTable(table) + " (";
    for (size_t i = 0; i < sizeof kColumns / sizeof kColumns[0]; ++i)
        sql += (i > 0 ? ", " : "") + Quoted(kColumns[i].name) + " " + TypeOf(kColumns[i].kind, dialect);
    return sql + ")";
}

// The condition matches no row, yet the result still describes its columns.
std::string ColumnsQuery(const std::string& table) { return "SELECT * FROM " + QuotedTable(table) + " WHERE 1 = 0"; }

// An empty result means the table fits. Order and case do not count: a found "RUN_ID" matches
// run_id, while an unknown "note" is listed as extra.
std::string ColumnMismatch(const std::vector<std::string>& found) {
    std::vector<std::string> have;
    for (const std::string& name : found) have.push_back(Lower(name));
    std::string missing, extra;
    for (const std::string& name : UnitTableColumns())
        if (std::find(have.begin(), have.end(), name) == have.end()) missing += (missing.empty() ? "" : ", ") + name;
    for (const std::string& name : have)
        if (std::find(UnitTableColumns().begin(), UnitTableColumns().end(), name) == UnitTableColumns().end())
            extra += (extra.empty() ? "" : ", ") + name;
    std::string problem;
    if (!missing.empty()) problem += "없는 열: " + missing;
    if (!extra.empty()) problem += std::string(problem.empty() ? "" : "; ") + "다른 열: " + extra;
    return problem;
}

SqlStatement InsertStatement(const std::string& table, const std::map<std::string, std::string>& fields,
                             SqlDialect dialect) {
    std::map<std::string, std::string> byTableColumn;
    // Renamed first, so the record's "start" is found below under started_at.
    for (const auto& field : fields) byTableColumn[TableColumnOf(field.first)] = field.second;
    std::string names, markers;
    SqlStatement insert;
    // Names, markers and values grow in the same pass, which keeps the nth value with the nth '?'.
    // A column the record lacks is bound as NULL; a record field with no column here is left out.
    for (const Column& column : kColumns) {
        const auto found = byTableColumn.find(column.name);
        names += (names.empty() ? "" : ", ") + Quoted(column.name);
        markers += (markers.empty() ? "" : ", ") + Marker(column.kind, dialect);
        insert.values.push_back(ValueOf(found == byTableColumn.end() ? std::string() : found->second, column.kind));
    }
    insert.text = "INSERT INTO " + QuotedTable(table) + " (" + names + ") VALUES (" + markers + ")";
    return insert;
}

SqlStatement RowQuery(const std::string& table, const std::string& runId) {
    return SqlStatement{"SELECT \"run_id\" FROM " + QuotedTable(table) + " WHERE \"run_id\" = ?", {SqlValue{runId, false}}};
}

bool ValidRunId(const std::string& runId) {
    // Exactly 32 lower-case hex digits. The journal's loader relies on the length too: a mark cut
    // short is not taken for a sent line.
    return runId.size() == 32 && std::all_of(runId.begin(), runId.end(), [](char ch) {
               return isdigit(static_cast<unsigned char>(ch)) || (ch >= 'a' && ch <= 'f');
           });
}

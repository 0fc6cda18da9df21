// One SQLite statement, its values bound from the left and its row's columns read by number; every
// value is bound, nothing pasted into SQL text. Finalised when it goes. A statement that could not be
// prepared, or a value that could not be bound, makes every step fail.
#pragma once

#include <sqlite3.h>

#include <string>

class SqlStatement {
public:
    SqlStatement(sqlite3* db, const char* sql) { ok_ = db && sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
    // One its owner keeps prepared (null: it could not be): reset and its values cleared when this goes.
    explicit SqlStatement(sqlite3_stmt* kept) : s_(kept), kept_(true), ok_(kept != nullptr) {}
    ~SqlStatement() {
        if (!kept_) {
            sqlite3_finalize(s_);
        } else if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    SqlStatement& Int(long long v) {
        ok_ = ok_ && sqlite3_bind_int64(s_, ++n_, v) == SQLITE_OK;
        return *this;
    }
    SqlStatement& Real(double v) {
        ok_ = ok_ && sqlite3_bind_double(s_, ++n_, v) == SQLITE_OK;
        return *this;
    }
    // NULL for NaN, a quantity not known.
    SqlStatement& RealOrNull(double v) {
        ok_ = ok_ && (v == v ? sqlite3_bind_double(s_, ++n_, v) : sqlite3_bind_null(s_, ++n_)) == SQLITE_OK;
        return *this;
    }
    SqlStatement& Text(const std::string& v) {
        ok_ = ok_ && sqlite3_bind_text(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
        return *this;
    }
    // Runs a statement that returns no rows.
    bool Done() { return ok_ && sqlite3_step(s_) == SQLITE_DONE; }
    // Steps to the next row; false when there is none (or on failure, which Failed() then tells).
    bool Row() {
        last_ = ok_ ? sqlite3_step(s_) : SQLITE_ERROR;
        return last_ == SQLITE_ROW;
    }
    // Whether the statement could not be prepared or bound, or its last step failed.
    bool Failed() const { return !ok_ || (last_ != SQLITE_ROW && last_ != SQLITE_DONE); }
    long long IntAt(int i) const { return sqlite3_column_int64(s_, i); }
    double RealAt(int i) const { return sqlite3_column_double(s_, i); }
    bool IsNull(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
    std::string TextAt(int i) const {
        const unsigned char* text = sqlite3_column_text(s_, i);
        return text ? reinterpret_cast<const char*>(text) : "";
    }

private:
    sqlite3_stmt* s_ = nullptr;
    bool kept_ = false;
    bool ok_ = false;
    int last_ = SQLITE_DONE;
    int n_ = 0;
};

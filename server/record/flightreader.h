// The flights database as its readers open it: a read-only connection of each read's own (WAL lets it
// read while the recorder writes), and the statements on it, every failure kept as the reason it cannot
// be read; shared by the flights' exports.
#pragma once

#include <sqlite3.h>

#include <string>

#include "server/record/flightexport.h"
#include "server/record/sqlstatement.h"

constexpr const char* kFlightsFileName = "flights.sqlite";

// A read-only connection, closed when it goes, and the first failure on it: none when there is no
// database file yet (Absent), else the reason it cannot be read.
class FlightsReader {
public:
    // Opens the database in dir (as for the recorder) read-only, if there is one.
    explicit FlightsReader(const std::string& dir);
    ~FlightsReader() { sqlite3_close_v2(db_); }
    FlightsReader(const FlightsReader&) = delete;
    FlightsReader& operator=(const FlightsReader&) = delete;

    sqlite3* db() const { return error_.empty() && !absent_ ? db_ : nullptr; }
    bool Absent() const { return absent_; }
    // A flight's aircraft and limits as a SELECT names them: NULL in a file of the first layout, which a
    // reader cannot upgrade (the recorder does as it opens it).
    const char* AircraftColumn() const { return aircraft_ ? "aircraft" : "NULL"; }
    const char* LimitsColumn() const { return aircraft_ ? "limits" : "NULL"; }
    // The fuel on board's columns likewise: NULL in a file of an earlier layout.
    std::string FuelColumn(const char* name) const { return fuel_ ? name : "NULL"; }
    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }
    void Fail(const std::string& reason) {
        if (error_.empty()) error_ = std::string(kFlightsFileName) + ": " + reason;
    }
    // What a read came to: Unreadable on a failure, NotFound without a database, else found.
    FlightRead Outcome(bool found) const {
        return Failed() ? FlightRead::Unreadable : found && !absent_ ? FlightRead::Ok : FlightRead::NotFound;
    }

private:
    sqlite3* db_ = nullptr;
    bool absent_ = false;
    bool aircraft_ = false;
    bool fuel_ = false;
    std::string error_;
};

// One statement on a FlightsReader: a failure to prepare or to step is the reader's, so the end of the rows is
// told apart from a database that cannot be read.
class FlightsQuery : public SqlStatement {
public:
    FlightsQuery(FlightsReader& reader, const std::string& sql)
        : SqlStatement(reader.db(), sql.c_str()), reader_(reader) {
        Check();
    }
    FlightsQuery& Int(long long v) {
        SqlStatement::Int(v);
        return *this;
    }
    FlightsQuery& Text(const std::string& v) {
        SqlStatement::Text(v);
        return *this;
    }
    // Steps to the next row; false at the end and on a failure, this one's or an earlier query's.
    bool Row() {
        if (reader_.Failed()) return false;
        if (SqlStatement::Row()) return true;
        Check();
        return false;
    }

private:
    // Without a database (none yet, or one already failed) there is nothing to tell.
    void Check() {
        if (Failed() && reader_.db()) reader_.Fail(sqlite3_errmsg(reader_.db()));
    }

    FlightsReader& reader_;
};

// A stored time within what the system clock holds (years 1677 to 2262 where it counts nanoseconds), so a
// damaged row reads as a wrong time rather than overflowing.
long long ClampedFlightMs(long long ms);

// The id a flight's name gives, or 0: decimal digits alone, without a leading zero, within a rowid's range.
long long FlightIdOf(const std::string& name);

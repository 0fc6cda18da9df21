// The flights database: its tables, and the statements the recorder writes with.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "server/record/recorder.h"

struct sqlite3;
struct sqlite3_stmt;

class FlightDatabase {
public:
    FlightDatabase() = default;
    FlightDatabase(const FlightDatabase&) = delete;
    FlightDatabase& operator=(const FlightDatabase&) = delete;
    ~FlightDatabase() { Close(); }

    // Creates the folder (0700 when made here), takes the folder's lock (one server records into a
    // database at a time), opens dir/flights.sqlite (0600 when made here, as the lock) in WAL mode: ours as
    // it is, or an empty file, one of ours from before the marks or of the first layout made this layout and
    // marked as ours, keeping its flights (their aircraft and limits NULL: none named, printed; their fuel
    // on board NULL: not known). Another
    // program's file, or a newer server's, is not written. False with the reason in error.
    bool Open(const std::string& dir, std::string& error);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }

    // Closes the flights a server left open (killed outright) at their last sample; how many, or -1 with
    // the reason in error.
    int CloseLeftOpen(std::string& error);

    bool Begin();
    bool Commit();
    void Rollback();

    // Each false (or -1) on failure, the reason then in LastError().
    // aircraft: its label, "" none; limits: LimitsJson's text, "" the printed bands. Either "" is NULL.
    long long AddFlight(const std::string& station, const std::string& source, long long startMs,
                        const std::string& aircraft, const std::string& limits);
    bool AddSample(long long flight, const RecordItem& sample);
    // fuelOnBoardKg: at endMs, NaN when not known (stored NULL); also the start's while that is not known.
    bool UpdateFlight(long long flight, long long endMs, const double fuelUsedKg[2], bool open, double fuelOnBoardKg);
    long long AddExceedance(long long flight, const Exceedance& e, long long startMs);
    bool EndExceedance(long long row, long long endMs, double extreme);
    // An open exceedance's extreme so far.
    bool SetExtreme(long long row, double extreme);
    bool EndOpenExceedances(long long flight, long long endMs);
    std::string LastError() const;

private:
    // Makes the file open as db_ ours, or says in error why it is not.
    bool Adopt(std::string& error);
    bool Run(const char* sql);
    // The statement for sql (one of this file's constants, known by its address), prepared on first use
    // and kept until Close: the recorder's thread wakes each second cold, and parsing the same SQL again
    // each time was most of what it did then.
    sqlite3_stmt* Kept(const char* sql);
    bool RunKept(const char* sql);
    std::vector<std::pair<const char*, sqlite3_stmt*>> kept_;
    sqlite3* db_ = nullptr;
    sqlite3* lock_ = nullptr;  // a second database whose exclusive transaction is held while recording
};

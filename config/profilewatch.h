// The folder of aircraft profiles watched from a thread of its own: read whole at start and again whenever
// its listing changes (a file added, removed, resized or touched), each read handed over as one snapshot.
// A loop that judges by the profiles takes the latest snapshot and never waits for the files.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "config/aircraftfolder.h"

struct ProfileSnapshot {
    std::uint64_t read = 0;  // 1 for the first read of the folder, counting up
    AircraftFolder folder;
};

class ProfileWatch {
public:
    // The listing is looked at this often, and at once when asked.
    static constexpr std::chrono::milliseconds kLookEvery{1000};

    explicit ProfileWatch(std::string dir);
    ~ProfileWatch();
    ProfileWatch(const ProfileWatch&) = delete;
    ProfileWatch& operator=(const ProfileWatch&) = delete;

    // The last read, or nullptr before the first is done. Cheap: no file is touched.
    std::shared_ptr<const ProfileSnapshot> Latest() const;
    // Waits up to within for the first read; false if it is not done by then.
    bool WaitFirst(std::chrono::milliseconds within) const;
    // Asks for the listing to be looked at now rather than at the next turn (the aircraft changed).
    void LookNow();
    // The listings looked at so far.
    std::uint64_t Looks() const;

private:
    void Run();

    const std::string dir_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<const ProfileSnapshot> latest_;
    bool look_ = false;
    std::uint64_t looks_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

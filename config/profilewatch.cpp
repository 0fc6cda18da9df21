// Only the listing is looked at each turn; the files are read again only when it changed.
#include "config/profilewatch.h"

#include <utility>

ProfileWatch::ProfileWatch(std::string dir) : dir_(std::move(dir)), thread_([this] { Run(); }) {}

ProfileWatch::~ProfileWatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::shared_ptr<const ProfileSnapshot> ProfileWatch::Latest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

bool ProfileWatch::WaitFirst(std::chrono::milliseconds within) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, within, [this] { return latest_ != nullptr; });
}

void ProfileWatch::LookNow() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        look_ = true;
    }
    changed_.notify_all();
}

std::uint64_t ProfileWatch::Looks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return looks_;
}

void ProfileWatch::Run() {
    std::string listed;
    std::uint64_t reads = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        look_ = false;
        lock.unlock();
        // The listing is taken before the files are read: a file changed while they are read changes the
        // next listing, so it is read again then.
        std::string listing = AircraftFolderListing(dir_);
        std::shared_ptr<ProfileSnapshot> next;
        if (reads == 0 || listing != listed) {
            next = std::make_shared<ProfileSnapshot>();
            next->read = ++reads;
            next->folder = ReadAircraftFolder(dir_);
            listed = std::move(listing);
        }
        lock.lock();
        ++looks_;
        if (next) {
            latest_ = std::move(next);
            changed_.notify_all();
        }
        changed_.wait_for(lock, kLookEvery, [this] { return stopping_ || look_; });
    }
}

#pragma once
// A value behind a mutex that remembers an abnormal end. C++ mutexes simply unlock when an exception
// unwinds through their guard, so a half-changed value would look sound to the next user. Several rules
// of the host depend on knowing that this happened ("Sessie is niet beschikbaar.", a desktop policy
// that locks at once), so every shared state object that has such a rule lives in one of these.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace vesmar_app {

template <class T> class Poisonable {
public:
    template <class... Args> explicit Poisonable(Args&&... args) : value_(std::forward<Args>(args)...) {}

    Poisonable(const Poisonable&) = delete;
    Poisonable& operator=(const Poisonable&) = delete;

    // Holds the mutex. When it is released while an exception is unwinding that was not yet in flight
    // when it was taken, the value is marked poisoned for good. The value stays reachable through a
    // poisoned guard: locking the vault must still be able to drop every key.
    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
                owner_->poisoned_.store(true);
            }
        }

        // Whether the value was poisoned when this guard took the mutex.
        bool poisoned() const noexcept { return poisoned_; }
        T& operator*() const noexcept { return owner_->value_; }
        T* operator->() const noexcept { return &owner_->value_; }

    private:
        friend class Poisonable;
        Guard(Poisonable& owner, std::unique_lock<std::mutex> lock)
            : owner_(&owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()),
              poisoned_(owner.poisoned_.load()) {}

        Poisonable* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
        bool poisoned_;
    };

    // Waits for the mutex as long as needed.
    Guard lock() { return Guard(*this, std::unique_lock<std::mutex>(mutex_)); }

    // Nothing when another thread holds the mutex right now.
    std::optional<Guard> try_lock() {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            return std::nullopt;
        }
        return Guard(*this, std::move(lock));
    }

    bool poisoned() const noexcept { return poisoned_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

} // namespace vesmar_app

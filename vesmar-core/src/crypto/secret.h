#pragma once
// Secret holders. Passwords, vault keys, derived keys, recovery secrets and decrypted plaintext live
// only in these types, which overwrite their whole allocation with zeros when they are released, on
// error paths too. They are move-only: a copy must be asked for by name (`clone`), so that no stray
// duplicate of a key can appear by accident.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vesmar_core {

// Overwrites `size` bytes at `data` with zeros in a way the optimiser cannot drop.
void wipe(void* data, std::size_t size) noexcept;
void wipe(std::string& text) noexcept; // the whole capacity, then clears

// An allocator that zeroes every block before handing it back. The generic JSON values of the system
// use it, so an item list (passwords included) leaves nothing readable behind in freed memory.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        wipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

// A text whose heap buffer is wiped when it is freed or grows. Used for JSON strings and for
// serialised plaintext.
using SecureString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

class SecretBytes {
public:
    SecretBytes() noexcept = default;
    explicit SecretBytes(std::size_t size); // zero-filled
    explicit SecretBytes(std::span<const std::uint8_t> bytes);
    // `size` bytes left as the allocator hands them over, for a caller that writes every one of them
    // next: zeroing megabytes first only to overwrite them costs a pass over memory.
    static SecretBytes for_overwrite(std::size_t size);
    ~SecretBytes();

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    [[nodiscard]] SecretBytes clone() const;

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::span<std::uint8_t> span() noexcept { return {data_, size_}; }
    std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }

    // Shrinks the visible length; the bytes past it stay allocated and are wiped on release.
    void truncate(std::size_t size) noexcept;
    // Zeroes and frees the buffer now.
    void clear() noexcept;

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Secret UTF-8 text, such as a master password or a recovery key.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text);
    // Takes the characters and wipes the source string's whole buffer.
    static SecretText take(std::string& source);
    static SecretText take(SecureString& source);

    SecretText(SecretText&&) noexcept = default;
    SecretText& operator=(SecretText&&) noexcept = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    [[nodiscard]] SecretText clone() const;

    std::string_view view() const noexcept {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }
    std::span<const std::uint8_t> bytes() const noexcept { return bytes_.span(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }
    void clear() noexcept { bytes_.clear(); }

private:
    SecretBytes bytes_;
};

} // namespace vesmar_core

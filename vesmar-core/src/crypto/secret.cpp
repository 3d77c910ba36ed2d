/*
 * Keeps secret bytes in one heap buffer and zeroes it before it is freed. The destructor and move
 * assignment both release through clear(), which wipes by capacity_ and not size_, so a buffer
 * truncated from 48 to 32 bytes is still wiped to its end. A move hands over the pointer and
 * empties the source, leaving one owner. SecretText holds its characters in a SecretBytes and is
 * released the same way.
 */
#include "vesmar-core/src/crypto/secret.h"

#include "vesmar-core/src/crypto/huge_pages.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <openssl/crypto.h>
#include <string.h>
#include <utility>

namespace vesmar_core {

void wipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size != 0) {
        // glibc's explicit_bzero is its vectorised memset behind a barrier the optimiser keeps;
        // OpenSSL's cleanse loop was a visible share of saving a large vault, which wipes every buffer.
        explicit_bzero(data, size);
    }
}

void wipe(std::string& text) noexcept {
    // The characters past size() may still hold an earlier, longer value.
    text.resize(text.capacity());
    wipe(text.data(), text.size());
    text.clear();
}

SecretBytes::SecretBytes(std::size_t size) : size_(size), capacity_(size) {
    if (size != 0) {
        data_ = new std::uint8_t[size];
        // The advice has to come before the memset, whose writes are the first touch of fresh
        // pages.
        advise_huge_pages(data_, size);
        std::memset(data_, 0, size);
    }
}

SecretBytes SecretBytes::for_overwrite(std::size_t size) {
    SecretBytes bytes;
    if (size != 0) {
        bytes.data_ = new std::uint8_t[size];
        advise_huge_pages(bytes.data_, size);
        bytes.size_ = size;
        bytes.capacity_ = size;
    }
    return bytes;
}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size()) {
    if (!bytes.empty()) {
        std::memcpy(data_, bytes.data(), bytes.size());
    }
}

SecretBytes::~SecretBytes() {
    clear();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    // Without this check a self-move would wipe and free the very buffer it is meant to keep.
    if (this != &other) {
        clear();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

SecretBytes SecretBytes::clone() const {
    return SecretBytes(span());
}

void SecretBytes::truncate(std::size_t size) noexcept {
    // A larger size is ignored: truncate(48) on 32 bytes leaves 32, so size_ cannot pass
    // capacity_.
    size_ = std::min(size, size_);
}

void SecretBytes::clear() noexcept {
    if (data_ != nullptr) {
        wipe(data_, capacity_);
        delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

SecretText::SecretText(std::string_view text)
    : bytes_(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
}

SecretText SecretText::take(std::string& source) {
    SecretText taken{std::string_view(source)};
    wipe(source);
    return taken;
}

SecretText SecretText::take(SecureString& source) {
    SecretText taken{std::string_view(source.data(), source.size())};
    // Growing to the capacity does not reallocate, so the wipe also reaches characters left past
    // the old size.
    source.resize(source.capacity());
    wipe(source.data(), source.size());
    source.clear();
    return taken;
}

SecretText SecretText::clone() const {
    return SecretText(view());
}

} // namespace vesmar_core

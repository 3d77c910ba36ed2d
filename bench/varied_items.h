/*
 * Builds a fixed benchmark list out of pseudo-random draws. One seeded generator is created in
 * items() and passed by reference through make_item to the helpers for texts, ids and pictures, so
 * every draw depends on all those before it: adding, dropping or reordering one changes the items
 * that follow. An item's index, by its remainders, decides which optional parts it gets; the
 * generator only fills them in.
 */
#pragma once
// An item list made up to look like a well-used vault: short titles and user names, a mix of item types,
// some notes and extra fields, and a picture on every fiftieth item.

#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/items/entries.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_bench::varied {

using vesmar_core::Json;

inline std::string random_text(std::mt19937& random, std::size_t length) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-_@";
    // Both bounds are inclusive and sizeof counts the closing NUL: 67 letters make a size of 68,
    // so the last index picked is 66.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kLetters) - 2);
    std::string out(length, ' ');
    for (auto& c : out) {
        c = kLetters[pick(random)];
    }
    return out;
}

inline std::string uuid(std::mt19937& random) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        // The dashes go in before hex digits 8, 12, 16 and 20, which gives groups of 8-4-4-4-12
        // and 36 characters in all.
        if (i == 8 || i == 12 || i == 16 || i == 20) {
            out.push_back('-');
        }
        out.push_back(kHex[random() % 16]);
    }
    return out;
}

// A picture of about 40 kB: the start of a baseline JPEG, 320 by 240, followed by its (here meaningless)
// coded data, which the size check never looks at.
inline std::string picture_data(std::mt19937& random) {
    std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0xF0, 0x01, 0x40,
                                       0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    bytes.resize(40'000);
    // Filling starts at 21, the number of header bytes listed above, so that the header stays
    // intact.
    for (std::size_t i = 21; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(random());
    }
    // Base64 turns each 3 bytes into 4 characters, so the text comes to about 53,000 characters.
    return vesmar_core::encode_base64(bytes);
}

inline Json make_item(std::mt19937& random, std::size_t index) {
    static const std::pair<const char*, std::vector<const char*>> kTypes[] = {
        {"login", {}},
        {"server", {"host", "port", "protocol", "provider"}},
        {"wifi", {"ssid", "security", "routerPassword"}},
        {"api", {"service", "apiKey", "environment"}},
        {"email", {"imapHost", "imapPort", "smtpHost", "smtpPort"}},
        {"note", {}},
    };
    // The members are evaluated from left to right, which keeps the order of draws fixed. Notes
    // are 1,500 characters on every tenth item and 0 to 199 on the others.
    Json item = {{"id", uuid(random)},
                 {"title", random_text(random, 12 + random() % 20)},
                 {"username", random_text(random, 10 + random() % 25)},
                 {"password", random_text(random, 16 + random() % 24)},
                 {"url", "https://" + random_text(random, 10 + random() % 30) + ".example.org/login"},
                 {"notes", random_text(random, index % 10 == 0 ? 1500 : random() % 200)},
                 {"createdAt", "2023-04-05T06:07:08.123Z"},
                 {"updatedAt", "2024-09-10T11:12:13.456+02:00"},
                 {"favorite", index % 7 == 0}};
    if (index % 20 == 0) {
        item["deletedAt"] = "2024-10-11T12:13:14Z";
    }
    // Items at a multiple of three carry neither type nor fields. Item 7, for example, takes 7 % 6
    // = 1, a server with four fields.
    if (index % 3 != 0) {
        const auto& [type, members] = kTypes[index % std::size(kTypes)];
        Json fields = Json::object();
        for (const char* member : members) {
            // The ending "ort" matches "port" as well as "imapPort" and "smtpPort"; these get a
            // number from 0 to 65535, written as text.
            const bool port = std::string_view(member).ends_with("ort");
            fields[member] = port ? std::to_string(random() % 65536) : random_text(random, 4 + random() % 30);
        }
        item["type"] = type;
        item["fields"] = std::move(fields);
    }
    if (index % 4 == 0) {
        Json extra = Json::array();
        // One to three rows, the first of them secret: item 8 gets 1 + 8 % 3 = 3.
        for (std::size_t i = 0; i < 1 + index % 3; ++i) {
            extra.push_back({{"id", uuid(random)},
                             {"label", random_text(random, 8)},
                             {"value", random_text(random, 20)},
                             {"secret", i == 0}});
        }
        item["extraFields"] = std::move(extra);
    }
    if (index % 50 == 0) {
        item["image"] = {{"mime", "image/jpeg"},
                         {"data", picture_data(random)},
                         {"width", std::uint64_t{320}},
                         {"height", std::uint64_t{240}}};
    }
    return item;
}

// The largest list a vault holds (2,000 items), the same one every time.
inline Json items() {
    std::mt19937 random(2000);
    Json out = Json::array();
    for (std::size_t i = 0; i < vesmar_core::kMaxEntries; ++i) {
        out.push_back(make_item(random, i));
    }
    return out;
}

} // namespace vesmar_bench::varied
